// sluice-probe as a user runs it: a config with one line of each kind of fault, and the shipped
// config where everything is served; the list of lines, the detail of a name, --try, and the
// command line.
#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "LogRecords.h"
#include "ProbeTest.h"
#include "TestSystem.h"

namespace sluice::test {
namespace {

TEST_F(ProbeTest, TheShippedConfigIsServedAndTheStartRecordsShowWithVerbose) {
    const ToolResult r = Run({SLUICE_PROBE, "-v"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(std::regex_search(Row(r.out, 3),
                                  std::regex(PathPattern("^testsrc +served +/.*/testsrc.so$"))))
        << r.out;
    EXPECT_NE(r.out.find("Sluice_Init gave 0"), std::string::npos);
    EXPECT_NE(r.out.find("plugin name[testsrc], ret[0]"), std::string::npos) << r.out;
    // Every line of the shipped config: testsrc's, and the av plugin's where it is built.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("([0-9]+) of \\1 plugin lines served")))
        << r.out;

    const ToolResult detail = Run({SLUICE_PROBE, "testsrc", "--verbose"});
    ASSERT_EQ(detail.exitCode, 0) << Describe(detail);
    EXPECT_NE(detail.out.find("verdict  served"), std::string::npos) << detail.out;
    EXPECT_NE(detail.out.find("Sluice_SetVideoEffect: present (optional)"), std::string::npos);
    EXPECT_NE(detail.out.find("plugin name[testsrc], ret[0]"), std::string::npos);
}

// The start is told in a sentence; its records show only when the user asks: -v from
// information up, -vv debug too, a KIVLOG_LEVEL of the user's as it says (and -v then changes
// nothing). JSON keeps every record. The records never reach stderr, where a check's plugin
// loads write theirs.
TEST_F(ProbeTest, TheStartsRecordsShowOnlyWhenAskedFor) {
    const std::string conf =
        WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {"noforce", NO_FORCE_PLUGIN}});
    const std::string warning = "plugin noforce (" NO_FORCE_PLUGIN ") will be refused";
    const std::string info = "plugin name[testsrc], ret[0]";
    const std::string debug = "loaded plugin testsrc from";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    } rows[] = {
        {"default",
         {},
         {},
         "\nlibrary start: it started (Sluice_Init gave 0); -v shows ",
         {},
         {warning, info, debug, "\t"}},
        {"-v", {"-v"}, {}, "; the ", {warning, info}, {debug}},
        {"-vv",
         {"-vv"},
         {},
         "library start: it started (Sluice_Init gave 0)\n",
         {warning, info, debug},
         {}},
        {"KIVLOG_LEVEL=4",
         {},
         {"KIVLOG_LEVEL=4"},
         " below level 4 are not shown\n",
         {warning},
         {info, debug}},
        {"KIVLOG_LEVEL=4, -vv",
         {"-vv"},
         {"KIVLOG_LEVEL=4"},
         " below level 4 are not shown\n",
         {warning},
         {info, debug}},
        {"KIVLOG_FILE",
         {},
         {"KIVLOG_FILE=" + m_folder.PathOf("probe.log")},
         "; -v shows ",
         {},
         {warning, info}},
        {"--json", {"--json"}, {}, "\"records\":[", {warning, info, debug}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {SLUICE_PROBE, "--config", conf};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ToolRun run;
        run.env = row.env;
        const ToolResult r = Run(args, run);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.out.find(row.said), std::string::npos) << r.out;
        for (const std::string& record : row.shown) {
            EXPECT_NE(r.out.find(record), std::string::npos) << record << " in\n" << r.out;
        }
        for (const std::string& record : row.hidden) {
            EXPECT_EQ(r.out.find(record), std::string::npos) << record << " in\n" << r.out;
        }
        EXPECT_EQ(r.err, "");
    }
}

// -q leaves what needs mending: the lines that are not served, a start that failed, and the
// count; with every line served, the count alone.
TEST_F(ProbeTest, QuietLeavesTheLinesThatAreNotServedAndTheCount) {
    const std::string some =
        WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {"missing", "./nothere.so"}}, "some");
    const std::string all = WriteConfig({{"testsrc", TESTSRC_PLUGIN}}, "all");
    const std::string bad =
        WriteFile("bad/Sluice_Plugin.ini", "[Plugins]\ntestsrc = " TESTSRC_PLUGIN "\nbroken\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string pattern;  // the whole report
    } rows[] = {
        {{"-q", "--config", all}, 0, "1 of 1 plugin lines served\n"},
        {{"--quiet", "--config", all, "testsrc"}, 0, "testsrc: 1 of 1 plugin lines served\n"},
        {{"-q", "--config", some},
         1,
         "  line  name     verdict                      library\n"
         "     4  missing  not loaded: missing library +/.*/some/nothere.so\n"
         "\n1 of 2 plugin lines served\n"},
        {{"-q", "--config", some, "missing"},
         1,
         "line 4: missing = ./nothere.so\n(.*\n)*\nmissing: 0 of 1 plugin lines served\n"},
        {{"-q", "--config", bad},
         3,
         "library start: Sluice_Init gave -1, and the library did not start; -v shows .*\n"
         "\n0 of 1 plugin lines served: line 3 is malformed.*\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {SLUICE_PROBE};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.pattern);
        const ToolResult r = Run(args);
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(PathPattern(row.pattern)))) << r.out;
    }
}

