// The plugin manager's cases of Windows: its loader's texts, DLLs that need a DLL nobody ships,
// a DLL that is no plugin, paths of any characters, and configs written with ".\".
#include <windows.h>

#include "PluginManagerTest.h"

namespace pluginmanager_test {
namespace {

using sluice::test::SystemErrorText;

std::string MissingFile(const TempFolder& dir) {
    return dir.PathOf("missing.dll");
}

std::string TextFile(const TempFolder& dir) {
    WriteFile(dir.PathOf("notes.dll"), "not a DLL, just text\n");
    return dir.PathOf("notes.dll");
}

// Its import, pm_absent_dep.dll, is built where no search finds it.
std::string NeedsAMissingDll(const TempFolder&) {
    return PM_PLUGIN_MISSING_DEP;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, SkipTest,
    ::testing::Values(SkipCase{"Missing", MissingFile, SystemErrorText(ERROR_FILE_NOT_FOUND)},
                      SkipCase{"NotADll", TextFile, SystemErrorText(ERROR_BAD_EXE_FORMAT)},
                      SkipCase{"Directory", Directory, "not a regular file"},
                      SkipCase{"MissingDependency", NeedsAMissingDll,
                               SystemErrorText(ERROR_MOD_NOT_FOUND)}),
    [](const auto& row) { return std::string(row.param.label); });

std::string NoConfig(const TempFolder& dir) {
    return dir.PathOf("none.ini");
}

INSTANTIATE_TEST_SUITE_P(
    Configs, ConfigFailureTest,
    ::testing::Values(
        ConfigCase{"Missing", NoConfig, PLUGINMANAGER_E_CONFIG_OPEN,
                   SystemErrorText(ERROR_FILE_NOT_FOUND)},
        ConfigCase{"Directory", ConfigDirectory, PLUGINMANAGER_E_CONFIG_OPEN, "not a regular file"},
        ConfigCase{"NoEquals", LineWithoutEquals, PLUGINMANAGER_E_CONFIG_SYNTAX, "line 4: no '='"},
        ConfigCase{"NulByte", LineWithNul, PLUGINMANAGER_E_CONFIG_SYNTAX, "line 3: NUL"},
        ConfigCase{"EmptyPathAfterCrlf", EmptyPath, PLUGINMANAGER_E_CONFIG_SYNTAX,
                   "line 4: empty library path"}),
    [](const auto& row) { return std::string(row.param.label); });

// A DLL without the entry points still opens: the manager loads libraries, and what a plugin
// must export is its caller's business. Only its own symbols are handed out.
TEST_F(PluginManagerTest, ADllThatIsNoPluginOpensAndOffersOnlyItsOwnSymbols) {
    ASSERT_EQ(Load(WriteConfig(std::string("helper = ") + PM_TEST_DEP + "\n")), 1);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"helper"}));
    EXPECT_EQ(LookUpId(manager, "helper"), 0);
    EXPECT_NE(PluginManager_GetPluginFuncPtr(manager, "helper", "TestDep_Helper"), nullptr);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "helper", "GetProcAddress"), nullptr)
        << "a function the DLL imports is not its own";
}

// The config is UTF-8; the folder's name reaches the loader whole, by absolute path and
// relative to a config in that folder alike.
TEST_F(PluginManagerTest, LoadsFromFoldersWhoseNamesAreNotAscii) {
    const std::string folder = "Plugins \xc3\xbcn\xc3\xaf \xe6\xb8\xac\xe8\xa9\xa6";  // ünï 測試
    const std::string absolute = CopyLibrary(kPluginOne, folder + "\\one.dll");
    CopyLibrary(kPluginTwo, folder + "\\two.dll");
    const std::string config =
        WriteConfig("abs = " + absolute + "\nrel = two.dll\n", folder + "\\plugins.ini");
    ASSERT_EQ(Load(config), 1) << log.Text();
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"abs", "rel"})) << log.Text();
    EXPECT_EQ(LookUpId(manager, "abs"), 1);
    EXPECT_EQ(LookUpId(manager, "rel"), 2);
    EXPECT_TRUE(IsLoaded(absolute));
}

// ".\Sluice_Plugin.ini" from the current folder, with ".\" and bare paths in it, as a Windows
// user writes them; and a DLL the system would find on its own search path is not looked for.
TEST_F(PluginManagerTest, ReadsDotBackslashPathsAgainstTheConfigFolder) {
    CopyLibrary(kPluginOne, "plugins\\one.dll");
    CopyLibrary(kPluginTwo, "two.dll");
    WriteConfig("dot = .\\plugins\\one.dll\nbare = two.dll\nsystem = kernel32.dll\n",
                "Sluice_Plugin.ini");
    CurrentDirectory cwd(dir.Path());
    ASSERT_EQ(Load(".\\Sluice_Plugin.ini"), 1) << log.Text();
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"dot", "bare"}));
    EXPECT_EQ(LookUpId(manager, "dot"), 1);
    EXPECT_EQ(LookUpId(manager, "bare"), 2);
    EXPECT_EQ(NamesOf(Event::kOther), (std::vector<std::string>{"system"}));
}

}  // namespace
}  // namespace pluginmanager_test
