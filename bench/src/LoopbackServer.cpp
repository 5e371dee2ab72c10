// LoopbackServer.cpp - the server's first line says its port.
#include "LoopbackServer.h"

#include <chrono>
#include <cstdlib>

#include "BenchEnv.h"

namespace sluice_bench {

bool LoopbackServer::Start() {
    if (!m_child.Start({HelperPath("sluice-bench-rtsp"), "--clip", MediaPath("clip.h264"),
                        "--lifetime", "900"})) {
        return false;
    }
    std::string line;
    // Waiting for this line also ensures that the server is up before Url() is used.
    if (!m_child.ReadLine(&line, std::chrono::seconds(30)) || line.rfind("port ", 0) != 0) {
        return false;
    }
    // The number starts after the five characters of "port "; atoi gives 0 for text without
    // digits, which the next line rejects.
    m_port = std::atoi(line.c_str() + 5);
    return m_port > 0;
}

}  // namespace sluice_bench
