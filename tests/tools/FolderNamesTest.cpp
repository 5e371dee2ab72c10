// The tools with folders and files whose names are not ASCII (é, 日本): each path, argument and
// environment variable a user gives reaches the system whole, and comes back whole in what the
// tools print. On Windows that means UTF-16 at the system; on POSIX the bytes pass as they are.
#include <filesystem>
#include <string>
#include <vector>

#include "ToolTest.h"

namespace sluice::test {
namespace {

namespace fs = std::filesystem;

const std::string kFolder = "Dossier é 日本";
const std::string kPlugins = "Greffons é 日本";

class FolderNamesTest : public ToolTest {
protected:
    // A config listing testsrc in <folder>/<kFolder>; its path.
    std::string NamedConfig() {
        return m_folder.WriteConfig({{"testsrc", TESTSRC_PLUGIN}},
                                    fs::u8path(kFolder + "/Sluice_Plugin.ini"));
    }
};

// A config folder, or the file in it, of any name: the tools find it, and the probe names it.
TEST_F(FolderNamesTest, AConfigOfAnyNameIsFoundAndNamed) {
    const std::string file = NamedConfig();
    const std::string folder = m_folder.PathOf(fs::u8path(kFolder));
    const struct {
        const char* tool;
        std::string given;
    } cases[] = {
        {SLUICE_CAT, folder},
        {SLUICE_CAT, file},
        {SLUICE_PROBE, folder},
        {SLUICE_PROBE, file},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.tool) + " --config " + row.given);
        std::vector<std::string> args = {row.tool, "--config", row.given};
        const bool cat = std::string(row.tool) == SLUICE_CAT;
        if (cat) {
            args.insert(args.end(), {"--null", "--quiet", "--frames", "2", "testsrc:x"});
        }
        const ToolResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        if (!cat) {
            EXPECT_NE(r.out.find("config "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(kFolder), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("testsrc  served"), std::string::npos) << r.out;
        }
    }
}

// -o into a folder of any name writes there, and the summary names the file as given.
TEST_F(FolderNamesTest, OutputGoesToAFileOfAnyName) {
    fs::create_directories(m_folder / fs::u8path(kFolder));
    const std::string output = m_folder.PathOf(fs::u8path(kFolder + "/sortie é 日本.bin"));
    const ToolResult r = Run({SLUICE_CAT, "--json", "-o", output, "--frames", "3", "testsrc:x"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const nlohmann::json summary = Json(r);
    EXPECT_EQ(summary.value("output", ""), output);
    std::error_code error;
    EXPECT_EQ(fs::file_size(fs::u8path(output), error), summary.value("bytes", 0u))
        << error.message();
}

// The URL comes through as typed, in the text summary and in the JSON one.
TEST_F(FolderNamesTest, AUrlOfAnyTextIsShownWhole) {
    const std::string url = "testsrc:café 日本";
    const ToolResult text = Run({SLUICE_CAT, "--null", "--frames", "1", url});
    ASSERT_EQ(text.exitCode, 0) << Describe(text);
    EXPECT_NE(text.err.find("sluice-cat: " + url + ": 1 frame"), std::string::npos) << text.err;
    const ToolResult json = Run({SLUICE_CAT, "--json", "--null", "--frames", "1", url});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_EQ(Json(json).value("url", ""), url);
}

// KIVLOG_FILE in a folder of any name, absolute or relative to where the tool starts: the
// records land in that file, and the probe, which sets the variable for its own start and puts
// it back, runs as well.
TEST_F(FolderNamesTest, TheLogFileMayBeInAFolderOfAnyName) {
    const std::string config = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    fs::create_directories(m_folder / fs::u8path(kFolder));
    const std::string relative = kFolder + "/journal é 日本.log";
    const std::string absolute = m_folder.PathOf(fs::u8path(relative));
    const struct {
        const char* tool;
        std::string logFile;
        bool records;  // whether the tool's own start writes to it
    } cases[] = {
        {SLUICE_CAT, absolute, true},
        {SLUICE_CAT, relative, true},
        {SLUICE_PROBE, absolute, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.tool) + " KIVLOG_FILE=" + row.logFile);
        std::error_code ignored;
        fs::remove(fs::u8path(absolute), ignored);
        ToolRun run;
        run.cwd = m_folder.Path().u8string();
        run.env = {"KIVLOG_FILE=" + row.logFile, "KIVLOG_LEVEL=3"};
        std::vector<std::string> args = {row.tool, "--config", config};
        if (row.records) {
            args.insert(args.end(), {"--null", "--quiet", "--frames", "2", "testsrc:x"});
        }
        const ToolResult r = Run(args, run);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        if (row.records) {
            EXPECT_NE(m_folder.Read(fs::u8path(relative)).find("plugin name[testsrc], ret[0]"),
                      std::string::npos)
                << "records in " << absolute;
        }
    }
}

// A plugin library in a folder of any name: the probe's table shows its path as its JSON does.
TEST_F(FolderNamesTest, TheProbeShowsALibraryPathOfAnyName) {
    const fs::path plugin = fs::u8path(TESTSRC_PLUGIN);
    const fs::path copy = m_folder / fs::u8path(kPlugins) / plugin.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(plugin, copy);
    const std::string config = WriteConfig({{"testsrc", copy.u8string()}});
    const ToolResult table = Run({SLUICE_PROBE, "--config", config});
    ASSERT_EQ(table.exitCode, 0) << Describe(table);
    const std::string shown = copy.lexically_normal().u8string();
    const std::string line = "testsrc  served   " + shown;
    EXPECT_NE(table.out.find(line), std::string::npos) << "no '" << line << "' in:\n" << table.out;
    const ToolResult json = Run({SLUICE_PROBE, "--json", "--config", config});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    const nlohmann::json plugins = Json(json).value("plugins", nlohmann::json::array());
    ASSERT_EQ(plugins.size(), 1u) << json.out;
    EXPECT_EQ(fs::u8path(plugins[0].value("resolved", "")).lexically_normal().u8string(), shown);
}

}  // namespace
}  // namespace sluice::test
