// Table.h - the one table the benchmark run prints: every case against its baseline and goal.
#ifndef SLUICE_BENCH_TABLE_H
#define SLUICE_BENCH_TABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace sluice_bench {

// What the benchmarks measured in this run, by benchmark name. A time is the best of its
// repetitions: on a shared machine other work only ever adds time, so the fastest of several
// interleaved repetitions is the one least disturbed, for a case and its baseline alike.
class Results {
public:
    void Add(const benchmark::BenchmarkReporter::Run& run);

    // Least wall time of one iteration in nanoseconds (for a threaded run: the run's wall
    // time over all threads' iterations, the inverse of the aggregate rate); NaN if not run.
    double Nanoseconds(const std::string& name) const;

    // Largest value of a user counter over the repetitions; NaN if the benchmark or the counter is
    // missing.
    double Counter(const std::string& name, const std::string& counter) const;

    bool Empty() const { return m_nanoseconds.empty(); }

private:
    std::map<std::string, std::vector<double>> m_nanoseconds;
    std::map<std::string, std::map<std::string, std::vector<double>>> m_counters;
};

// Passes every run to the usual console output (sent to the error stream) and keeps it.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    explicit CollectingReporter(Results* results)
        : ConsoleReporter(OO_Tabular), m_results(results) {}
    void ReportRuns(const std::vector<Run>& reports) override;

private:
    Results* m_results;
};

// Instructions per operation counted under callgrind by bench/callgrind.sh, by key
// ("object.StartStream", "direct.StartStream", ..., "cycle.library", "cycle.floor").
using InstructionCounts = std::map<std::string, double>;

// Reads "key value" lines. False if the file cannot be read.
bool ReadInstructionCounts(const std::string& path, InstructionCounts* counts);

// Prints the table as Markdown, preceded by the machine's core count.
void PrintTable(const Results& results, const InstructionCounts& instructions, int cores,
                std::ostream& out);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_TABLE_H