TEST_F(ProbeTest, EachBrokenLineGetsItsCause) {
    WriteFile("conf/notes.txt", "not a library\n");
    std::filesystem::create_directories(m_folder / "conf/folder.so");
    std::filesystem::copy_file(TESTSRC_PLUGIN, m_folder / "conf/copy.so");
    WriteConfig({{"testsrc", TESTSRC_PLUGIN},   // line 3
                 {"missing", "./nothere.so"},   // line 4
                 {"text", "./notes.txt"},       // line 5
                 {"folder", "./folder.so"},     // line 6
                 {"noforce", NO_FORCE_PLUGIN},  // line 7
                 {"noinit", NO_INIT_PLUGIN},    // line 8
                 {"testsrc", "./copy.so"},      // line 9
                 {"noforce", "./copy.so"},      // line 10
                 {"rtsp:cam", "./copy.so"},     // line 11
                 {"\v", "./copy.so"}});         // line 12
    struct Case {
        size_t line;
        const char* row;                    // in the list: name, verdict and library
        std::vector<std::string> expected;  // all in that line's section of the name's detail
        const char* verdict;                // JSON
    };
    // The system's own words for a missing file. GetProcAddress finds only a DLL's own exports,
    // so on Windows an entry in a dependency is simply missing.
    const std::string noSuchFile =
        "nothere.so: " +
        SystemErrorText(SLUICE_TEST_WINDOWS ? 2 /* ERROR_FILE_NOT_FOUND */ : ENOENT);
    const std::vector<std::string> noInit =
        SLUICE_TEST_WINDOWS
            ? std::vector<std::string>{"Sluice_Init: MISSING\n",
                                       "refused: missing required Sluice_Init"}
            : std::vector<std::string>{"Sluice_Init: MISSING (only in", "libsluice.so",
                                       "refused: missing required Sluice_Init"};
    const std::string conf = (m_folder / "conf").string();
    const Case rows[] = {
        {3, "^testsrc +served +/.*/testsrc.so$", {"opened   yes", "verdict  served"}, "served"},
        {4,
         "^missing +not loaded: missing library +/.*/conf/nothere.so$",
         {noSuchFile, "not loaded: missing library"},
         "not-loaded"},
        {5,
         "^text +not loaded: not a shared object ",
         {"opened   no:", "not loaded: not a shared object"},
         "not-loaded"},
        {6,
         "^folder +not loaded: not a regular file ",
         {"not loaded: not a regular file"},
         "not-loaded"},
        {7,
         "^noforce +refused: missing required Sluice_ForceIFrame +/",
         {"Sluice_ForceIFrame: MISSING", "Sluice_Init: present",
          "Sluice_PTZControl: not exported (optional)\n",
          "Sluice_GetVideoEffect: not exported (optional)\n",
          "refused: missing required Sluice_ForceIFrame"},
         "refused"},
        {8, "^noinit +refused: missing required Sluice_Init +/", noInit, "refused"},
        {9,
         "^testsrc +shadowed by line 3 of the same name 'testsrc' +/.*/conf/copy.so$",
         {"shadowed by line 3 of the same name 'testsrc'"},
         "shadowed"},
        // The earlier line of the name was refused.
        {10, "^noforce +served +/.*/conf/copy.so$", {"verdict  served"}, "served"},
        {11,
         "^rtsp:cam +unreachable: a URL's protocol ends at ':' +/",
         {"opened   yes", "verdict  unreachable: a URL's protocol ends at ':'"},
         "unreachable"},
        // A name of white space other than blanks is filed, but no URL picks it; an empty one
        // is a malformed line, which the test of those shows.
        {12,
         "^\\\\x0b +unreachable: the name is only white space",
         {"unreachable: the name is only white space"},
         "unreachable"},
    };
    const ToolResult list = Run({SLUICE_PROBE, "--config", conf});
    EXPECT_EQ(list.exitCode, 1) << Describe(list);
    const std::string details = Details(
        conf, {"testsrc", "missing", "text", "folder", "noforce", "noinit", "rtsp:cam", "\v"});
    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    const nlohmann::json report = Json(json);
    for (const Case& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_TRUE(std::regex_search(Row(list.out, row.line), std::regex(PathPattern(row.row))))
            << row.row << " in\n"
            << list.out;
        const std::string section = Section(details, row.line);
        for (const std::string& expected : row.expected) {
            EXPECT_NE(section.find(expected), std::string::npos) << expected << " in" << section;
        }
        nlohmann::json plugin = PluginOnLine(report, row.line);
        ASSERT_FALSE(plugin.is_null()) << json.out;
        EXPECT_EQ(plugin["verdict"], row.verdict) << plugin.dump();
    }
    // The list has one row per line, and no entry points: those are the detail's.
    EXPECT_EQ(list.out.find("Sluice_ForceIFrame: MISSING"), std::string::npos) << list.out;
    // The library's own account of the start agrees: its records, debug ones included.
    const ToolResult records = Run({SLUICE_PROBE, "--config", conf, "-vv"});
    EXPECT_EQ(records.exitCode, 1) << Describe(records);
    EXPECT_EQ(records.out.substr(0, records.out.find("\nlibrary start")),
              list.out.substr(0, list.out.find("\nlibrary start")))
        << "the same lines above the start";
    EXPECT_NE(records.out.find("plugin name[testsrc], ret[0]"), std::string::npos) << records.out;
    const size_t refused = records.out.find("plugin name[noforce], ret[-1]");
    EXPECT_NE(refused, std::string::npos);
    EXPECT_NE(records.out.find("plugin name[noforce], ret[0]", refused), std::string::npos);
    EXPECT_NE(records.out.find("plugin name[noinit], ret[-1]"), std::string::npos);
    // The plugin manager says why the two are refused, and its record of the load agrees.
    EXPECT_NE(records.out.find("plugin noforce (" NO_FORCE_PLUGIN
                               ") will be refused: it does not define the required entry point "
                               "Sluice_ForceIFrame"),
              std::string::npos)
        << records.out;
    EXPECT_NE(records.out.find("loaded plugin noforce from " NO_FORCE_PLUGIN
                               ", to be refused by Sluice as warned\n"),
              std::string::npos)
        << records.out;
    EXPECT_NE(records.out.find("loaded plugin testsrc from " TESTSRC_PLUGIN "\n"),
              std::string::npos)
        << records.out;
    EXPECT_EQ(details.find("(optional): MISSING"), std::string::npos) << details;
    EXPECT_NE(list.out.find("2 of 10 plugin lines served"), std::string::npos);
    EXPECT_EQ(Json(json)["all_served"], false) << json.out;
}

