// The plugin manager's cases that only POSIX has: its loader's texts, FIFOs, mode bits, and
// symbols left undefined until load (which a Windows DLL cannot be built with).
#include <sys/stat.h>
#include <unistd.h>

#include "PluginManagerTest.h"

namespace pluginmanager_test {
namespace {

// Gives the shared parameterized tests their POSIX rows, and adds tests of symbol isolation,
// relative paths and permission warnings. Small maker functions put one bad library or config into
// the test's temporary folder and return its path. The rows hold the function and not a path, so
// the file is made when its test runs, not when the rows are registered.
const std::string kPluginUnresolved = PM_PLUGIN_UNRESOLVED;

std::string MissingFile(const TempFolder& dir) {
    return dir.PathOf("missing.so");
}

std::string Fifo(const TempFolder& dir) {
    // Nobody opens the writing end, so a plain blocking open for reading would hang here instead
    // of failing.
    mkfifo(dir.PathOf("fifo.so").c_str(), 0644);
    return dir.PathOf("fifo.so");
}

// The folder goes unused, since this library is built beforehand; the parameter is there to fit
// the signature that the rows need.
std::string Unresolved(const TempFolder&) {
    return kPluginUnresolved;
}

// The last argument turns each label into the end of a test name, so labels must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Libraries, SkipTest,
    ::testing::Values(SkipCase{"Missing", MissingFile, "No such file or directory"},
                      SkipCase{"NotAnObject", TextFile, ""},
                      SkipCase{"Directory", Directory, "not a regular file"},
                      SkipCase{"Fifo", Fifo, "not a regular file"},
                      SkipCase{"UnresolvedSymbol", Unresolved, "TestMissing_Symbol"}),
    [](const auto& row) { return std::string(row.param.label); });

std::string NoConfig(const TempFolder& dir) {
    return dir.PathOf("none.ini");
}

std::string ConfigFifo(const TempFolder& dir) {
    mkfifo(dir.PathOf("fifo.ini").c_str(), 0644);
    return dir.PathOf("fifo.ini");
}

std::string UnreadableConfig(const TempFolder& dir) {
    // The content goes in before the chmod: with mode 0 an ordinary user could no longer open the
    // file to write it.
    WriteFile(dir.PathOf("locked.ini"), GoodLines());
    chmod(dir.PathOf("locked.ini").c_str(), 0);
    return dir.PathOf("locked.ini");
}

// Root may read a file of mode 0, so the failure that the row expects would not happen. A text
// returned here becomes the reason for the skip, and nullptr lets the test run.
const char* UnlessReadable(const std::string& config) {
    return access(config.c_str(), R_OK) == 0 ? "file permissions do not bind this user" : nullptr;
}

// The first four rows share one error code, so only the detail text tells them apart; the syntax
// rows also pin the number of the line at fault.
INSTANTIATE_TEST_SUITE_P(
    Configs, ConfigFailureTest,
    ::testing::Values(
        ConfigCase{"Missing", NoConfig, PLUGINMANAGER_E_CONFIG_OPEN, "No such file or directory"},
        ConfigCase{"Directory", ConfigDirectory, PLUGINMANAGER_E_CONFIG_OPEN, "not a regular file"},
        ConfigCase{"Fifo", ConfigFifo, PLUGINMANAGER_E_CONFIG_OPEN, "not a regular file"},
        ConfigCase{"Unreadable", UnreadableConfig, PLUGINMANAGER_E_CONFIG_OPEN, "Permission denied",
                   UnlessReadable},
        ConfigCase{"NoEquals", LineWithoutEquals, PLUGINMANAGER_E_CONFIG_SYNTAX, "line 4: no '='"},
        ConfigCase{"NulByte", LineWithNul, PLUGINMANAGER_E_CONFIG_SYNTAX, "line 3: NUL"},
        ConfigCase{"EmptyPathAfterCrlf", EmptyPath, PLUGINMANAGER_E_CONFIG_SYNTAX,
                   "line 4: empty library path"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(PluginManagerTest, APluginsSymbolsNeverSatisfyAnotherPlugin) {
    // Each library is opened on its own (RTLD_LOCAL): what an earlier plugin defines is not
    // there for a later one to bind to, so the later one fails as it would alone.
    ASSERT_EQ(Load(WriteConfig(std::string("global = ") + PM_PLUGIN_GLOBAL +
                               "\nneeds = " + PM_PLUGIN_NEEDS_GLOBAL + "\n")),
              1);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"global"}));
    const auto others = EventsOf(Event::kOther);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].name, "needs");
    // The text must name the symbol, because a wrong path would also leave a single kOther event
    // for this plugin.
    EXPECT_TRUE(Contains(others[0].text, "undefined symbol: TestGlobal_Lent")) << others[0].text;
    EXPECT_FALSE(IsLoaded(PM_PLUGIN_NEEDS_GLOBAL));
    EXPECT_EQ(LookUpId(manager, "global"), 4);
}

TEST_F(PluginManagerTest, ResolvesRelativePathsAgainstTheConfigFolder) {
    // With the config in conf, sub/one.so has to resolve to conf/sub/one.so and two.so to
    // conf/two.so, whatever the current directory is.
    CopyLibrary(kPluginOne, "conf/sub/one.so");
    CopyLibrary(kPluginTwo, "conf/two.so");
    std::filesystem::create_directories(dir.PathOf("conf"));
    // libm.so.6 would be found through the loader's search path; beside the config it is not.
    ASSERT_EQ(Load(WriteConfig("sub = sub/one.so\nbare = two.so\nsystem = libm.so.6\n",
                               "conf/plugins.ini")),
              1);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"sub", "bare"}));
    EXPECT_EQ(LookUpId(manager, "sub"), 1);
    EXPECT_EQ(LookUpId(manager, "bare"), 2);
    EXPECT_EQ(NamesOf(Event::kOther), (std::vector<std::string>{"system"}));
}

// --- Warnings ------------------------------------------------------------------------------

TEST_F(PluginManagerTest, WarnsAboutFilesOthersMayWriteAndLoadsThem) {
    using std::filesystem::perms;
    // This is mode 0755, from which the cases differ by one bit: 0775 for group.so, 0757 for
    // other.so, and no change for private.so.
    const perms owner = perms::owner_all | perms::group_read | perms::group_exec |
                        perms::others_read | perms::others_exec;
    const std::string groupWritable =
        CopyLibrary(kPluginOne, "group.so", owner | perms::group_write);
    const std::string otherWritable =
        CopyLibrary(kPluginTwo, "other.so", owner | perms::others_write);
    const std::string privateLibrary = CopyLibrary(kPluginDep, "private.so", owner);
    const std::string config = WriteConfig("g = group.so\no = other.so\np = private.so\n");
    // chmod is not subject to the umask, so both write bits are sure to be set. Two bits still
    // make one warning, as the count below expects.
    chmod(config.c_str(), 0666);

    ASSERT_EQ(Load(config), 1);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"g", "o", "p"}));
    EXPECT_EQ(CountRecords(4, {config, "writable"}), 1u) << log.Text();
    EXPECT_EQ(CountRecords(4, {groupWritable, "writable"}), 1u);
    EXPECT_EQ(CountRecords(4, {otherWritable, "writable"}), 1u);
    // (The test libraries are no Sluice plugins, which is a warning of its own.)
    EXPECT_EQ(CountRecords(4, {privateLibrary, "writable"}), 0u);
    EXPECT_EQ(CountRecords(4, {privateLibrary, "is no Sluice plugin"}), 1u);
}

}  // namespace
}  // namespace pluginmanager_test
