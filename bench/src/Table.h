// Table.h - the one table the benchmark run prints: every case against its baseline and goal.
//
// A figure is the median of its repetitions, shown with its spread (the smallest and the
// largest repetition), and a goal is met only when the median meets it: on a shared machine a
// single repetition may run fast or slow, and neither may decide.
#ifndef SLUICE_BENCH_TABLE_H
#define SLUICE_BENCH_TABLE_H

#include <benchmark/benchmark.h>

#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace sluice_bench {

inline constexpr double kNotRun = std::numeric_limits<double>::quiet_NaN();

// One figure over the repetitions of a run.
struct Figure {
    double median = kNotRun;
    double low = kNotRun;   // the smallest repetition
    double high = kNotRun;  // the largest
    int repetitions = 0;
    bool Known() const { return repetitions > 0; }
};

// Folds values (one per repetition) into a Figure.
Figure FigureOf(std::vector<double> values);

// What the benchmarks measured in this run, by benchmark name.
class Results {
public:
    void Add(const benchmark::BenchmarkReporter::Run& run);

    // Wall time of one iteration in nanoseconds (for a threaded run: the run's wall time over
    // all threads' iterations, the inverse of the aggregate rate).
    Figure Time(const std::string& name) const;

    // A user counter over the repetitions.
    Figure Counter(const std::string& name, const std::string& counter) const;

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

enum class Goal { kAtMost, kAtLeast, kNone };

// How a figure is written: a time in nanoseconds, or a plain number with a unit.
using Format = std::string (*)(double);
std::string Time(double ns);
std::string TimeAndRate(double ns);
std::string Number(double value, int decimals, bool sign = false);
std::string Count(double value);  // three decimals
std::string Kilobytes(double kb);
std::string Microseconds(double us);
std::string Percent(double fraction);  // of one processor
std::string Plain(double value);       // two decimals

// "yes", "NO", "-" or "not run" for `figure` held to `goal` `limit`.
std::string Verdict(double figure, Goal goal, double limit);

struct Row {
    std::string label;
    std::string value;
    std::string spread;
    std::string baseline;
    std::string baselineValue;
    std::string baselineSpread;
    std::string ratio;
    std::string goal;
    std::string met;
};

class TableBuilder {
public:
    explicit TableBuilder(const Results& results) : m_results(results) {}

    Figure Ns(const std::string& name) const { return m_results.Time(name); }
    Figure Counter(const std::string& name, const std::string& counter) const {
        return m_results.Counter(name, counter);
    }

    void Add(Row row) { m_rows.push_back(std::move(row)); }

    // A row of `value` alone, held to `goal` `limit` by its median.
    void AddFigure(const std::string& label, const Figure& value, Format format, Goal goal,
                   double limit, const std::string& goalText);

    // A row whose ratio is the median of `value` over the median of `baseline`, held to
    // `goal` `limit`.
    void AddRatio(const std::string& label, const Figure& value, const std::string& baseline,
                  const Figure& baselineValue, Goal goal, double limit, const std::string& goalText,
                  Format format = Time);

    void Print(std::ostream& out) const;

private:
    const Results& m_results;
    std::vector<Row> m_rows;
};

// "low-high" in `format`, or "-" for a figure of one repetition.
std::string SpreadText(const Figure& figure, Format format);

// The rows of each part, in the order of the table.
void LibraryRows(TableBuilder& t, const InstructionCounts& instructions, int cores);
void ToolStartRows(TableBuilder& t);  // sluice-cat's start, in the start-up part
void AvRows(TableBuilder& t);

// Prints the table as Markdown, preceded by the machine's core count.
void PrintTable(const Results& results, const InstructionCounts& instructions, int cores,
                std::ostream& out);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_TABLE_H
