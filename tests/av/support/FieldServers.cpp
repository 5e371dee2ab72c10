// FieldServers.cpp - configs, command lines and folders of the field servers.
#include "FieldServers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

// Serves as user and as group in chown, and stands again as text in the setpriv arguments of
// VlcRtsp::Start; the two have to change together, or VLC would not own its home.
constexpr uid_t kNobody = 65534;

// A failed open sets the stream's fail state, and the write leaves it set, so the one test at the
// end covers both.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

// mkdtemp writes the final name over the X's, so it needs a writable array and not a string
// literal. On failure the path stays empty, which Nginx::Start checks and the destructor takes as
// nothing to remove.
TempFolder::TempFolder() {
    char name[] = "/tmp/sluice-field-XXXXXX";
    if (mkdtemp(name) != nullptr) {
        m_path = name;
        // mkdtemp creates the folder with mode 0700, which would shut out any other user.
        chmod(name, 0755);  // VLC, as nobody, reads its copy of the clip here
    }
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

// Writes one server block per site and collects the ports for Restart to wait on. The temp paths
// all lead into the object's own folder, so nginx does not need write access to its system-wide
// ones.
bool Nginx::StartHttp(const std::vector<Site>& sites) {
    const std::string& f = m_folder.path();
    std::ostringstream blocks;
    blocks << "http {\n  access_log off;\n"
           << "  client_body_temp_path " << f << "/body;\n  proxy_temp_path " << f << "/proxy;\n"
           << "  fastcgi_temp_path " << f << "/fastcgi;\n  uwsgi_temp_path " << f << "/uwsgi;\n"
           << "  scgi_temp_path " << f << "/scgi;\n"
           << "  types { video/mp2t ts; video/mp4 mp4; application/vnd.apple.mpegurl m3u8; }\n";
    std::vector<int> ports;
    for (const Site& site : sites) {
        ports.push_back(site.port);
        blocks << "  server {\n    listen 127.0.0.1:" << site.port
               << (site.certificate.empty() ? "" : " ssl") << ";\n    root " << site.root << ";\n";
        if (!site.certificate.empty()) {
            blocks << "    ssl_certificate " << site.certificate << ";\n    ssl_certificate_key "
                   << site.key << ";\n";
        }
        // `extra` goes in as it is, so each directive in it brings its own semicolon.
        blocks << "    " << site.extra << "\n  }\n";
    }
    blocks << "}\n";
    return Start(blocks.str(), ports);
}

bool Nginx::StartRtmp(int port) {
    const std::string blocks = "rtmp {\n  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                               ";\n    application live { live on; idle_streams off; }\n  }\n}\n";
    return Start(blocks, {port});
}

// load_module has to stand before the blocks, since nginx rejects it once events or http has been
// read. "daemon off" and "master_process off" keep the server in the very process that m_child
// started, so Kill reaches it and leaves no worker behind.
bool Nginx::Start(const std::string& blocks, const std::vector<int>& ports) {
    const std::string& f = m_folder.path();
    const std::string config = "load_module " SLUICE_AV_NGINX_RTMP_MODULE
                               ";\n"
                               "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                               "error_log " +
                               f + "/error.log warn;\npid " + f +
                               "/nginx.pid;\nevents { worker_connections 64; }\n" + blocks;
    if (f.empty() || !WriteText(f + "/nginx.conf", config)) {
        return false;
    }
    m_ports = ports;
    return Restart();
}

// Writes nothing and relies on the nginx.conf and m_ports that Start left, so a restarted server
// returns on the same ports. -e names the error log for the time before the config has been read.
bool Nginx::Restart() {
    const std::string& f = m_folder.path();
    if (!m_child.Start(
            {SLUICE_AV_NGINX, "-p", f, "-c", f + "/nginx.conf", "-e", f + "/error.log"})) {
        return false;
    }
    // Each port gets its own 10 seconds, so three sites can take up to 30 before this gives up.
    for (int port : m_ports) {
        if (!WaitListening(port, 10s)) {
            return false;
        }
    }
    return true;
}

// True means that ffmpeg was started, not that the stream has reached `url`; a test has to wait
// for that itself. -re paces the reading at the file's own rate, and `loops` of 2 sends the file
// three times. The caller owns the child and ends it.
bool StartPublisher(Child* child, const std::string& file, const std::string& url, int loops) {
    return child->Start({SLUICE_AV_FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                         "-stream_loop", std::to_string(loops), "-i", file, "-c", "copy", "-f",
                         "flv", url});
}

// Works once per object: copy_file refuses an existing target and mkdir an existing folder, so a
// second Start returns false.
bool VlcRtsp::Start(const std::string& file, Play play) {
    const std::string copy = m_folder / "clip.mp4";
    const std::string home = m_folder / "home";
    std::error_code error;
    std::filesystem::copy_file(file, copy, error);
    if (error || mkdir(home.c_str(), 0755) != 0 || chown(home.c_str(), kNobody, kNobody) != 0) {
        return false;
    }
    m_port = FreePort();
    const bool root = geteuid() == 0;
    std::vector<std::string> argv;
    if (root) {
        // setpriv and env each replace themselves with the next program, so the PID that m_child
        // holds passes through both of them.
        argv = {SLUICE_AV_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const std::string rounds = play == Play::kLooping ? "--loop" : "--play-and-exit";
    const std::vector<std::string> vlc = {
        "/usr/bin/env", "HOME=" + home,
        SLUICE_AV_CVLC, "-I",
        "dummy",        "-q",
        rounds,         copy,
        "--sout",       "#rtp{sdp=rtsp://127.0.0.1:" + std::to_string(m_port) + "/clip}"};
    argv.insert(argv.end(), vlc.begin(), vlc.end());
    return m_child.Start(argv) && WaitListening(m_port, 15s);
}

// csv=p=0 prints the bare number, which atoi can read directly. A failed run or empty output gives
// -1, while a stream in which no packet was counted gives 0.
int CountVideoPackets(const std::string& url, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {SLUICE_AV_FFPROBE, "-v", "error"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> rest = {
        "-select_streams",        "v:0", "-count_packets", "-show_entries",
        "stream=nb_read_packets", "-of", "csv=p=0",        url};
    argv.insert(argv.end(), rest.begin(), rest.end());
    const Finished run = RunToEnd(argv, 90s);
    if (run.exitCode != 0 || run.out.empty()) {
        return -1;
    }
    return std::atoi(run.out.c_str());
}

}  // namespace sluice::avtest