// The detail of a name: exit 0 when a line of it is served, though a later one is shadowed;
// a name the config does not list is named with the ones it does.
TEST_F(ProbeTest, TheDetailOfANameShowsItsLinesAndItsOwnVerdict) {
    std::filesystem::create_directories(m_folder / "conf");
    std::filesystem::copy_file(TESTSRC_PLUGIN, m_folder / "conf/copy.so");
    const std::string conf = (m_folder / "conf").string();
    WriteConfig(
        {{"testsrc", TESTSRC_PLUGIN}, {"testsrc", "./copy.so"}, {"noforce", NO_FORCE_PLUGIN}});
    const ToolResult served = Run({SLUICE_PROBE, "--config", conf, "testsrc"});
    EXPECT_EQ(served.exitCode, 0) << Describe(served);
    EXPECT_NE(Section(served.out, 3).find("verdict  served"), std::string::npos) << served.out;
    EXPECT_NE(Section(served.out, 4).find("shadowed by line 3"), std::string::npos);
    EXPECT_EQ(Section(served.out, 5), "") << "another name's line";
    EXPECT_NE(served.out.find("testsrc: 1 of 2 plugin lines served"), std::string::npos);

    const ToolResult refused = Run({SLUICE_PROBE, "--config", conf, "noforce", "--json"});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    const nlohmann::json detail = Json(refused);
    EXPECT_EQ(detail.value("name", ""), "noforce") << refused.out;
    EXPECT_FALSE(PluginOnLine(detail, 5).is_null()) << refused.out;
    EXPECT_TRUE(PluginOnLine(detail, 3).is_null()) << "only the name's lines";

    const ToolResult unknown = Run({SLUICE_PROBE, "--config", conf, "rtsp"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("names 'rtsp'; its names: testsrc, noforce"), std::string::npos)
        << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

// --try creates a stream of each served name: a plugin that refuses every stream is served by
// the library, and only this names it.
TEST_F(ProbeTest, TryNamesAPluginThatGivesNoStream) {
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN},
                                          {"nostream", NO_STREAMS_PLUGIN},
                                          {"noforce", NO_FORCE_PLUGIN}});
    const ToolResult plain = Run({SLUICE_PROBE, "--config", conf});
    EXPECT_NE(Row(plain.out, 4).find("served"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("no stream"), std::string::npos) << "not tried without --try";

    const ToolResult tried = Run({SLUICE_PROBE, "--config", conf, "--try", "-v"});
    EXPECT_EQ(tried.exitCode, 1) << Describe(tried);
    EXPECT_NE(tried.out.find("  testsrc: created, started, stopped and destroyed\n"),
              std::string::npos)
        << tried.out;
    EXPECT_NE(tried.out.find("  nostream: none: the plugin's Sluice_CreateInstance gave 0"),
              std::string::npos)
        << tried.out;
    EXPECT_EQ(tried.out.find("noforce: "), std::string::npos) << "a refused name is not tried";
    EXPECT_NE(tried.out.find("no stream from nostream"), std::string::npos);
    // The library's own error record of the refused stream is among the records.
    EXPECT_NE(tried.out.find("StreamError"), std::string::npos) << tried.out;

    const ToolResult one = Run({SLUICE_PROBE, "--config", conf, "--try", "-j", "testsrc"});
    EXPECT_EQ(one.exitCode, 0) << Describe(one);
    EXPECT_EQ(PluginOnLine(Json(one), 3)["stream"], "created") << one.out;
    const ToolResult none = Run({SLUICE_PROBE, "--config", conf, "--try", "nostream"});
    EXPECT_EQ(none.exitCode, 1) << Describe(none);
    EXPECT_NE(Section(none.out, 4).find("stream   none: "), std::string::npos) << none.out;
}

