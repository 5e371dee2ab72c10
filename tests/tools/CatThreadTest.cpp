// sluice-cat's two threads, the plugin's writing and counting and the main one showing progress
// and ending the run, taken through every way a run ends. Labelled tsan: under ThreadSanitizer a
// race in the tool makes it exit with TSan's code, and the row fails.
#include <signal.h>

#include "ToolTest.h"

namespace sluice::test {
namespace {

class CatThreadTest : public ToolTest {};

struct EndRow {
    const char* name;
    std::vector<std::string> args;  // before the URL
    StdoutMode mode;
    int signal;  // sent once progress shows; 0: none
    int exitCode;
    const char* ended;
};

TEST_F(CatThreadTest, EveryWayARunEndsIsClean) {
    const std::string out = m_folder.PathOf("out.bin");
    const EndRow rows[] = {
        {"frame limit", {"-o", out, "--frames", "500"}, StdoutMode::kCapture, 0, 0, "frame limit"},
        {"media time", {"-o", out, "--duration", "0.5"}, StdoutMode::kCapture, 0, 0, "duration"},
        {"end of stream",
         {"-o", out, "--option", "count=300"},
         StdoutMode::kCapture,
         0,
         0,
         "end of stream"},
        {"stream error",
         {"--null", "--option", "error=200"},
         StdoutMode::kCapture,
         0,
         1,
         "stream error"},
        {"interrupt, stuck reader",
         {"-o", "-"},
         StdoutMode::kNeverRead,
         SIGINT,
         130,
         "interrupted"},
        {"terminate", {"-o", out}, StdoutMode::kCapture, SIGTERM, 143, "terminated"},
        {"reader gone", {"-o", "-"}, StdoutMode::kReadThenClose, 0, 6, "write failed"},
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (SLUICE_TEST_WINDOWS && row.signal == SIGTERM) {
            continue;  // Wine delivers no Ctrl-Break to another console, the runner's SIGTERM
        }
        ToolRun run;
        run.stdoutMode = row.mode;
        run.readLimit = 100000;
        run.timeoutSeconds = 60;
        if (row.signal != 0) {
            run.interruptWhenStderrHas = "frames ";
            run.interruptSignal = row.signal;
        }
        std::vector<std::string> args = {SLUICE_CAT, "--interval", "0.05", "--option", "rate=max"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back("testsrc:demo");
        const ToolResult r = Run(args, run);
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        EXPECT_NE(r.err.find(std::string("ended: ") + row.ended), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace sluice::test
