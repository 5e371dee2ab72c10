// Table.cpp - folds the repetitions into one figure each and lays out the table: one row per
// figure, each with its spread, its baseline, the ratio between them and the goal it is judged
// against.
#include "Table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "AllocationCounter.h"

namespace sluice_bench {

// NaN values go first: they have no order, and std::sort needs one. If nothing is left, the
// default Figure is returned, with NaN fields and zero repetitions, which the formatters print as
// "not run".
Figure FigureOf(std::vector<double> values) {
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
        values.end());
    Figure f;
    if (values.empty()) {
        return f;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // The middle value, or the mean of the middle two: 1, 2, 3 gives 2, and 1, 2, 3, 4 gives 2.5.
    f.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    f.low = values.front();
    f.high = values.back();
    // Counts the values kept, not those passed in.
    f.repetitions = static_cast<int>(n);
    return f;
}

// NaN becomes "not run" here, so formatters built on this one need no check of their own unless
// they add a unit. With `sign`, 1.5 at two decimals is "+1.50".
std::string Number(double value, int decimals, bool sign) {
    if (std::isnan(value)) {
        return "not run";
    }
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

// Picks the unit by size and keeps two decimals: 1534 is "1.53 us". The unit is chosen before
// rounding, so 999.999 prints as "1000.00 ns".
std::string Time(double ns) {
    if (std::isnan(ns)) {
        return "not run";
    }
    if (ns < 0) {  // a difference of two times can be
        // Formats the positive value, because a negative one would pass the first limit below and
        // always print in nanoseconds.
        return "-" + Time(-ns);
    }
    if (ns < 1e3) {
        return Number(ns, 2) + " ns";
    }
    if (ns < 1e6) {
        return Number(ns / 1e3, 2) + " us";
    }
    if (ns < 1e9) {
        return Number(ns / 1e6, 2) + " ms";
    }
    return Number(ns / 1e9, 2) + " s";
}

std::string TimeAndRate(double ns) {
    if (std::isnan(ns)) {
        return "not run";
    }
    // 250 ns is 4,000,000 a second and prints as "250.00 ns (4.00 M/s)"; 2000 ns falls below a
    // million and prints as "2.00 us (500 k/s)".
    const double perSecond = 1e9 / ns;
    const std::string rate = perSecond >= 1e6 ? Number(perSecond / 1e6, 2) + " M/s"
                                              : Number(perSecond / 1e3, 0) + " k/s";
    return Time(ns) + " (" + rate + ")";
}

std::string Count(double value) {
    return Number(value, 3);
}

std::string Kilobytes(double kb) {
    if (std::isnan(kb)) {
        return "not run";
    }
    // Steps of 1024: 1536 is "1.50 MB", while 1000 stays "1000.0 KB".
    return kb >= 1024 ? Number(kb / 1024, 2) + " MB" : Number(kb, 1) + " KB";
}

std::string Microseconds(double us) {
    // Converted to nanoseconds so that Time picks the unit.
    return std::isnan(us) ? "not run" : Time(us * 1e3);
}

std::string Percent(double fraction) {
    // Takes a fraction, not a percentage: 0.125 prints as "12.50 %".
    return std::isnan(fraction) ? "not run" : Number(fraction * 100, 2) + " %";
}

std::string Plain(double value) {
    return Number(value, 2);
}

std::string SpreadText(const Figure& figure, Format format) {
    // With one repetition the smallest and the largest are the same value, so there is no spread
    // to show.
    if (!figure.Known() || figure.repetitions < 2) {
        return "-";
    }
    return format(figure.low) + " - " + format(figure.high);
}

std::string Verdict(double figure, Goal goal, double limit) {
    // Comparisons with NaN are false, so without this check a case that did not run would read
    // "NO". The limit itself meets either goal.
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

void TableBuilder::AddFigure(const std::string& label, const Figure& value, Format format,
                             Goal goal, double limit, const std::string& goalText) {
    // The cells follow the order of Row's fields. The four dashes stand for the baseline, its
    // median, its spread and the ratio.
    Add({label, format(value.median), SpreadText(value, format), "-", "-", "-", "-", goalText,
         Verdict(value.median, goal, limit)});
}

void TableBuilder::AddRatio(const std::string& label, const Figure& value,
                            const std::string& baseline, const Figure& baselineValue, Goal goal,
                            double limit, const std::string& goalText, Format format) {
    // If either median is NaN, so is the ratio, and both the ratio and the verdict read "not run".
    // The verdict uses the unrounded ratio: 1.004 against at most 1 prints as 1.00 but is "NO".
    const double ratio = value.median / baselineValue.median;
    Add({label, format(value.median), SpreadText(value, format), baseline,
         format(baselineValue.median), SpreadText(baselineValue, format), Number(ratio, 2),
         goalText, Verdict(ratio, goal, limit)});
}

// Two passes: the first finds the widest cell of each column, header included, and the second pads
// the cells to that width.
void TableBuilder::Print(std::ostream& out) const {
    static const Row kHeader = {"case",     "median", "spread (min - max)",
                                "baseline", "median", "spread",
                                "ratio",    "goal",   "met"};
    // Must match the number of pointers that `cells` returns, since both loops below index by it.
    constexpr size_t kColumns = 9;
    // Points into the row without copying its strings, so the result is valid only while that row
    // lives.
    auto cells = [](const Row& r) {
        return std::vector<const std::string*>{&r.label,    &r.value,         &r.spread,
                                               &r.baseline, &r.baselineValue, &r.baselineSpread,
                                               &r.ratio,    &r.goal,          &r.met};
    };
    std::vector<size_t> widths(kColumns, 0);
    auto widen = [&](const Row& r) {
        const auto c = cells(r);
        for (size_t i = 0; i < kColumns; ++i) {
            widths[i] = std::max(widths[i], c[i]->size());
        }
    };
    widen(kHeader);
    for (const Row& r : m_rows) {
        widen(r);
    }
    auto line = [&](const Row& r) {
        const auto c = cells(r);
        out << "|";
        for (size_t i = 0; i < kColumns; ++i) {
            out << " " << *c[i] << std::string(widths[i] - c[i]->size(), ' ') << " |";
        }
        out << "\n";
    };
    line(kHeader);
    out << "|";
    for (size_t w : widths) {
        // Two more dashes than the width, for the space on either side of a cell.
        out << std::string(w + 2, '-') << "|";
    }
    out << "\n";
    for (const Row& r : m_rows) {
        line(r);
    }
}

// Repetitions of a benchmark share one name, so each call appends to the same lists, which Time
// and Counter fold later.
void Results::Add(const benchmark::BenchmarkReporter::Run& run) {
    const std::string name = run.benchmark_name();
    // The adjusted time is per iteration in the run's own unit, and the multiplier is how many of
    // those make a second. For 2.5 ms: 2.5 * 1e9 / 1e3 = 2,500,000 ns.
    const double ns =
        run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    m_nanoseconds[name].push_back(ns);
    for (const auto& counter : run.counters) {
        m_counters[name][counter.first].push_back(counter.second.value);
    }
}

Figure Results::Time(const std::string& name) const {
    const auto it = m_nanoseconds.find(name);
    // A name that was never added, such as a case filtered out of the run, gives an empty Figure,
    // so its row can still be printed.
    return it == m_nanoseconds.end() ? Figure{} : FigureOf(it->second);
}

Figure Results::Counter(const std::string& name, const std::string& counter) const {
    const auto it = m_counters.find(name);
    if (it == m_counters.end()) {
        return {};
    }
    const auto values = it->second.find(counter);
    return values == it->second.end() ? Figure{} : FigureOf(values->second);
}

void CollectingReporter::ReportRuns(const std::vector<Run>& reports) {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        // Google Benchmark also reports aggregates such as the mean and the standard deviation;
        // stored as repetitions, they would distort the median and the spread. Runs that ended in
        // an error are left out too.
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
    // A key that occurs twice keeps its last value, and entries already in the map stay unless the
    // file names them.
    while (in >> key >> value) {
        (*counts)[key] = value;
    }
    return true;
}

void PrintTable(const Results& results, const InstructionCounts& instructions, int cores,
                std::ostream& out) {
    // The builder keeps a reference to `results` and appends rows as they come, so the order of
    // the next two calls is the order of the table.
    TableBuilder t(results);
    LibraryRows(t, instructions, cores);
    AvRows(t);
    out << "Sluice benchmarks on " << cores << " cores. Each figure is the median of its "
        << "repetitions, with the smallest and the largest; a goal is met when the median "
        << "meets it. Instruction counts are per call under callgrind.\n\n";
    t.Print(out);
}

}  // namespace sluice_bench