TEST_F(ProbeTest, AMalformedOrMissingConfigIsNamedWithExitCodeThree) {
    WriteFile("bad/Sluice_Plugin.ini", "[Plugins]\ntestsrc = " TESTSRC_PLUGIN "\nbroken line\n");
    ToolResult r = Run({SLUICE_PROBE, "--config", (m_folder / "bad").string()});
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    EXPECT_NE(r.out.find("line 3 is malformed (no '=' between name and path)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Sluice_Init gave -1"), std::string::npos) << r.out;

    r = Run({SLUICE_PROBE, "--config", (m_folder / "nothere").string()});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;

    r = Run({SLUICE_PROBE, "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
}

// The manager loads nothing from a malformed file, but the lines above the bad one are still
// checked, so the report shows what the file was meant to load; lines below it are listed as not
// reached. The probe's start is the library's: it fails as sluice-cat's does, also where a line
// above the bad one was left out of the start for crashing (the start once went without it, from
// a config of the probe's own that held no malformed line, and succeeded).
TEST_F(ProbeTest, AMalformedLineFailsTheStartAsTheLibrarysAndTheLinesBelowAreNotReached) {
    const struct {
        const char* bad;
        const char* reason;
    } cases[] = {
        {"= ./blank.so", "empty plugin name"},
        {"broken line", "no '=' between name and path"},
        {"nopath =", "empty library path"},
        {"[Plugins", "section header without closing ']'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        WriteFile("bad/Sluice_Plugin.ini",
                  std::string("[Plugins]\ntestsrc = ") + TESTSRC_PLUGIN +
                      "\nmissing = ./nothere.so\ncrash = " + CRASH_IN_INIT_PLUGIN + "\n" + c.bad +
                      "\nlater = x.so\n; a comment\nlast = y.so\n");
        const std::string config = (m_folder / "bad").string();
        const ToolResult text = Run({SLUICE_PROBE, "--config", config});
        EXPECT_EQ(text.exitCode, 3) << Describe(text);
        EXPECT_NE(text.out.find("line 5 is malformed (" + std::string(c.reason) + ")"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(Row(text.out, 2).find("served"), std::string::npos) << text.out;
        EXPECT_NE(Row(text.out, 3).find("not loaded: missing library"), std::string::npos);
        EXPECT_NE(Row(text.out, 4).find("crashed: "), std::string::npos);
        for (const size_t below : {6, 8}) {
            EXPECT_NE(Row(text.out, below).find("not reached: below malformed line 5"),
                      std::string::npos)
                << text.out;
        }
        EXPECT_EQ(Row(text.out, 7), "") << "a comment is no line of the table";
        EXPECT_NE(text.out.find("library start: Sluice_Init gave -1"), std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.find("without line"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("loaded plugin"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("0 of 5 plugin lines served: line 5 is malformed"),
                  std::string::npos)
            << text.out;

        const std::string details = Details(config, {"testsrc", "missing", "later"});
        EXPECT_NE(Section(details, 2).find("opened   yes"), std::string::npos) << details;
        EXPECT_NE(Section(details, 3).find("not loaded: missing library"), std::string::npos);
        EXPECT_NE(Section(details, 6).find("verdict  not reached: below malformed line 5"),
                  std::string::npos)
            << details;
        EXPECT_EQ(Section(details, 6).find("opened"), std::string::npos) << "never opened";

        const ToolResult json = Run({SLUICE_PROBE, "--config", config, "--json"});
        EXPECT_EQ(json.exitCode, 3) << Describe(json);
        nlohmann::json report = Json(json);
        EXPECT_EQ(report["config_error"]["line"], 5) << json.out;
        EXPECT_EQ(PluginOnLine(report, 3)["name"], "missing") << json.out;
        nlohmann::json later = PluginOnLine(report, 6);
        EXPECT_EQ(later["name"], "later") << json.out;
        // Below the malformed line nothing was tried: each thing it would tell is null.
        for (const char* untried : {"opened", "cause", "error", "entries"}) {
            EXPECT_TRUE(later.contains(untried) && later[untried].is_null()) << untried;
        }
        EXPECT_EQ(later["missing_required"], nlohmann::json::array());
        EXPECT_EQ(later["verdict"], "not-reached");
        EXPECT_EQ(report["left_out"], nlohmann::json::array()) << json.out;
        EXPECT_EQ(report["library_start"]["result"], -1) << json.out;

        // The library's own start: sluice-cat, on the same file, cannot start it either.
        const ToolResult cat =
            Run({SLUICE_CAT, "--config", config, "--null", "--frames", "1", "testsrc:x"});
        EXPECT_EQ(cat.exitCode, 3) << Describe(cat);
    }
}

// A name on two lines, from two libraries or one, whose plugin holds a thread from its start to
// its stop: the second line is shadowed, and the probe, which starts and stops the library, ends
// on its own each time, however the threads are scheduled.
TEST_F(ProbeTest, ASecondLineOfANameIsShadowedAndItsPluginStoppedBeforeTheProbeEnds) {
    const std::pair<const char*, PluginLines> configs[] = {
        {"two", {{"dup", THREAD_FIRST}, {"dup", THREAD_SECOND}}},
        {"one", {{"dup", THREAD_FIRST}, {"dup", THREAD_FIRST}}},
    };
    for (const auto& [folder, lines] : configs) {
        SCOPED_TRACE(folder);
        const std::string config = WriteConfig(lines, folder);
        for (int run = 0; run < 5; ++run) {
            const ToolResult r = Run({SLUICE_PROBE, "--config", config, "dup", "-v"});
            ASSERT_EQ(r.signal, 0) << Describe(r);
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            EXPECT_NE(Section(r.out, 3).find("verdict  served"), std::string::npos) << r.out;
            EXPECT_NE(Section(r.out, 4).find("shadowed by line 3 of the same name 'dup'"),
                      std::string::npos)
                << r.out;
            const size_t first = r.out.find("plugin name[dup], ret[0]");
            ASSERT_NE(first, std::string::npos) << r.out;
            EXPECT_NE(r.out.find("plugin name[dup], ret[0]", first + 1), std::string::npos);
        }
        const ToolResult list = Run({SLUICE_PROBE, "--config", config});
        EXPECT_EQ(list.exitCode, 1) << "a shadowed line is not served: " << Describe(list);
    }
}

// getopt_long's forms, each with the same meaning; and what is not a command line.
TEST_F(ProbeTest, OptionsTakeEveryUsualForm) {
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    const std::string folder = (m_folder / "conf").string();
    const std::vector<std::vector<std::string>> same = {
        {SLUICE_PROBE, "--config", folder, "--json", "testsrc"},
        {SLUICE_PROBE, "--config=" + folder, "-j", "testsrc"},
        {SLUICE_PROBE, "-c", conf, "testsrc", "--json"},
        {SLUICE_PROBE, "-jc" + folder, "testsrc"},
        {SLUICE_PROBE, "-jc", folder, "--", "testsrc"},
    };
    for (const auto& args : same) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        const ToolResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        const std::string shown =
            std::filesystem::path(conf).lexically_normal().make_preferred().string();
        EXPECT_EQ(Json(r)["config"], shown) << r.out.substr(0, 200);
    }
    const struct {
        std::vector<std::string> args;
        const char* error;
    } wrong[] = {
        {{SLUICE_PROBE, "--config="}, "--config needs a file or folder, not an empty value"},
        {{SLUICE_PROBE, "--config"}, "--config needs a value"},
        {{SLUICE_PROBE, "-c"}, "-c needs a value"},
        {{SLUICE_PROBE, "-jx"}, "unknown option -x"},
        // ffmpeg's -t is a duration: --try has no short name to be taken for one.
        {{SLUICE_PROBE, "-t"}, "unknown option -t"},
        {{SLUICE_PROBE, "-jt"}, "unknown option -t"},
        {{SLUICE_PROBE, "--bogus"}, "unknown option --bogus"},
        {{SLUICE_PROBE, "--config", folder, "one", "two"}, "one NAME at most; 'two' is one more"},
    };
    for (const auto& row : wrong) {
        SCOPED_TRACE(row.error);
        const ToolResult r = Run(row.args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err,
                  std::string("sluice-probe: ") + row.error + "\nTry 'sluice-probe --help'.\n");
        EXPECT_EQ(r.out, "");
    }
}

// What --help lists is what the tool takes: each option, with a value where the help shows one.
TEST_F(ProbeTest, EveryOptionTheHelpListsIsTaken) {
    const ToolResult help = Run({SLUICE_PROBE, "--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    const std::regex option("\n +(-[a-zA-Z]), (--[a-z-]+)(=[A-Z]+)?|\n +(--[a-z-]+)(=[A-Z]+)?");
    size_t seen = 0;  // long options; one on each option line of the help
    size_t optionLines = 0;
    for (const std::string& line : SplitLines(help.out)) {
        optionLines += std::regex_search(line, std::regex("^ +-")) ? 1 : 0;
    }
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it) {
        const std::smatch& m = *it;
        const bool takesValue = m[3].matched || m[5].matched;
        std::vector<std::string> spellings;
        if (m[1].matched) {
            spellings = {m[1].str(), m[2].str()};
        } else {
            spellings = {m[4].str()};
        }
        ++seen;
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling);
            std::vector<std::string> args = {SLUICE_PROBE, "--config", conf, spelling};
            if (takesValue) {
                // A value of the kind the help names: seconds for S, the config for a file.
                const std::string kind = m[3].matched ? m[3].str() : m[5].str();
                args.push_back(kind == "=S" ? "5" : conf);
            }
            const ToolResult r = Run(args);
            EXPECT_NE(r.exitCode, 2) << Describe(r);
            EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(seen, optionLines) << "an option line the pattern missed:\n" << help.out;
}

TEST_F(ProbeTest, NamesListsEachNameOnceForScriptsAndCompletion) {
    const std::string conf =
        WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {"rtsp", "./none.so"}, {"testsrc", "./none.so"}});
    const ToolResult r = Run({SLUICE_PROBE, "--names", "--config", conf});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "testsrc\nrtsp\n");
    EXPECT_EQ(r.err, "");
}

// A name is no URL, but one typed or listed by mistake may hold a login: the probe shows its
// password nowhere, in the list, the detail, JSON, --names, the start's records or a message.
TEST_F(ProbeTest, APasswordInANameNeverShows) {
    const std::string listed = "rtsp://admin:Zq?Xj@cam/1";
    const std::string conf = WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {listed, TESTSRC_PLUGIN}});
    const struct {
        std::vector<std::string> args;
        const char* shown;  // where the name is shown: "" for a message that names none; with
                            // --json, the name of the config's second line
    } rows[] = {
        {{}, "rtsp://admin:***@cam/1  unreachable"},
        {{"-vv"}, "rtsp://admin:***@cam/1  unreachable"},
        {{"--json"}, "rtsp://admin:***@cam/1"},
        {{"--names"}, "\nrtsp://admin:***@cam/1\n"},
        {{listed}, ": rtsp://admin:***@cam/1 = "},
        {{"--json", listed}, "rtsp://admin:***@cam/1"},
        {{"rtsp://admin:Zq#Xj@other/1"}, ""},
        {{"testsrc", "rtsp://admin:Zq#Xj@other/1"}, ""},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {SLUICE_PROBE, "--config", conf};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(args.back());
        const ToolResult r = Run(args);
        for (const char* part : {"Zq", "Xj"}) {
            EXPECT_EQ((r.out + r.err).find(part), std::string::npos) << Describe(r);
        }
        if (!row.args.empty() && row.args.front() == "--json") {
            EXPECT_EQ(PluginOnLine(Json(r), 4)["name"], row.shown) << Describe(r);
            continue;
        }
        const std::string shown = *row.shown != '\0' ? row.shown : "admin:***@other/1";
        EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << Describe(r);
    }
}

TEST_F(ProbeTest, VersionGivesTheToolsAndTheLibrarysVersion) {
    const ToolResult r = Run({SLUICE_PROBE, "--version"});
    EXPECT_EQ(r.exitCode, 0);
    // The library's file: libsluice.so.X.Y.Z by its name; sluice.dll by its version resource.
    const std::string file =
        SLUICE_TEST_WINDOWS ? ".*sluice\\.dll" : "/[^\n]*/libsluice\\.so\\.[0-9.]+";
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("sluice-probe [0-9]+\\.[0-9]+\\.[0-9]+\nruns with libsluice "
                          "[0-9]+\\.[0-9]+\\.[0-9]+ \\(" +
                          file + "\\)\n")))
        << r.out;
    EXPECT_EQ(Run({SLUICE_PROBE, "-V"}).out, r.out);
}

}  // namespace
}  // namespace sluice::test
