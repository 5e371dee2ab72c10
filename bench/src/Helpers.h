// Helpers.h - the programs that the cases with real media start (the tests' child processes,
// tests/support/process), and the "key value" lines that the benchmarks' helpers print.
#ifndef SLUICE_BENCH_HELPERS_H
#define SLUICE_BENCH_HELPERS_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace sluice_bench {

using sluice::process::Child;
using sluice::process::Finished;
using sluice::process::ProcessorSecondsOf;
using sluice::process::Stderr;

// A helper or tool run to its end, started with posix_spawn: case 5 times such starts, and fork
// would first copy this large process.
inline Finished RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& env = {}) {
    return sluice::process::RunToEnd(argv, timeout, env, sluice::process::Launch::kCheap);
}

// "key value" lines as numbers; lines that are not are skipped.
std::map<std::string, double> KeyValues(const std::string& text);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_HELPERS_H
