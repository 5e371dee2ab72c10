// Plots.h - the figures that bench/plots/*.gp draw, as data files: throughput against threads
// and resident memory per stream against the stream count (the latency samples are written
// by the latency case itself, into the work folder's "latency" folder).
#ifndef SLUICE_BENCH_PLOTS_H
#define SLUICE_BENCH_PLOTS_H

#include <string>

#include "Table.h"

namespace sluice_bench {

// Writes threads.dat and memory.dat into `dir`. False when a file cannot be written.
bool WritePlotData(const Results& results, const std::string& dir);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_PLOTS_H
