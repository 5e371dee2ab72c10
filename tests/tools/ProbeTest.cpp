// sluice-probe as a user runs it: a config with one line of each kind of fault, and the shipped
// config where everything is served.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

#include "TestSystem.h"
#include "ToolTest.h"

namespace sluice::test {
namespace {

class ProbeTest : public ToolTest {
protected:
    // The text report's section for config line `line`: from "line N:" to the next blank line.
    static std::string Section(const std::string& report, size_t line) {
        const std::string head = "\nline " + std::to_string(line) + ":";
        const size_t start = report.find(head);
        if (start == std::string::npos)
            return "";
        const size_t end = report.find("\n\n", start + 1);
        return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
};

TEST_F(ProbeTest, TheShippedConfigIsServedAndTheStartRecordsAreShown) {
    const ToolResult r = Run({SLUICE_PROBE});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("verdict  served"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Sluice_SetVideoEffect (optional): present"), std::string::npos);
    EXPECT_NE(r.out.find("Sluice_Init gave 0"), std::string::npos);
    EXPECT_NE(r.out.find("plugin name[testsrc], ret[0]"), std::string::npos) << r.out;
    // Every line of the shipped config: testsrc's, and the av plugin's where it is built.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("([0-9]+) of \\1 plugin lines served")))
        << r.out;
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
                 {"noforce", "./copy.so"}});    // line 10
    struct Row {
        size_t line;
        std::vector<std::string> expected;  // all in that line's section
        const char* verdict;                // JSON
    };
    // The system's own words for a missing file. GetProcAddress finds only a DLL's own exports,
    // so on Windows an entry in a dependency is simply missing.
    const std::string noSuchFile =
        "nothere.so: " +
        SystemErrorText(SLUICE_TEST_WINDOWS ? 2 /* ERROR_FILE_NOT_FOUND */ : ENOENT);
    const std::vector<std::string> noInit =
        SLUICE_TEST_WINDOWS
            ? std::vector<std::string>{"Sluice_Init: MISSING\r\n",  // a text-mode stdout
                                       "refused: missing required Sluice_Init"}
            : std::vector<std::string>{"Sluice_Init: MISSING (only in", "libsluice.so",
                                       "refused: missing required Sluice_Init"};
    const Row rows[] = {
        {3, {"opened   yes", "verdict  served"}, "served"},
        {4, {noSuchFile, "not loaded: missing library"}, "not-loaded"},
        {5, {"opened   no:", "not loaded: not a shared object"}, "not-loaded"},
        {6, {"not loaded: not a regular file"}, "not-loaded"},
        {7,
         {"Sluice_ForceIFrame: MISSING", "Sluice_Init: present",
          "refused: missing required Sluice_ForceIFrame"},
         "refused"},
        {8, noInit, "refused"},
        {9, {"shadowed by line 3 of the same name 'testsrc'"}, "shadowed"},
        {10, {"verdict  served"}, "served"},  // the earlier line of the name was refused
    };
    const std::string config = (m_folder / "conf").string();
    const ToolResult text = Run({SLUICE_PROBE, "--config", config});
    EXPECT_EQ(text.exitCode, 1) << Describe(text);
    const ToolResult json = Run({SLUICE_PROBE, "--config", config, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string section = Section(text.out, row.line);
        for (const std::string& expected : row.expected) {
            EXPECT_NE(section.find(expected), std::string::npos) << expected << " in" << section;
        }
        const std::string key = "\"line\":" + std::to_string(row.line) + ",";
        const size_t at = json.out.find(key);
        ASSERT_NE(at, std::string::npos) << json.out;
        const size_t verdict = json.out.find("\"verdict\":", at);
        EXPECT_EQ(json.out.compare(verdict, 11 + std::strlen(row.verdict) + 1,
                                   "\"verdict\":\"" + std::string(row.verdict) + "\""),
                  0)
            << json.out.substr(at, 600);
    }
    // The library's own account of the start agrees.
    EXPECT_NE(text.out.find("plugin name[testsrc], ret[0]"), std::string::npos) << text.out;
    const size_t refused = text.out.find("plugin name[noforce], ret[-1]");
    EXPECT_NE(refused, std::string::npos);
    EXPECT_NE(text.out.find("plugin name[noforce], ret[0]", refused), std::string::npos);
    EXPECT_NE(text.out.find("plugin name[noinit], ret[-1]"), std::string::npos);
    EXPECT_NE(text.out.find("2 of 8 plugin lines served"), std::string::npos);
    EXPECT_NE(json.out.find("\"all_served\":false"), std::string::npos);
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
// checked, so the report shows what the file was meant to load; lines below it are not read.
TEST_F(ProbeTest, TheLinesAboveAMalformedLineAreStillChecked) {
    WriteFile("bad/Sluice_Plugin.ini", "[Plugins]\ntestsrc = " TESTSRC_PLUGIN
                                       "\nmissing = ./nothere.so\nbroken line\nlater = x.so\n");
    const std::string config = (m_folder / "bad").string();
    const ToolResult text = Run({SLUICE_PROBE, "--config", config});
    EXPECT_EQ(text.exitCode, 3) << Describe(text);
    EXPECT_NE(text.out.find("line 4 is malformed (no '=' between name and path)"),
              std::string::npos)
        << text.out;
    EXPECT_NE(Section(text.out, 2).find("opened   yes"), std::string::npos) << text.out;
    EXPECT_NE(Section(text.out, 3).find("not loaded: missing library"), std::string::npos);
    EXPECT_EQ(Section(text.out, 5), "") << text.out;
    const ToolResult json = Run({SLUICE_PROBE, "--config", config, "--json"});
    EXPECT_NE(json.out.find("\"config_error\":{\"line\":4,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"line\":3,\"name\":\"missing\""), std::string::npos) << json.out;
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
            const ToolResult r = Run({SLUICE_PROBE, "--config", config});
            ASSERT_EQ(r.signal, 0) << Describe(r);
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_NE(Section(r.out, 3).find("verdict  served"), std::string::npos) << r.out;
            EXPECT_NE(Section(r.out, 4).find("shadowed by line 3 of the same name 'dup'"),
                      std::string::npos)
                << r.out;
            const size_t first = r.out.find("plugin name[dup], ret[0]");
            ASSERT_NE(first, std::string::npos) << r.out;
            EXPECT_NE(r.out.find("plugin name[dup], ret[0]", first + 1), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace sluice::test
