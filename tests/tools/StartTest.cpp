// What the tools' start shows and where it looks: the shipped config starts without a word, a
// listed library that the library will refuse is warned of with the reason, and relative paths
// (a file: URL, KIVLOG_FILE) mean the folder the tool was started in, not the config's.
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "LogRecords.h"
#include "TestSystem.h"
#include "ToolTest.h"

namespace sluice::test {
namespace {

class StartTest : public ToolTest {
protected:
    // The lines of `text` that are log records.
    static std::vector<Record> RecordsIn(const std::string& text) {
        std::vector<Record> records;
        for (const std::string& line : SplitLines(text)) {
            Record record;
            if (ParseRecord(line, &record)) {
                records.push_back(record);
            }
        }
        return records;
    }
};

// The main job's run: the shipped config lists only plugins that the tools' build makes, so the
// start says nothing; stderr holds the progress and the summary alone.
TEST_F(StartTest, TheShippedConfigStartsWithoutAWord) {
    const ToolResult r = Run({SLUICE_CAT, "--null", "--frames", "30", "--option", "fps=100",
                              "--interval", "0.1", "testsrc:demo"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    std::vector<std::string> lines = SplitLines(r.err);
    ASSERT_FALSE(lines.empty());
    // The summary's last lines are one per track, indented.
    ASSERT_EQ(lines.back(), "  TSRC video 640x360: 30 frames (1 key), 60.0 KiB") << r.err;
    lines.pop_back();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("sluice-cat: testsrc:demo: 30 frames", 0), 0u) << r.err;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("frames ", 0), 0u) << "not a progress line: " << lines[i];
    }
}

// A library that opens but is no plugin, or lacks a required entry, is started around: the
// stream of another name plays, and each such line is warned of once, with why, in a record
// that shows where the user's KIVLOG_LEVEL asks for warnings (and not by default).
TEST_F(StartTest, ARefusedLibraryIsWarnedOfWithTheReason) {
    const std::string libc = SystemLibraryPath();
    ASSERT_FALSE(libc.empty());
    const std::string config = WriteConfig({{"testsrc", TESTSRC_PLUGIN},
                                            {"noforce", NO_FORCE_PLUGIN},
                                            {"noinit", NO_INIT_PLUGIN},
                                            {"libc", libc}});
    const std::vector<std::string> args = {SLUICE_CAT, "--config", config, "--null",
                                           "--quiet",  "--frames", "2",    "testsrc:x"};
    const ToolResult quiet = Run(args);
    ASSERT_EQ(quiet.exitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.err, "") << "no record unless asked for";
    ToolRun run;
    run.env = {"KIVLOG_LEVEL=4"};
    const ToolResult r = Run(args, run);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const struct {
        const char* name;
        std::string warning;
    } cases[] = {
        {"noforce",
         "will be refused: it does not define the required entry point "
         "Sluice_ForceIFrame"},
        {"noinit", "will be refused: it does not define the required entry point Sluice_Init"},
        {"libc",
         "will be refused: it is no Sluice plugin, it defines none of the 10 required "
         "entry points"},
    };
    const std::vector<Record> records = RecordsIn(r.err);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        size_t found = 0;
        for (const Record& record : records) {
            const std::string head = std::string("plugin ") + row.name + " (";
            if (record.message.rfind(head, 0) == 0) {
                ++found;
                EXPECT_EQ(record.level, 4);
                EXPECT_EQ(record.tag, "PluginManager");
                EXPECT_NE(record.message.find(") " + row.warning), std::string::npos)
                    << record.message;
            }
        }
        EXPECT_EQ(found, 1u) << r.err;
    }
    EXPECT_EQ(records.size(), 3u) << "nothing about testsrc, and no information records:\n"
                                  << r.err;
}

// The tool starts the library in the config's folder, and the log library may open its file
// then: a relative KIVLOG_FILE still lands where the user stands.
TEST_F(StartTest, ARelativeLogFileIsTheUsersFolders) {
    const std::string config = WriteConfig({{"testsrc", TESTSRC_PLUGIN}}, "conf");
    ToolRun run;
    run.cwd = (m_folder / "here").string();
    run.env = {"KIVLOG_FILE=cat.log", "KIVLOG_LEVEL=3"};
    std::filesystem::create_directories(run.cwd);
    const ToolResult r = Run(
        {SLUICE_CAT, "--config", config, "--null", "--quiet", "--frames", "2", "testsrc:x"}, run);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(m_folder.Read("here/cat.log").find("plugin name[testsrc], ret[0]"), std::string::npos)
        << "records in the starting folder's cat.log";
    EXPECT_FALSE(std::filesystem::exists(m_folder / "conf/cat.log"));
}

// A relative file: URL is read from the folder the tool was started in, though the config (and
// the start) is elsewhere.
TEST_F(StartTest, ARelativeFileUrlIsTheUsersFolders) {
    if (std::string(SLUICE_FFMPEG).empty() || !SLUICE_AV_BUILT) {
        GTEST_SKIP() << "needs the av plugin and the ffmpeg program";
    }
    const std::string here = (m_folder / "here").string();
    std::filesystem::create_directories(here);
    const std::string make = std::string(SLUICE_FFMPEG) +
                             " -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                             "testsrc2=size=160x120:rate=10:duration=1 -c:v libx264 -g 5 -bf 0 "
                             "-pix_fmt yuv420p " +
                             here + "/clip.mp4";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ToolRun run;
    run.cwd = here;
    const ToolResult r = Run({SLUICE_CAT, "--config", SLUICE_SHIPPED_CONFIG, "--null", "--option",
                              "rate=max", "file:clip.mp4"},
                             run);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("file:clip.mp4: 10 frames"))) << r.err;
}

}  // namespace
}  // namespace sluice::test
