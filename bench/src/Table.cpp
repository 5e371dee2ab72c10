// Table.cpp - folds the repetitions into one figure each and lays out the table: one row per
// figure, each with its baseline, the ratio between them and the goal it is judged against.
#include "Table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "AllocationCounter.h"
#include "Operations.h"

namespace sluice_bench {
namespace {

constexpr double kNotRun = std::numeric_limits<double>::quiet_NaN();

double Smallest(const std::vector<double>& values) {
    return values.empty() ? kNotRun : *std::min_element(values.begin(), values.end());
}

double Largest(const std::vector<double>& values) {
    return values.empty() ? kNotRun : *std::max_element(values.begin(), values.end());
}

// `value` with `decimals` digits after the point, and a sign if `sign` is set.
std::string Number(double value, int decimals, bool sign = false) {
    if (std::isnan(value)) {
        return "not run";
    }
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

std::string Time(double ns) {
    if (std::isnan(ns)) {
        return "not run";
    }
    if (ns < 1e3) {
        return Number(ns, 2) + " ns";
    }
    if (ns < 1e6) {
        return Number(ns / 1e3, 2) + " us";
    }
    return Number(ns / 1e6, 2) + " ms";
}

// A time per operation with the rate it stands for, for the throughput rows.
std::string TimeAndRate(double ns) {
    if (std::isnan(ns)) {
        return "not run";
    }
    const double perSecond = 1e9 / ns;
    const std::string rate = perSecond >= 1e6 ? Number(perSecond / 1e6, 2) + " M/s"
                                              : Number(perSecond / 1e3, 0) + " k/s";
    return Time(ns) + " (" + rate + ")";
}

enum class Goal { kAtMost, kAtLeast, kNone };

struct Row {
    std::string label;
    std::string value;
    std::string baseline;
    std::string baselineValue;
    std::string ratio;
    std::string goal;
    std::string met;
};

std::string Verdict(double figure, Goal goal, double limit) {
    if (std::isnan(figure)) {
        return "not run";
    }
    switch (goal) {
        case Goal::kAtMost:
            return figure <= limit ? "yes" : "NO";
        case Goal::kAtLeast:
            return figure >= limit ? "yes" : "NO";
        case Goal::kNone:
            break;
    }
    return "-";
}

class TableBuilder {
public:
    explicit TableBuilder(const Results& results) : m_results(results) {}

    double Ns(const std::string& name) const { return m_results.Nanoseconds(name); }
    double Counter(const std::string& name, const std::string& counter) const {
        return m_results.Counter(name, counter);
    }

    void Add(Row row) { m_rows.push_back(std::move(row)); }

    // A row whose figure is `value` over `baseline` (both times), held to `goal` `limit`.
    void AddRatio(const std::string& label, double value, const std::string& baseline,
                  double baselineValue, Goal goal, double limit, const char* goalText) {
        const double ratio = value / baselineValue;
        Add({label, Time(value), baseline, Time(baselineValue), Number(ratio, 2), goalText,
             Verdict(ratio, goal, limit)});
    }

    void Print(std::ostream& out) const {
        static const Row kHeader = {"case",  "per op", "baseline", "baseline per op",
                                    "ratio", "goal",   "met"};
        std::vector<size_t> widths(7, 0);
        auto widen = [&widths](const Row& r) {
            const std::string* cells[] = {&r.label, &r.value, &r.baseline, &r.baselineValue,
                                          &r.ratio, &r.goal,  &r.met};
            for (size_t i = 0; i < 7; ++i) {
                widths[i] = std::max(widths[i], cells[i]->size());
            }
        };
        widen(kHeader);
        for (const Row& r : m_rows) {
            widen(r);
        }
        auto line = [&out, &widths](const Row& r) {
            const std::string* cells[] = {&r.label, &r.value, &r.baseline, &r.baselineValue,
                                          &r.ratio, &r.goal,  &r.met};
            out << "|";
            for (size_t i = 0; i < 7; ++i) {
                out << " " << *cells[i] << std::string(widths[i] - cells[i]->size(), ' ') << " |";
            }
            out << "\n";
        };
        line(kHeader);
        out << "|";
        for (size_t w : widths) {
            out << std::string(w + 2, '-') << "|";
        }
        out << "\n";
        for (const Row& r : m_rows) {
            line(r);
        }
    }

private:
    const Results& m_results;
    std::vector<Row> m_rows;
};

void ForwardedCallRows(TableBuilder& t, const InstructionCounts& instructions) {
    double allocations = kNotRun;
    for (int i = 0; i < kOpCount; ++i) {
        const std::string op = OpName(static_cast<Op>(i));
        const std::string arg = "/op:" + std::to_string(i);
        t.AddRatio("1 " + op + " through the object", t.Ns("ForwardedCall/Object" + arg),
                   "direct call", t.Ns("ForwardedCall/Direct" + arg), Goal::kAtMost, 1.3,
                   "<= 1.30");
        const double counted = t.Counter("ForwardedCall/Object" + arg, "allocs");
        if (std::isnan(allocations) || counted > allocations) {
            allocations = counted;
        }
    }
    for (int i = 0; i < kOpCount; ++i) {
        const std::string op = OpName(static_cast<Op>(i));
        const auto object = instructions.find("object." + op);
        const auto direct = instructions.find("direct." + op);
        if (object == instructions.end() || direct == instructions.end()) {
            t.Add({"1 " + op + " instructions", "not counted", "direct call", "not counted", "-",
                   "<= +6", "not run (bench/callgrind.sh)"});
            continue;
        }
        const double extra = object->second - direct->second;
        t.Add({"1 " + op + " instructions", Number(object->second, 1), "direct call",
               Number(direct->second, 1), Number(extra, 1, true), "<= +6",
               Verdict(extra, Goal::kAtMost, 6)});
    }
    if (CountingAllocations()) {
        t.Add({"1 heap allocations per forwarded call", Number(allocations, 3), "-", "-", "-",
               "= 0",
               std::isnan(allocations) ? "not run"
               : allocations == 0      ? "yes"
                                       : "NO"});
    } else {
        t.Add({"1 heap allocations per forwarded call", "not counted (sanitizer build)", "-", "-",
               "-", "= 0", "not run"});
    }
}

void CreateDestroyRows(TableBuilder& t, const InstructionCounts& instructions) {
    t.AddRatio("2 create + destroy", t.Ns("CreateDestroy/Library"), "floor",
               t.Ns("CreateDestroy/Floor"), Goal::kAtMost, 1.5, "<= 1.50");
    const double allocations = t.Counter("CreateDestroy/Library", "allocs");
    if (CountingAllocations()) {
        t.Add({"2 heap allocations per created stream", Number(allocations, 3), "-", "-", "-",
               "= 1",
               std::isnan(allocations)             ? "not run"
               : std::fabs(allocations - 1) < 1e-3 ? "yes"
                                                   : "NO"});
    }
    const auto library = instructions.find("cycle.library");
    const auto floor = instructions.find("cycle.floor");
    if (library != instructions.end() && floor != instructions.end()) {
        t.Add({"2 create + destroy instructions", Number(library->second, 1), "floor",
               Number(floor->second, 1), Number(library->second / floor->second, 2), "-", "-"});
    }
}

void PluginCountRows(TableBuilder& t) {
    const double one = t.Ns("PluginCount/CreateDestroy/plugins:1");
    for (int count : {1, 10, 100, 1000}) {
        const bool judged = count == 1000;
        t.AddRatio("3 create + destroy, " + std::to_string(count) + " filed",
                   t.Ns("PluginCount/CreateDestroy/plugins:" + std::to_string(count)), "1 filed",
                   one, judged ? Goal::kAtMost : Goal::kNone, 1.25, judged ? "<= 1.25" : "-");
    }
}

void ThreadScalingRows(TableBuilder& t, int cores) {
    const std::string name = "ThreadScaling/CreateDestroy/real_time/threads:";
    const double one = t.Ns(name + "1");
    for (int threads : {1, 2, 4, 8, 16}) {
        const double ns = t.Ns(name + std::to_string(threads));
        const double speedUp = one / ns;
        const bool judged = threads == 8;
        std::string met = judged ? Verdict(speedUp, Goal::kAtLeast, 5) : "-";
        if (judged && cores < 8) {
            met = "not judged: " + std::to_string(cores) + " cores";
        } else if (threads > cores) {
            met = "- (more threads than cores)";
        }
        t.Add({"4 throughput, " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads") + " (ratio: speed-up)",
               TimeAndRate(ns), "1 thread", TimeAndRate(one), Number(speedUp, 2),
               judged ? ">= 5.0" : "-", met});
    }
    // The same work with nothing shared: how far this machine lets it scale at all.
    const std::string nothingShared = "ThreadScaling/NothingShared/real_time/threads:";
    const double alone = t.Ns(nothingShared + "1");
    for (int threads : {8, 16}) {
        const double ns = t.Ns(nothingShared + std::to_string(threads));
        t.Add({"4 . nothing shared, " + std::to_string(threads) + " threads (speed-up)",
               TimeAndRate(ns), "1 thread", TimeAndRate(alone), Number(alone / ns, 2), "-", "-"});
    }
}

void StartUpRows(TableBuilder& t) {
    for (int count : {1, 100, 1000}) {
        const std::string arg = "/plugins:" + std::to_string(count);
        const std::string listed = std::to_string(count) + " listed";
        const double loader = t.Ns("StartUp/LoaderAlone" + arg);
        t.AddRatio("5 Sluice_Init, " + listed, t.Ns("StartUp/SluiceInit" + arg), "loader alone",
                   loader, Goal::kAtMost, 1.2, "<= 1.20");
        // Where the rest goes: the plugin manager opening the list alone, then also answering
        // the thirteen lookups per plugin, and the whole start with every record dropped.
        t.AddRatio("5 . plugin manager alone, " + listed, t.Ns("StartUp/ManagerNoLookups" + arg),
                   "loader alone", loader, Goal::kNone, 0, "-");
        t.AddRatio("5 . plugin manager + lookups, " + listed, t.Ns("StartUp/ManagerAlone" + arg),
                   "loader alone", loader, Goal::kNone, 0, "-");
        t.AddRatio("5 . Sluice_Init, no records, " + listed,
                   t.Ns("StartUp/SluiceInitNoRecords" + arg), "loader alone", loader, Goal::kNone,
                   0, "-");
    }
    // The fixed floor of a start on this machine: reading the list takes four or five system
    // calls, each at least what a null one costs.
    t.AddRatio("5 . the list's system calls, 1 listed", t.Ns("StartUp/ListSystemCalls/plugins:1"),
               "loader alone", t.Ns("StartUp/LoaderAlone/plugins:1"), Goal::kNone, 0, "-");
    t.Add({"5 . one null system call (getppid)", Time(t.Ns("NullSystemCall")), "-", "-", "-", "-",
           "-"});
    // The list's own share: what each line adds to a start with one plugin.
    const double none = t.Ns("ConfigSize/SluiceInit/lines:0");
    const double perLineShort = (t.Ns("ConfigSize/SluiceInit/lines:10000") - none) / 1e4;
    const double perLineLong = (t.Ns("ConfigSize/SluiceInit/lines:100000") - none) / 1e5;
    t.AddRatio("5 list reading per line, 100000 lines", perLineLong, "at 10000 lines", perLineShort,
               Goal::kAtMost, 1.25, "<= 1.25 (linear)");
}

void LogRows(TableBuilder& t) {
    for (int threads : {1, 8}) {
        const std::string arg = "/real_time/threads:" + std::to_string(threads);
        const double record = t.Ns("LogThroughput/Record" + arg);
        const double raw = t.Ns("LogThroughput/RawWrite" + arg);
        t.Add({"6 log record to a file, " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"),
               TimeAndRate(record), "one write(2)", TimeAndRate(raw), Number(record / raw, 2), "-",
               "-"});
    }
}

}  // namespace

void Results::Add(const benchmark::BenchmarkReporter::Run& run) {
    const std::string name = run.benchmark_name();
    const double ns =
        run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    m_nanoseconds[name].push_back(ns);
    for (const auto& counter : run.counters) {
        m_counters[name][counter.first].push_back(counter.second.value);
    }
}

double Results::Nanoseconds(const std::string& name) const {
    const auto it = m_nanoseconds.find(name);
    return it == m_nanoseconds.end() ? kNotRun : Smallest(it->second);
}

double Results::Counter(const std::string& name, const std::string& counter) const {
    const auto it = m_counters.find(name);
    if (it == m_counters.end()) {
        return kNotRun;
    }
    const auto values = it->second.find(counter);
    return values == it->second.end() ? kNotRun : Largest(values->second);
}

void CollectingReporter::ReportRuns(const std::vector<Run>& reports) {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
            m_results->Add(run);
        }
    }
}

bool ReadInstructionCounts(const std::string& path, InstructionCounts* counts) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string key;
    double value = 0;
    while (in >> key >> value) {
        (*counts)[key] = value;
    }
    return true;
}

void PrintTable(const Results& results, const InstructionCounts& instructions, int cores,
                std::ostream& out) {
    TableBuilder t(results);
    ForwardedCallRows(t, instructions);
    CreateDestroyRows(t, instructions);
    PluginCountRows(t);
    ThreadScalingRows(t, cores);
    StartUpRows(t);
    LogRows(t);
    out << "Sluice benchmarks on " << cores << " cores. Times are the best of the repetitions "
        << "of one run; instruction counts are per call under callgrind.\n\n";
    t.Print(out);
}

}  // namespace sluice_bench
