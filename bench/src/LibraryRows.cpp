// LibraryRows.cpp - the library's own rows: the forwarded call, create and destroy, the plugin
// count, thread scaling, start-up and the log library (cases 1 to 6).
#include <cmath>
#include <string>

#include "AllocationCounter.h"
#include "BenchEnv.h"
#include "Operations.h"
#include "Table.h"

namespace sluice_bench {
namespace {

// The first loop compares times and gathers the largest allocation count over all operations; the
// second compares instruction counts, which come from a separate run and may be absent.
void ForwardedCallRows(TableBuilder& t, const InstructionCounts& instructions) {
    double allocations = kNotRun;
    for (int i = 0; i < kOpCount; ++i) {
        const std::string op = OpName(static_cast<Op>(i));
        // Operation 0 is looked up as "ForwardedCall/Object/op:0", so the order of Op and the
        // argument name used at registration must both stay in step with this.
        const std::string arg = "/op:" + std::to_string(i);
        t.AddRatio("1 " + op + " through the object", t.Ns("ForwardedCall/Object" + arg),
                   "direct call", t.Ns("ForwardedCall/Direct" + arg), Goal::kAtMost, 1.3,
                   "<= 1.30");
        // The largest repetition: an allocation in any of them is one too many.
        const Figure counted = t.Counter("ForwardedCall/Object" + arg, "allocs");
        // The isnan test lets the first known figure replace kNotRun, since a comparison with NaN
        // is false. If no figure is known, the row below says "not run" instead of passing as
        // zero.
        if (counted.Known() && (std::isnan(allocations) || counted.high > allocations)) {
            allocations = counted.high;
        }
    }
    for (int i = 0; i < kOpCount; ++i) {
        const std::string op = OpName(static_cast<Op>(i));
        const auto object = instructions.find("object." + op);
        const auto direct = instructions.find("direct." + op);
        // An operation needs both counts. With one missing, the row stays in the table as "not
        // run", so the gap is visible.
        if (object == instructions.end() || direct == instructions.end()) {
            t.Add({"1 " + op + " instructions", "not counted", "-", "direct call", "not counted",
                   "-", "-", "<= +6", "not run (bench/callgrind.sh)"});
            continue;
        }
        // The limit is on the difference, not on a ratio: 14 instructions against 10 show as +4
        // and meet it, while 17 against 10 do not.
        const double extra = object->second - direct->second;
        t.Add({"1 " + op + " instructions", Number(object->second, 1), "-", "direct call",
               Number(direct->second, 1), "-", Number(extra, 1, true), "<= +6",
               Verdict(extra, Goal::kAtMost, 6)});
    }
    // A build that does not count allocations could report zero without having looked, so it gets
    // no verdict.
    if (CountingAllocations()) {
        t.Add({"1 heap allocations per forwarded call (largest)", Count(allocations), "-", "-", "-",
               "-", "-", "= 0",
               std::isnan(allocations) ? "not run"
               : allocations == 0      ? "yes"
                                       : "NO"});
    } else {
        t.Add({"1 heap allocations per forwarded call", "not counted (sanitizer build)", "-", "-",
               "-", "-", "-", "= 0", "not run"});
    }
}

void CreateDestroyRows(TableBuilder& t, const InstructionCounts& instructions) {
    t.AddRatio("2 create + destroy", t.Ns("CreateDestroy/Library"), "floor",
               t.Ns("CreateDestroy/Floor"), Goal::kAtMost, 1.5, "<= 1.50");
    const Figure allocations = t.Counter("CreateDestroy/Library", "allocs");
    if (CountingAllocations()) {
        // Both ends of the spread must lie within 0.001 of one, so a single repetition at 1.01
        // turns the answer to "NO" even when the median is 1. The margin absorbs what a count
        // averaged over many iterations leaves beside the whole number.
        const bool one = allocations.Known() && std::fabs(allocations.low - 1) < 1e-3 &&
                         std::fabs(allocations.high - 1) < 1e-3;
        t.Add({"2 heap allocations per created stream", Count(allocations.median),
               SpreadText(allocations, Count), "-", "-", "-", "-", "= 1",
               !allocations.Known() ? "not run"
               : one                ? "yes"
                                    : "NO"});
    }
    const auto library = instructions.find("cycle.library");
    const auto floor = instructions.find("cycle.floor");
    // Unlike case 1, this row is left out when either count is missing, and it carries no goal.
    if (library != instructions.end() && floor != instructions.end()) {
        t.Add({"2 create + destroy instructions", Number(library->second, 1), "-", "floor",
               Number(floor->second, 1), "-", Number(library->second / floor->second, 2), "-",
               "-"});
    }
}

void PluginCountRows(TableBuilder& t) {
    const Figure one = t.Ns("PluginCount/CreateDestroy/plugins:1");
    // The row for one plugin is compared with itself and reads 1.00 as the reference. Only the
    // step to 1000 is judged: from 400 ns, anything up to 500 ns meets 1.25.
    for (int count : {1, 10, 100, 1000}) {
        const bool judged = count == 1000;
        t.AddRatio("3 create + destroy, " + std::to_string(count) + " filed",
                   t.Ns("PluginCount/CreateDestroy/plugins:" + std::to_string(count)), "1 filed",
                   one, judged ? Goal::kAtMost : Goal::kNone, 1.25, judged ? "<= 1.25" : "-");
    }
}

void ThreadScalingRows(TableBuilder& t, int cores) {
    const std::string name = "ThreadScaling/CreateDestroy/real_time/threads:";
    const Figure one = t.Ns(name + "1");
    for (int threads : {1, 2, 4, 8, 16}) {
        const Figure ns = t.Ns(name + std::to_string(threads));
        // Time per iteration falls as throughput rises, so the single-thread time is the
        // numerator: 800 ns alone and 160 ns with eight threads make a speed-up of 5.0, just
        // enough for the goal.
        const double speedUp = one.median / ns.median;
        const bool judged = threads == 8;
        std::string met = judged ? Verdict(speedUp, Goal::kAtLeast, 5) : "-";
        // This test comes first so that the judged row names the number of cores: with four cores,
        // eight threads give "not judged: 4 cores" in place of the verdict, and sixteen threads
        // fall to the next branch.
        if (judged && cores < 8) {
            met = "not judged: " + std::to_string(cores) + " cores";
        } else if (threads > cores) {
            met = "- (more threads than cores)";
        }
        t.Add({"4 throughput, " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads") + " (ratio: speed-up)",
               TimeAndRate(ns.median), SpreadText(ns, Time), "1 thread", TimeAndRate(one.median),
               SpreadText(one, Time), Number(speedUp, 2), judged ? ">= 5.0" : "-", met});
    }
    // The same work with nothing shared: how far this machine lets it scale at all.
    const std::string nothingShared = "ThreadScaling/NothingShared/real_time/threads:";
    // These rows have their own single-thread baseline, so their speed-up can be read beside the
    // one above, although the work per iteration may cost a different time.
    const Figure alone = t.Ns(nothingShared + "1");
    for (int threads : {8, 16}) {
        const Figure ns = t.Ns(nothingShared + std::to_string(threads));
        t.Add({"4 . nothing shared, " + std::to_string(threads) + " threads (speed-up)",
               TimeAndRate(ns.median), SpreadText(ns, Time), "1 thread", TimeAndRate(alone.median),
               SpreadText(alone, Time), Number(alone.median / ns.median, 2), "-", "-"});
    }
}

// A part of a start, the difference of two medians, as a share of the loader's time.
void ShareRow(TableBuilder& t, const std::string& label, double part, const Figure& loader,
              Goal goal, double limit, const std::string& goalText) {
    // The part may be negative when its two medians lie closer together than the noise between
    // runs; the share then is negative too and is shown as it is.
    const double share = part / loader.median;
    t.Add({label, Time(part), "-", "loader alone", Time(loader.median), SpreadText(loader, Time),
           Number(share, 3), goalText, Verdict(share, goal, limit)});
}

void StartUpRows(TableBuilder& t) {
    for (int count : {1, 100, 1000}) {
        const std::string arg = "/plugins:" + std::to_string(count);
        const std::string listed = std::to_string(count) + " listed";
        const Figure loader = t.Ns("StartUp/LoaderAlone" + arg);
        // Three variants of a start are read beside the loader's time, so that subtracting one
        // from another isolates a part: init less manager is what the library adds, init less
        // quiet is what its records cost.
        const Figure init = t.Ns("StartUp/SluiceInit" + arg);
        const Figure quiet = t.Ns("StartUp/SluiceInitNoRecords" + arg);
        const Figure manager = t.Ns("StartUp/ManagerNoLookups" + arg);
        t.AddRatio("5 Sluice_Init, " + listed + " (reported)", init, "loader alone", loader,
                   Goal::kNone, 0, "-");
        // What the library's calls add to the manager's loading, measured side by side
        // (StartUp/LibraryShare): its thirteen lookups a plugin, as the manager answers them,
        // and its own work and record. The plugins' own start (their Sluice_Init, the first run
        // of each library's code) is the plugins' and the loader's, and is shown on its own.
        const std::string sides = "StartUp/LibraryShare" + arg +
                                  "/iterations:" + std::to_string(LibrarySharePairs(count));
        // Google Benchmark appends "/iterations:N" to the name of a benchmark with a fixed
        // iteration count, so LibrarySharePairs has to give the count used at registration or the
        // figure is not found. A share of 2 ms against a loader time of 50 ms reads 0.040 and
        // meets the goal.
        const Figure share = t.Counter(sides, "share_ns");
        t.Add({"5 library's share (lookups, records, own work), " + listed + ", side by side",
               Time(share.median), SpreadText(share, Time), "loader alone", Time(loader.median),
               SpreadText(loader, Time), Number(share.median / loader.median, 3), "<= 0.050",
               Verdict(share.median / loader.median, Goal::kAtMost, 0.05)});
        // These counters come from the same side-by-side run as the judged share and explain it,
        // so they have no goal. Each label ends in a comma because the plugin count follows it.
        const struct {
            const char* counter;
            const char* what;
        } parts[] = {{"lookups_ns", "5 . its lookups, as the manager answers them, "},
                     {"own_ns", "5 . its own work and records, "},
                     {"whole_ns", "5 . all it adds, with the plugins' own start, "}};
        for (const auto& part : parts) {
            const Figure figure = t.Counter(sides, part.counter);
            t.Add({part.what + listed + ", side by side", Time(figure.median),
                   SpreadText(figure, Time), "loader alone", Time(loader.median),
                   SpreadText(loader, Time), Number(figure.median / loader.median, 3), "-", "-"});
        }
        // The same from separate medians, as the parts below are: not judged, since a slow
        // stretch of the machine falls on one side of the difference.
        ShareRow(t, "5 . the same, from separate medians, " + listed, init.median - manager.median,
                 loader, Goal::kNone, 0, "-");
        // Both starts do the same work apart from the records, so the rest cancels out in the
        // difference.
        ShareRow(t, "5 . its records, as the log library writes them, " + listed,
                 init.median - quiet.median, loader, Goal::kNone, 0, "-");
        t.AddRatio("5 . plugin manager alone, " + listed, manager, "loader alone", loader,
                   Goal::kNone, 0, "-");
    }
    // The fixed floor of a start on this machine: reading the list takes four or five system
    // calls, each at least what a null one costs.
    t.AddRatio("5 . the list's system calls, 1 listed", t.Ns("StartUp/ListSystemCalls/plugins:1"),
               "loader alone", t.Ns("StartUp/LoaderAlone/plugins:1"), Goal::kNone, 0, "-");
    t.AddFigure("5 . one null system call (getppid)", t.Ns("NullSystemCall"), Time, Goal::kNone, 0,
                "-");
    // The list's own share: what each line adds to a start with one plugin.
    const double none = t.Ns("ConfigSize/SluiceInit/lines:0").median;
    // Subtracting the start with no lines leaves the cost of the lines alone. With 1 ms for none,
    // 11 ms for 10000 and 111 ms for 100000, the lines cost 1.0 and 1.1 us each, a ratio of 1.10.
    // Reading that grew with the square of the length would give about 10.
    const double perLineShort = (t.Ns("ConfigSize/SluiceInit/lines:10000").median - none) / 1e4;
    const double perLineLong = (t.Ns("ConfigSize/SluiceInit/lines:100000").median - none) / 1e5;
    t.Add({"5 list reading per line, 100000 lines", Time(perLineLong), "-", "at 10000 lines",
           Time(perLineShort), "-", Number(perLineLong / perLineShort, 2), "<= 1.25 (linear)",
           Verdict(perLineLong / perLineShort, Goal::kAtMost, 1.25)});
}

void LogRows(TableBuilder& t) {
    for (int threads : {1, 8}) {
        const std::string arg = "/real_time/threads:" + std::to_string(threads);
        // Record and raw write are compared at the same thread count, so waiting for the shared
        // file weighs on both sides of the ratio.
        const Figure record = t.Ns("LogThroughput/Record" + arg);
        const Figure raw = t.Ns("LogThroughput/RawWrite" + arg);
        t.Add({"6 log record to a file, " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"),
               TimeAndRate(record.median), SpreadText(record, Time), "one write(2)",
               TimeAndRate(raw.median), SpreadText(raw, Time),
               Number(record.median / raw.median, 2), "-", "-"});
    }
}

}  // namespace

// An empty instructions map is accepted: case 1 then shows its rows as not counted and case 2
// drops its row. The core count affects only what case 4 says about its goal.
void LibraryRows(TableBuilder& t, const InstructionCounts& instructions, int cores) {
    ForwardedCallRows(t, instructions);
    CreateDestroyRows(t, instructions);
    PluginCountRows(t);
    ThreadScalingRows(t, cores);
    StartUpRows(t);
    ToolStartRows(t);
    LogRows(t);
}

}  // namespace sluice_bench
