// FieldServers.h - the servers people run in the field, from Debian's packages, each started
// by its test on 127.0.0.1 in a folder of its own with its own config, and killed by its PID
// when the test ends (also when it fails): nginx (files, HLS, https, and RTMP with
// libnginx-mod-rtmp), ffmpeg publishing to it, and VLC's RTSP output.
#ifndef SLUICE_TESTS_AV_FIELDSERVERS_H
#define SLUICE_TESTS_AV_FIELDSERVERS_H

#include <string>
#include <vector>

#include "Process.h"

namespace sluice::avtest {

// A folder under /tmp, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// nginx in the foreground, one process, with a config written into its own folder.
class Nginx {
public:
    struct Site {
        int port = 0;
        std::string root;         // the folder served
        std::string certificate;  // https with this certificate and key when set
        std::string key;
        std::string extra;  // more directives for the server block (limit_rate, max_ranges)
    };

    // Serves `sites` over HTTP(S). False when it does not come up.
    bool StartHttp(const std::vector<Site>& sites);
    // An RTMP server at rtmp://127.0.0.1:port/live/NAME, whose players are dropped when their
    // publisher goes (idle_streams off).
    bool StartRtmp(int port);
    // Kills it, as a crash would, and starts it again with the same config.
    void Kill() { m_child.Kill(); }
    bool Restart();
    bool Running() const { return m_child.Running(); }

private:
    bool Start(const std::string& blocks, const std::vector<int>& ports);

    TempFolder m_folder;
    Child m_child;
    std::vector<int> m_ports;
};

// ffmpeg publishing `file` (copied as it is, at its own rate, `loops` times more, -1 endless) to
// `url`.
bool StartPublisher(Child* child, const std::string& file, const std::string& url, int loops);

// VLC's RTSP output (RTP over UDP) of `file` at rtsp://127.0.0.1:port/clip, played once or over
// and over; VLC sends an RTCP BYE at the end of each round, and a looping one goes on with the
// next. VLC refuses to run as root, so it runs as the unprivileged user nobody (setpriv), with
// its home and its copy of the file in a folder of its own.
class VlcRtsp {
public:
    enum class Play { kOnce, kLooping };
    bool Start(const std::string& file, Play play = Play::kOnce);
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/clip"; }
    void Kill() { m_child.Kill(); }

private:
    TempFolder m_folder;
    Child m_child;
    int m_port = 0;
};

// ffprobe's packet count of the first video stream of `url` (extra arguments in front of it),
// or -1.
int CountVideoPackets(const std::string& url, const std::vector<std::string>& arguments = {});

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_FIELDSERVERS_H
