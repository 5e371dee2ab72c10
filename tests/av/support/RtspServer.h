// RtspServer.h - the GStreamer RTSP test server, run as a child process on 127.0.0.1.
#ifndef SLUICE_TESTS_AV_RTSPSERVER_H
#define SLUICE_TESTS_AV_RTSPSERVER_H

#include <string>

#include "Process.h"

namespace sluice::avtest {

// Mounts /h264 (the H.264 clip with audio), /h265 and /live (endless); see rtsp_test_server.c.
class RtspServer {
public:
    // Starts the server on `port` (0: a free one). False when it does not come up.
    bool Start(int port = 0);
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
