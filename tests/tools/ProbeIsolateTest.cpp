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
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5", "-v"});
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
                         ": checked alone, their libraries crashed, hung, exited or left a process "
                         "running"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("plugin name[testsrc], ret[0]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("plugin name[again], ret[0]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("plugin name[crash]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("plugin name[exitzero]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 8 plugin lines served"), std::string::npos) << r.out;

    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5", "--json"});
    EXPECT_EQ(json.exitCode, 1) << Describe(json);
    nlohmann::json report = Json(json);
    const struct {
        int line;
        std::string outcome;  // the verdict, and the check's outcome
        const char* step;
        nlohmann::json exitCode;  // null where the process did not exit
    } checks[] = {
        {5, "crashed", "Sluice_Init", nullptr},
        {6, "hung", "Sluice_Init", nullptr},
        {7, "exited", "loading", 3},
        {8, "exited", "Sluice_Init", 3},
        {9, "exited", "Sluice_Init", 0},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.line);
        nlohmann::json plugin = PluginOnLine(report, c.line);
        EXPECT_EQ(plugin["verdict"], c.outcome) << plugin.dump();
        nlohmann::json& check = plugin["check"];
        EXPECT_EQ(check["isolated"], true);
        EXPECT_EQ(check["started"], false);
        EXPECT_EQ(check["outcome"], c.outcome);
        EXPECT_EQ(check["step"], c.step);
        EXPECT_EQ(check["signal"].is_number(), c.outcome == "crashed") << check.dump();
        EXPECT_EQ(check["exit_code"], c.exitCode);
        if (c.outcome == "hung") {
            EXPECT_EQ(check["time_limit"], 5);
        }
    }
    const nlohmann::json leftOutLines = kLoadCrashIsRefused
                                            ? nlohmann::json::parse("[5, 6, 7, 8, 9]")
                                            : nlohmann::json::parse("[4, 5, 6, 7, 8, 9]");
    EXPECT_EQ(report["left_out"], leftOutLines) << json.out;
}

