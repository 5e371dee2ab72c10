// RtspServer.cpp - starting the server and learning its port.
#include "RtspServer.h"

#include <chrono>
#include <thread>

#include "TestPaths.h"

namespace sluice::avtest {

bool RtspServer::Start(int port) {
    // A port just given up by a killed server may take a moment to be free again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!m_child.Start({SLUICE_AV_RTSP_SERVER, "--port", std::to_string(port), "--lifetime",
                            "120", "--h264", MediaPath("h264.mp4"), "--h265",
                            MediaPath("h265.mp4")})) {
            return false;
        }
        std::string line;
        if (m_child.ReadLine(&line, std::chrono::seconds(10)) && line.rfind("port ", 0) == 0) {
            m_port = std::stoi(line.substr(5));
            return true;
        }
        m_child.Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace sluice::avtest
