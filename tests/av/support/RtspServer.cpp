// RtspServer.cpp - starting the server and learning its port.
#include "RtspServer.h"

#include <chrono>
#include <thread>
#include <vector>

#include "TestPaths.h"

namespace sluice::avtest {

// Whatever else the options hold stays at its default, so this form asks for neither /big nor a
// shared pipeline.
bool RtspServer::Start(int port) {
    RtspServerOptions options;
    options.port = port;
    return Start(options);
}

// m_port changes only on success, read from the child's first line, which is how a port asked for
// as 0 becomes known.
bool RtspServer::Start(const RtspServerOptions& options) {
    std::vector<std::string> argv = {SLUICE_AV_RTSP_SERVER,
                                     "--port",
                                     std::to_string(options.port),
                                     "--lifetime",
                                     "120",
                                     "--h264",
                                     MediaPath("h264.mp4"),
                                     "--h265",
                                     MediaPath("h265.mp4"),
                                     "--max-sessions",
                                     std::to_string(options.maxSessions),
                                     "--session-timeout",
                                     std::to_string(options.sessionTimeoutS)};
    if (options.big) {
        argv.insert(argv.end(), {"--big", MediaPath("big.mp4")});
    }
    if (options.shared) {
        argv.push_back("--shared");
    }
    // A port just given up by a killed server may take a moment to be free again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A launch that fails outright ends the attempts; only a child that ran but did not
        // announce its port is tried again.
        if (!m_child.Start(argv)) {
            return false;
        }
        std::string line;
        // rfind with position 0 tests for a prefix: "port 8554" passes, and the text from index 5
        // gives 8554.
        if (m_child.ReadLine(&line, std::chrono::seconds(10)) && line.rfind("port ", 0) == 0) {
            m_port = std::stoi(line.substr(5));
            return true;
        }
        // The same m_child is started again on the next round, so the one that stayed silent is
        // ended first.
        m_child.Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace sluice::avtest