TEST_F(ProbeIsolateTest, TheDetailOfAMisbehavingNameSaysWhereAndShowsNoEntries) {
    const std::string conf = WriteMisbehavingConfig();
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "5", "exitinit"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::string section = Section(r.out, 8);
    EXPECT_NE(section.find("  checked  alone in a child process: exited: it "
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

// The child starts a plugin only where the library would: one of another plugin ABI is skipped
// by the plugin manager, and one that lacks a required entry is refused by the library, neither
// ever started. Both of these crash in Sluice_Init, and neither is named for it.
TEST_F(ProbeIsolateTest, APluginTheLibraryNeverStartsIsNotStartedInTheChild) {
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN},
                                          {"otherabi", OTHER_ABI_CRASH_IN_INIT_PLUGIN},
                                          {"refused", REFUSED_CRASH_IN_INIT_PLUGIN}});
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf});
    ASSERT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const struct {
        const char* name;
        size_t line;
        const char* verdict;
        const char* checked;
    } cases[] = {
        {"testsrc", 3, "served", "started and stopped: ok"},
        {"otherabi", 4, "skipped: built for plugin ABI ",
         "not started (the plugin manager skips a plugin of another ABI): ok"},
        {"refused", 5, "refused: missing required Sluice_ForceIFrame",
         "not started (the library refuses a plugin that lacks a required entry): ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Row(r.out, c.line).rfind(std::string(c.name) + " ", 0), 0u) << r.out;
        EXPECT_NE(Row(r.out, c.line).find(c.verdict), std::string::npos) << r.out;
        const ToolResult detail = Run({SLUICE_PROBE, "--config", conf, c.name});
        EXPECT_NE(Section(detail.out, c.line)
                      .find("  checked  alone in a child process, " + std::string(c.checked)),
                  std::string::npos)
            << detail.out;
    }
    EXPECT_EQ(r.out.find("crashed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("without line"), std::string::npos) << r.out;
    const nlohmann::json report = Json(Run({SLUICE_PROBE, "--config", conf, "--json"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json check = PluginOnLine(report, static_cast<int>(c.line))["check"];
        EXPECT_EQ(check["isolated"], true);
        EXPECT_EQ(check["started"], c.line == 3) << "only testsrc is started";
        EXPECT_EQ(check["outcome"], "ok");
    }
}

// A Sluice_Init that starts a process holding every file the check had open, the pipe to the
// probe too: the check is judged by the child's end, not the pipe's, so it is no hang; the
// process is named, and killed with the check's process group (job, on Windows) instead of
// running on with parent 1.
TEST_F(ProbeIsolateTest, AProcessThePluginLeavesRunningIsNamedAndKilled) {
    const std::string conf =
        WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {"forker", SPAWN_IN_INIT_PLUGIN}});
    const std::string pidFile = (m_folder / "spawned.pid").string();
    ToolRun run;
    run.env = {"SLUICE_TEST_SPAWN_FILE=" + pidFile};
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "30"}, run);
    ASSERT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_TRUE(std::regex_search(
        Row(r.out, 4),
        std::regex(PathPattern("^forker +left a process running: it started one in "
                               "Sluice_Init that outlived the check, and was killed with it +/"))))
        << r.out;
    EXPECT_EQ(r.out.find("hung:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("without line 4: checked alone"), std::string::npos) << r.out;
    const std::string pid = m_folder.Read("spawned.pid");
    ASSERT_FALSE(pid.empty()) << "the plugin's process wrote no ID";
    EXPECT_FALSE(ProcessRuns(std::stol(pid))) << "process " << pid << " still runs";

    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--json"}, run);
    nlohmann::json forker = PluginOnLine(Json(json), 4);
    EXPECT_EQ(forker["verdict"], "left-process") << json.out;
    EXPECT_EQ(forker["check"], nlohmann::json::parse(R"({"isolated": true, "started": false,
        "outcome": "left-process", "step": "Sluice_Init", "signal": null, "exit_code": null,
        "time_limit": null})"))
        << json.out;
    EXPECT_FALSE(ProcessRuns(std::stol(m_folder.Read("spawned.pid"))));
}

// The plugin manager calls SluicePlugin_Describe at every start, for the ABI stamp: a crash or a
// hang there is the plugin's, named with that step, and the line is left out of the start.
TEST_F(ProbeIsolateTest, ACrashOrHangInDescribeIsNamedWithThatStep) {
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN},
                                          {"crashdescribe", CRASH_IN_DESCRIBE_PLUGIN},
                                          {"hangdescribe", HANG_IN_DESCRIBE_PLUGIN}});
    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "3"});
    ASSERT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const struct {
        size_t line;
        const char* verdict;
    } rows[] = {
        {4, SLUICE_TEST_WINDOWS ? "^crashdescribe +crashed: exception 0xC0000005 \\(access "
                                  "violation\\) in SluicePlugin_Describe +/"
                                : "^crashdescribe +crashed: SIG(SEGV|ABRT) \\([^)]*\\) in "
                                  "SluicePlugin_Describe +/"},
        {5, "^hangdescribe +hung: no end within 3 s, in SluicePlugin_Describe +/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_TRUE(std::regex_search(Row(r.out, row.line), std::regex(PathPattern(row.verdict))))
            << r.out;
    }
    EXPECT_EQ(r.out.find("while loading"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("without lines 4, 5: checked alone"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Sluice_Init gave 0"), std::string::npos) << r.out;

    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--time-limit", "3", "--json"});
    const nlohmann::json report = Json(json);
    for (const auto& [line, outcome] : {std::pair{4, "crashed"}, std::pair{5, "hung"}}) {
        nlohmann::json check = PluginOnLine(report, line)["check"];
        EXPECT_EQ(check["outcome"], outcome) << json.out;
        EXPECT_EQ(check["step"], "SluicePlugin_Describe") << json.out;
    }
}

// A description table that is wrong past the ABI stamp, which the plugin manager never reads,
// is the description's fault, named, and the plugin is served: a count far past its one row is
// not followed, and a key at an address no process has is not read, in a child or in the probe.
TEST_F(ProbeIsolateTest, AWrongDescriptionTableIsNamedAndReadNoFurther) {
    const std::string conf =
        WriteConfig({{"wild", WILD_COUNT_PLUGIN}, {"key", UNREADABLE_KEY_PLUGIN}});
    const struct {
        const char* name;
        size_t line;
        const char* fault;
    } cases[] = {
        {"wild", 3,
         "it counts 4294967295 options, more than the 1024 a description may hold: none is read"},
        {"key", 4, "option 1's key is at an address that cannot be read"},
    };
    for (const char* way : {"--isolate", "--no-isolate"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way) + " " + c.name);
            const ToolResult r = Run({SLUICE_PROBE, "--config", conf, way, c.name});
            ASSERT_EQ(r.signal, 0) << Describe(r);
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            const std::string section = Section(r.out, c.line);
            EXPECT_NE(section.find("  plugin   badtable 1.0.0: a wrong description table\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(section.find("  fault    " + std::string(c.fault)), std::string::npos)
                << r.out;
            EXPECT_NE(section.find("verdict  served"), std::string::npos) << r.out;
            const ToolResult json = Run({SLUICE_PROBE, "--config", conf, way, "--json", c.name});
            ASSERT_EQ(json.signal, 0) << Describe(json);
            EXPECT_EQ(PluginOnLine(Json(json), static_cast<int>(c.line))["description"]["fault"],
                      c.fault)
                << json.out;
        }
    }
}

// --try starts and stops a stream alone in a child too, as sluice-cat would: a plugin whose
// StartStream crashes, or whose StopStream hangs, is named there instead of "each served name
// gave a stream". It is still in the library's start, which calls no stream entry, but its
// stream is not made again in the probe. Without --try no stream is started, and it is served.
TEST_F(ProbeIsolateTest, TryStartsAndStopsAStreamAloneAndNamesWhatItDid) {
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN},
                                          {"crashstart", CRASH_IN_START_PLUGIN},
                                          {"hangstop", HANG_IN_STOP_PLUGIN}});
    const ToolResult plain = Run({SLUICE_PROBE, "--config", conf});
    EXPECT_EQ(plain.exitCode, 0) << Describe(plain);

    const ToolResult r = Run({SLUICE_PROBE, "--config", conf, "--try", "--time-limit", "3", "-v"});
    ASSERT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const struct {
        size_t line;
        const char* row;     // the list's row
        const char* stream;  // its line in the streams
    } cases[] = {
        {3, "^testsrc +served +/", "  testsrc: created, started, stopped and destroyed\n"},
        {4,
         SLUICE_TEST_WINDOWS
             ? "^crashstart +crashed: exception 0xC0000005 \\(access violation\\) in "
               "Sluice_StartStream +/"
             : "^crashstart +crashed: SIG(SEGV|ABRT) \\([^)]*\\) in Sluice_StartStream +/",
         "  crashstart: none: tried alone in a child process, it crashed: "},
        {5, "^hangstop +hung: no end within 3 s, in Sluice_StopStream +/",
         "  hangstop: none: tried alone in a child process, it hung: no end within 3 s, in "
         "Sluice_StopStream\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(std::regex_search(Row(r.out, c.line), std::regex(PathPattern(c.row)))) << r.out;
        EXPECT_NE(r.out.find(c.stream), std::string::npos) << c.stream << " in\n" << r.out;
    }
    EXPECT_EQ(r.out.find("without line"), std::string::npos) << r.out;
    for (const char* name : {"testsrc", "crashstart", "hangstop"}) {
        EXPECT_NE(r.out.find("plugin name[" + std::string(name) + "], ret[0]"), std::string::npos)
            << r.out;
    }
    EXPECT_NE(r.out.find("1 of 3 plugin lines served; no stream from crashstart, hangstop"),
              std::string::npos)
        << r.out;

    const ToolResult json =
        Run({SLUICE_PROBE, "--config", conf, "--try", "--time-limit", "3", "--json"});
    nlohmann::json report = Json(json);
    const struct {
        int line;
        const char* stream;
        nlohmann::json start;  // the stream's start, null where it was not started
    } streams[] = {
        {3, "created", {{"result", 0}, {"refusal", nullptr}}},
        {4, "crashed", nullptr},
        {5, "hung", nullptr},
    };
    for (const auto& s : streams) {
        SCOPED_TRACE(s.line);
        nlohmann::json plugin = PluginOnLine(report, s.line);
        EXPECT_EQ(plugin["stream"], s.stream) << json.out;
        EXPECT_EQ(plugin["stream_start"], s.start) << json.out;
    }
    EXPECT_EQ(report["left_out"], nlohmann::json::array()) << json.out;
    const ToolResult one = Run({SLUICE_PROBE, "--config", conf, "--try", "crashstart"});
    EXPECT_EQ(one.exitCode, 1) << Describe(one);
    EXPECT_NE(
        Section(one.out, 4).find("  stream   none: tried alone in a child process, it crashed"),
        std::string::npos)
        << one.out;
}

// A plugin that prints on stdout, in Sluice_Init or in SluicePlugin_Describe (which the plugin
// manager calls at every start), runs in the probe at its start, and with --no-isolate at its
// check too: what it prints goes to stderr, and stdout holds the report alone, a --json that a
// script reads whole.
TEST_F(ProbeIsolateTest, WhatAPluginPrintsOnStdoutNeverReachesTheReport) {
    const std::string conf = WriteConfig(
        {{"printinit", PRINT_IN_INIT_PLUGIN}, {"printdescribe", PRINT_IN_DESCRIBE_PLUGIN}});
    for (const char* way : {"--isolate", "--no-isolate"}) {
        for (const bool json : {true, false}) {
            std::vector<std::string> args = {SLUICE_PROBE, "--config", conf, way};
            if (json) {
                args.push_back("--json");
            }
            SCOPED_TRACE(std::string(way) + (json ? " --json" : ""));
            const ToolResult r = Run(args);
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            EXPECT_EQ(r.out.find("plugin output"), std::string::npos) << r.out;
            if (json) {
                EXPECT_TRUE(Json(r).contains("config")) << r.out;
                EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line, the object";
            } else {
                EXPECT_EQ(r.out.rfind("config ", 0), 0u) << r.out;
            }
            for (const char* line : {"plugin output on stdout, flushed\n",
                                     "plugin output on stdout, left in the buffer\n"}) {
                EXPECT_NE(r.err.find(line), std::string::npos) << line << " in\n" << r.err;
            }
        }
    }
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
    nlohmann::json check = PluginOnLine(Json(json), 3)["check"];
    EXPECT_EQ(check["isolated"], false) << json.out;
    EXPECT_EQ(check["started"], false);
    EXPECT_EQ(check["outcome"], "ok");

    for (const char* bad : {"0", "-1", "soon", "86401"}) {
        SCOPED_TRACE(bad);
        const ToolResult usage = Run({SLUICE_PROBE, "--config", conf, "--time-limit", bad});
        EXPECT_EQ(usage.exitCode, 2) << Describe(usage);
        EXPECT_NE(usage.err.find("--time-limit takes seconds"), std::string::npos) << usage.err;
    }
}

}  // namespace
}  // namespace sluice::test
