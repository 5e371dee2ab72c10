// LoopbackServer.h - sluice-bench-rtsp run beside a case, on a free port of 127.0.0.1.
#ifndef SLUICE_BENCH_LOOPBACKSERVER_H
#define SLUICE_BENCH_LOOPBACKSERVER_H

#include <string>

#include "Helpers.h"

namespace sluice_bench {

class LoopbackServer {
public:
    // Starts the server on the benchmarks' clip. False when it does not come up.
    bool Start();
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/stream"; }
    pid_t Pid() const { return m_child.Pid(); }

private:
    Child m_child;
    int m_port = 0;
};

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_LOOPBACKSERVER_H
