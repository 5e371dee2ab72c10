// sluice-probe against libraries that take their process down: one that crashes while it
// loads, one whose Sluice_Init never returns, and three that call exit, while loading and in
// Sluice_Init (once with status 0). Each line is checked in a child process, so the probe names
// each with what happened, leaves it out of the library's start, and still reports the rest.
#include <regex>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace sluice::test {
namespace {

class ProbeIsolateTest : public ProbeTest {
protected:
    // testsrc around the six misbehaving libraries, lines 3 to 10.
    std::string WriteMisbehavingConfig() {
        return WriteConfig({{"testsrc", TESTSRC_PLUGIN},             // line 3
                            {"crash", CRASH_ON_LOAD_PLUGIN},         // line 4
                            {"crashinit", CRASH_IN_INIT_PLUGIN},     // line 5
                            {"hang", HANG_IN_INIT_PLUGIN},           // line 6
                            {"exitload", EXIT_ON_LOAD_PLUGIN},       // line 7
                            {"exitinit", EXIT_IN_INIT_PLUGIN},       // line 8
                            {"exitzero", EXIT_ZERO_IN_INIT_PLUGIN},  // line 9
                            {"again", TESTSRC_PLUGIN}});             // line 10
    }
};

// Windows' loader catches a fault in a library's constructors and refuses the library, so the
// crash while loading is a loader error there, and only the one in Sluice_Init ends the child.
constexpr bool kLoadCrashIsRefused = SLUICE_TEST_WINDOWS;

TEST_F(ProbeIsolateTest, EachMisbehavingLibraryIsNamedAndTheRestOfTheReportStillComes) {
    const std::string conf = WriteMisbehavingConfig();
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5"});
    ASSERT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << "not every line is served; " << Describe(r);
    struct Case {
        size_t line;
        const char* verdict;  // a regular expression for the list's row
    };
    const Case rows[] = {
        {3, "^testsrc +served +/"},
        // Under AddressSanitizer the crash is its report and an abort.
        {4, kLoadCrashIsRefused ? "^crash +not loaded: the loader refused it +/"
                                : "^crash +crashed: SIG(SEGV|ABRT) \\([^)]*\\) while loading "
                                  "\\(its constructors\\) +/"},
        {5,
         SLUICE_TEST_WINDOWS
             ? "^crashinit +crashed: exception 0xC0000005 \\(access violation\\) in Sluice_Init +/"
             : "^crashinit +crashed: SIG(SEGV|ABRT) \\([^)]*\\) in Sluice_Init +/"},
        {6, "^hang +hung: no end within 5 s, in Sluice_Init +/"},
        {7,
         "^exitload +exited: it ended the process with status 3 while loading \\(its "
         "constructors\\) +/"},
        {8, "^exitinit +exited: it ended the process with status 3 in Sluice_Init +/"},
        // Its status is a clean end's, its report is not whole.
        {9, "^exitzero +exited: it ended the process with status 0 in Sluice_Init +/"},
        {10, "^again +served +/"},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_TRUE(std::regex_search(Row(r.out, row.line), std::regex(PathPattern(row.verdict))))
            << r.out;
    }
    // The library started without them, and served the rest.
    EXPECT_NE(r.out.find("Sluice_Init gave 0"), std::string::npos) << r.out;
    const std::string leftOut = kLoadCrashIsRefused ? "5, 6, 7, 8, 9" : "4, 5, 6, 7, 8, 9";
    EXPECT_NE(r.out.find("without lines " + leftOut +
                         ": checked alone, their libraries crashed, hung or exited"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("plugin name[testsrc], ret[0]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("plugin name[again], ret[0]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("plugin name[crash]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("plugin name[exitzero]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 8 plugin lines served"), std::string::npos) << r.out;

    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5", "--json"});
    EXPECT_EQ(json.exitCode, 1) << Describe(json);
    const std::string leftOutJson = kLoadCrashIsRefused ? "[5,6,7,8,9]" : "[4,5,6,7,8,9]";
    const std::vector<std::string> parts = {
        "\"verdict\":\"crashed\",\"check\":{\"isolated\":true,\"outcome\":"
        "\"crashed\",\"step\":\"Sluice_Init\",\"signal\":",
        "\"verdict\":\"hung\",\"check\":{\"isolated\":true,\"outcome\":\"hung\","
        "\"step\":\"Sluice_Init\",\"signal\":null,\"exit_code\":null,\"time_limit\":5",
        "\"verdict\":\"exited\",\"check\":{\"isolated\":true,\"outcome\":\"exited\","
        "\"step\":\"loading\",\"signal\":null,\"exit_code\":3,",
        "\"verdict\":\"exited\",\"check\":{\"isolated\":true,\"outcome\":\"exited\","
        "\"step\":\"Sluice_Init\",\"signal\":null,\"exit_code\":3,",
        "\"verdict\":\"exited\",\"check\":{\"isolated\":true,\"outcome\":\"exited\","
        "\"step\":\"Sluice_Init\",\"signal\":null,\"exit_code\":0,",
        "\"left_out\":" + leftOutJson};
    for (const std::string& part : parts) {
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    }
}

TEST_F(ProbeIsolateTest, TheDetailOfAMisbehavingNameSaysWhereAndShowsNoEntries) {
    const std::string conf = WriteMisbehavingConfig();
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5", "exitinit"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::string section = Section(r.out, 8);
    EXPECT_NE(section.find("  checked  alone in a child process, started and stopped: exited: it "
                           "ended the process with status 3 in Sluice_Init"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(section.find("entries"), std::string::npos)
        << "what a dying child found is not shown";

    const ToolResult ok = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5", "testsrc"});
    EXPECT_EQ(ok.exitCode, 0) << Describe(ok);
    EXPECT_NE(Section(ok.out, 3).find("checked  alone in a child process, started and stopped: ok"),
              std::string::npos)
        << ok.out;
}

// Without isolation the lines are checked in the probe, as before: fine for libraries that
// behave, and no child is mentioned.
TEST_F(ProbeIsolateTest, NoIsolateChecksInTheProbeItself) {
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--no-isolate", "testsrc"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out.find("checked  "), std::string::npos) << r.out;
    EXPECT_NE(Section(r.out, 3).find("verdict  served"), std::string::npos) << r.out;
    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--no-isolate", "--json"});
    EXPECT_NE(json.out.find("\"check\":{\"isolated\":false,\"outcome\":\"ok\""), std::string::npos)
        << json.out;

    for (const char* bad : {"0", "-1", "soon", "86401"}) {
        SCOPED_TRACE(bad);
        const ToolResult usage = Run({SLUICE_PROBE, "--config", conf, "--time-limit", bad});
        EXPECT_EQ(usage.exitCode, 2) << Describe(usage);
        EXPECT_NE(usage.err.find("--time-limit takes seconds"), std::string::npos) << usage.err;
    }
}

}  // namespace
}  // namespace sluice::test
