// RtspServer.h - the GStreamer RTSP test server, run as a child process on 127.0.0.1.
#ifndef SLUICE_TESTS_AV_RTSPSERVER_H
#define SLUICE_TESTS_AV_RTSPSERVER_H

#include <string>

#include "Process.h"

namespace sluice::avtest {

// How the server is started; see rtsp_test_server.c.
struct RtspServerOptions {
    int port = 0;             // 0: a free one
    int maxSessions = 0;      // the session pool's limit, a SETUP past it gets 503; 0: none
    int sessionTimeoutS = 0;  // a session's life without a request or RTCP (and 5 s); 0: 60 s
    bool shared = false;      // one pipeline per mount for all its clients
    bool big = false;         // mount /big, the 1080p clip at 20 Mbit/s
};

// Mounts /h264 (the H.264 clip with audio), /h265, /live and /liveav (endless, the second with
// audio), and /big when asked; see rtsp_test_server.c.
class RtspServer {
public:
    // Starts the server on `port` (0: a free one). False when it does not come up.
    bool Start(int port = 0);
    bool Start(const RtspServerOptions& options);
    // Kills it, as a crash would: no goodbye to its clients.
    void Kill() { m_child.Kill(); }
    int Port() const { return m_port; }
    std::string Url(const std::string& mount) const {
        return "rtsp://127.0.0.1:" + std::to_string(m_port) + mount;
    }

private:
    Child m_child;
    int m_port = 0;
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_RTSPSERVER_H
