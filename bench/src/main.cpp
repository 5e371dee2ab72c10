// main.cpp - sluice-bench: runs every case and prints the table.
//
//   sluice-bench [--instructions=FILE] [--plots=DIR] [Google Benchmark flags]
// The framework's own output goes to the error stream; the table, to standard output. FILE is
// what bench/callgrind.sh wrote; without it the instruction rows say they were not counted. DIR
// gets the data files that bench/plots/*.gp draw.
#include <sched.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "BenchEnv.h"
#include "Plots.h"
#include "Table.h"

namespace {

constexpr char kInstructionsFlag[] = "--instructions=";
constexpr char kPlotsFlag[] = "--plots=";

// The 1, 5 and 15 minute load averages: how busy the shared machine was.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + ", " + five + ", " + fifteen : "unknown";
}

int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Takes `flag`VALUE out of the arguments and gives VALUE (empty if absent).
template <size_t N>
std::string TakeFlag(const char (&flag)[N], int* argc, char** argv) {
    std::string value;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], flag, N - 1) == 0) {
            value = argv[i] + N - 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // Records of the library go to a file of the work folder, not between the table's lines.
    const std::string log = sluice_bench::WorkDir("log") + "/sluice.log";
    setenv("KIVLOG_FILE", log.c_str(), 0);

    const std::string instructionsPath = TakeFlag(kInstructionsFlag, &argc, argv);
    const std::string plotsDir = TakeFlag(kPlotsFlag, &argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }

    const std::string loadBefore = LoadAverage();
    sluice_bench::Results results;
    sluice_bench::CollectingReporter reporter(&results);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    sluice_bench::InstructionCounts instructions;
    if (!instructionsPath.empty() &&
        !sluice_bench::ReadInstructionCounts(instructionsPath, &instructions)) {
        std::cerr << "sluice-bench: cannot read " << instructionsPath << "\n";
    }
#ifndef __OPTIMIZE__
    std::cout << "Built without optimisation: the figures below mean little.\n";
#endif
    if (results.Empty()) {
        return 0;  // listing the cases, or a filter that matched nothing
    }
    std::cout << "Load average (1, 5, 15 min) at the start of the run: " << loadBefore
              << "; at its end: " << LoadAverage() << ".\n";
    sluice_bench::PrintTable(results, instructions, Cores(), std::cout);
    if (!plotsDir.empty() && !sluice_bench::WritePlotData(results, plotsDir)) {
        std::cerr << "sluice-bench: cannot write the plot data into " << plotsDir << "\n";
    }
    benchmark::Shutdown();
    return 0;
}
