// LogThroughput.cpp - case 6: records per second into a file, from 1 and 8 threads, against
// one write(2) of a line of the same length to a file kept open: the least a logger that
// writes each record whole can cost.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BenchEnv.h"
#include "kivlog.h"

namespace sluice_bench {
namespace {

// A record as the library writes one when a plugin loads.
#define SLUICE_BENCH_RECORD_FORMAT "<%d>\t<%s>,sluice load plugin, plugin name[%s], ret[%d]"
constexpr int kLine = 155;
constexpr const char* kOperation = "LoadPlugin";
constexpr const char* kName = "bench";

// The same record as the log library lays it out (time, level, tag, message).
std::string SampleLine() {
    char message[256];
    std::snprintf(message, sizeof message, SLUICE_BENCH_RECORD_FORMAT, kLine, kOperation, kName, 0);
    return std::string("2026-01-01T00:00:00.000Z 3 StreamInfo ") + message + "\n";
}

// Thread 0 empties the record file before each run, so the file stays small, and points the log
// library at it; the raw writes go to the same file.
class LogThroughput : public benchmark::Fixture {
public:
    void SetUp(benchmark::State& state) override {
        if (state.thread_index() != 0) {
            return;
        }
        m_path = WorkDir("log") + "/throughput.log";
        m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            state.SkipWithError("cannot open the record file");
            return;
        }
        // No other thread runs yet.
        m_logHere = std::make_unique<ScopedEnv>("KIVLOG_FILE", m_path);
        // An information record, as a load writes: shown only when the level lets it through.
        m_levelHere = std::make_unique<ScopedEnv>("KIVLOG_LEVEL", "3");
    }

    void TearDown(benchmark::State& state) override {
        if (state.thread_index() == 0 && m_fd >= 0) {
            m_levelHere.reset();
            m_logHere.reset();
            close(m_fd);
            m_fd = -1;
        }
    }

protected:
    std::string m_path;
    std::unique_ptr<ScopedEnv> m_logHere;
    std::unique_ptr<ScopedEnv> m_levelHere;
    int m_fd = -1;
};

BENCHMARK_DEFINE_F(LogThroughput, Record)(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivlog_write(KIVLOG_LEVEL_INFO, "StreamInfo",
                                              SLUICE_BENCH_RECORD_FORMAT, kLine, kOperation, kName,
                                              0));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_DEFINE_F(LogThroughput, RawWrite)(benchmark::State& state) {
    const std::string line = SampleLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(m_fd, line.data(), line.size()));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_REGISTER_F(LogThroughput, Record)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_REGISTER_F(LogThroughput, RawWrite)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace sluice_bench
