// Tests of the plugin manager with real plugin libraries: what is loaded from where, what the
// handlers hear and when, which symbols are handed out, and how failures are reported.
#include "PluginManager.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LogRecords.h"
#include "TempFolder.h"

namespace {

using sluice::test::LogCapture;
using sluice::test::Record;
using sluice::test::TempFolder;
using sluice::test::WriteFile;

const std::string kPluginOne = PM_PLUGIN_ONE;  // TestPlugin_Id 1, TestPlugin_OnlyInOne
const std::string kPluginTwo = PM_PLUGIN_TWO;  // TestPlugin_Id 2
const std::string kPluginDep = PM_PLUGIN_DEP;  // TestPlugin_Id 3, through PM_TEST_DEP
const std::string kPluginUnresolved = PM_PLUGIN_UNRESOLVED;

using IdFunction = int (*)();

// --- What the handlers hear --------------------------------------------------------------

struct Event {
    enum Kind { kLoad, kUnload, kOther } kind;
    intptr_t first;
    std::string name;
    intptr_t third;
    int id;            // TestPlugin_Id looked up from inside the handler, 0 if not found
    std::string text;  // onOther's error text
};

std::vector<Event> g_events;
void* g_manager = nullptr;  // onUnload is not given the manager

// Calls the plugin's TestPlugin_Id through the manager: needs the library open and the
// manager's lock free.
int LookUpId(void* manager, const char* name) {
    auto id = reinterpret_cast<IdFunction>(
        PluginManager_GetPluginFuncPtr(manager, name, "TestPlugin_Id"));
    return id != nullptr ? id() : 0;
}

int32_t OnLoad(intptr_t manager, intptr_t name, intptr_t index) {
    const char* text = reinterpret_cast<const char*>(name);
    const int id = LookUpId(reinterpret_cast<void*>(manager), text);
    g_events.push_back(Event{Event::kLoad, manager, text, index, id, ""});
    return 0;
}

int32_t OnUnload(intptr_t index, intptr_t name, intptr_t zero) {
    const char* text = reinterpret_cast<const char*>(name);
    g_events.push_back(Event{Event::kUnload, index, text, zero, LookUpId(g_manager, text), ""});
    return 0;
}

int32_t OnOther(intptr_t manager, intptr_t name, intptr_t error) {
    g_events.push_back(Event{Event::kOther, manager, reinterpret_cast<const char*>(name), 0, 0,
                             reinterpret_cast<const char*>(error)});
    return 0;
}

// A library is mapped in this process (without loading it when it is not).
bool IsLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        manager = PluginManager_Create();
        g_manager = manager;
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        if (manager != nullptr) {
            PluginManager_Destroy(manager);
        }
        g_manager = nullptr;
    }

    // Writes plugins.ini in the test's folder, with `entries` under [Plugins].
    std::string WriteConfig(const std::string& entries, const std::string& name = "plugins.ini") {
        const std::string path = dir.PathOf(name);
        WriteFile(path, "[Plugins]\n" + entries);
        return path;
    }

    int32_t Load(const std::string& config) {
        return PluginManager_DynamicLoadPlugins(manager, config.c_str(), OnLoad, OnUnload, OnOther,
                                                PLUGINMANAGER_FLAGS_NONE, 30);
    }

    // A copy of `library` in the test's folder, with its own mode bits.
    std::string CopyLibrary(const std::string& library, const std::string& name,
                            mode_t mode = 0755) {
        const std::string path = dir.PathOf(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(library, path);
        chmod(path.c_str(), mode);
        return path;
    }

    std::vector<Event> EventsOf(Event::Kind kind) const {
        std::vector<Event> result;
        for (const Event& event : g_events) {
            if (event.kind == kind) {
                result.push_back(event);
            }
        }
        return result;
    }

    std::vector<std::string> NamesOf(Event::Kind kind) const {
        std::vector<std::string> names;
        for (const Event& event : EventsOf(kind)) {
            names.push_back(event.name);
        }
        return names;
    }

    // Records of the manager at `level` whose message holds every one of `parts`.
    size_t CountRecords(int level, const std::vector<std::string>& parts) const {
        size_t count = 0;
        for (const Record& record : log.Records()) {
            bool all = record.level == level && record.tag == "PluginManager";
            for (const std::string& part : parts) {
                all = all && Contains(record.message, part);
            }
            count += all ? 1 : 0;
        }
        return count;
    }

    TempFolder dir;
    LogCapture log{dir.PathOf("records.log")};
    void* manager = nullptr;
};

// --- Load and unload order -----------------------------------------------------------------

TEST_F(PluginManagerTest, ReportsLoadsInFileOrderAndUnloadsInReverse) {
    ASSERT_EQ(Load(WriteConfig("one = " + kPluginOne + "\nshared = " + kPluginDep +
                               "\ntwo = " + kPluginTwo + "\n")),
              1);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);
    const auto m = reinterpret_cast<intptr_t>(manager);
    // The id was looked up from inside onLoad: each library is open while it is reported.
    const std::vector<std::tuple<intptr_t, std::string, intptr_t, int>> loads = {
        {m, "one", 0, 1}, {m, "shared", 1, 3}, {m, "two", 2, 2}};
    std::vector<std::tuple<intptr_t, std::string, intptr_t, int>> seen;
    for (const Event& event : EventsOf(Event::kLoad)) {
        seen.emplace_back(event.first, event.name, event.third, event.id);
    }
    EXPECT_EQ(seen, loads);

    g_events.clear();
    ASSERT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    // onUnload(context, name, 0), newest first, each plugin still loaded while reported.
    const std::vector<std::tuple<intptr_t, std::string, intptr_t, int>> unloads = {
        {2, "two", 0, 2}, {1, "shared", 0, 3}, {0, "one", 0, 1}};
    seen.clear();
    for (const Event& event : EventsOf(Event::kUnload)) {
        seen.emplace_back(event.first, event.name, event.third, event.id);
    }
    EXPECT_EQ(seen, unloads);
    EXPECT_EQ(g_events.size(), 3u);
    for (const std::string& library : {kPluginOne, kPluginTwo, kPluginDep}) {
        EXPECT_FALSE(IsLoaded(library)) << library;
    }
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "one", "TestPlugin_Id"), nullptr);
}

TEST_F(PluginManagerTest, DuplicateNamesLoadEveryLineAndLookupTakesTheFirst) {
    ASSERT_EQ(Load(WriteConfig("rtsp = " + kPluginTwo + "\nrtsp = " + kPluginOne + "\n")), 1);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"rtsp", "rtsp"}));
    EXPECT_TRUE(IsLoaded(kPluginOne));
    EXPECT_EQ(LookUpId(manager, "rtsp"), 2);
    // Only the second library defines it; the first one of the name answers, and lacks it.
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "rtsp", "TestPlugin_OnlyInOne"), nullptr);

    g_events.clear();
    PluginManager_DynamicUnloadPlugins(manager);
    EXPECT_EQ(NamesOf(Event::kUnload), (std::vector<std::string>{"rtsp", "rtsp"}));
    EXPECT_FALSE(IsLoaded(kPluginOne));
    EXPECT_FALSE(IsLoaded(kPluginTwo));
}

TEST_F(PluginManagerTest, LoadsAgainAfterUnloadButNotTwiceWithout) {
    const std::string config = WriteConfig("one = " + kPluginOne + "\n");
    ASSERT_EQ(Load(config), 1);
    EXPECT_EQ(Load(config), 0);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_E_ALREADY_LOADED);
    EXPECT_EQ(CountRecords(5, {"loaded already"}), 1u);
    EXPECT_EQ(EventsOf(Event::kLoad).size(), 1u) << "the refused call reports nothing";

    ASSERT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0) << "nothing left to unload";
    g_events.clear();
    ASSERT_EQ(Load(config), 1);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);
    ASSERT_EQ(EventsOf(Event::kLoad).size(), 1u);
    EXPECT_EQ(EventsOf(Event::kLoad)[0].third, 0) << "indexes count from 0 again";
    EXPECT_EQ(LookUpId(manager, "one"), 1);
}

TEST_F(PluginManagerTest, DestroyClosesLibrariesWithoutReporting) {
    ASSERT_EQ(Load(WriteConfig("one = " + kPluginOne + "\ndep = " + kPluginDep + "\n")), 1);
    ASSERT_TRUE(IsLoaded(kPluginOne));
    g_events.clear();
    EXPECT_EQ(PluginManager_Destroy(manager), 0);
    manager = nullptr;
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(IsLoaded(kPluginOne));
    EXPECT_FALSE(IsLoaded(kPluginDep));
    EXPECT_FALSE(IsLoaded(PM_TEST_DEP)) << "the dependency goes with its plugin";
}

// --- Symbols -------------------------------------------------------------------------------

TEST_F(PluginManagerTest, HandsOutOnlySymbolsOfThePluginsOwnLibrary) {
    ASSERT_EQ(Load(WriteConfig("dep = " + kPluginDep + "\none = " + kPluginOne + "\n")), 1);
    // Without the ownership check these would be found: the handle reaches the dependency.
    void* handle = dlopen(kPluginDep.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "TestDep_Helper"), nullptr);
    dlclose(handle);

    struct Case {
        const char* plugin;
        const char* symbol;
        bool found;
    };
    const Case cases[] = {
        {"dep", "TestPlugin_Id", true},
        {"dep", "TestDep_Helper", false},  // defined by the library dep links against
        {"dep", "malloc", false},          // from libc
        {"one", "TestPlugin_OnlyInOne", true},
        {"one", "NoSuchSymbol", false},
        {"Dep", "TestPlugin_Id", false},  // names are case-sensitive
        {"nosuch", "TestPlugin_Id", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.plugin) + "/" + row.symbol);
        void* address = PluginManager_GetPluginFuncPtr(manager, row.plugin, row.symbol);
        EXPECT_EQ(address != nullptr, row.found);
    }
    EXPECT_EQ(LookUpId(manager, "dep"), 3);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK)
        << "not found is no failure of the manager";
}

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
    EXPECT_TRUE(Contains(others[0].text, "undefined symbol: TestGlobal_Lent")) << others[0].text;
    EXPECT_FALSE(IsLoaded(PM_PLUGIN_NEEDS_GLOBAL));
    EXPECT_EQ(LookUpId(manager, "global"), 4);
}

// --- Paths ---------------------------------------------------------------------------------

TEST_F(PluginManagerTest, ResolvesRelativePathsAgainstTheConfigFolder) {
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

// Restores the current directory at the end of the scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path) : m_saved(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

TEST_F(PluginManagerTest, ReadsTheWindowsStyleNameFromTheCurrentDirectory) {
    CopyLibrary(kPluginOne, "one.so");
    WriteConfig("rtsp = one.so\n", "Sluice_Plugin.ini");
    CurrentDirectory cwd(dir.Path());
    ASSERT_EQ(Load(".\\Sluice_Plugin.ini"), 1) << log.Text();
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"rtsp"}));
    EXPECT_EQ(LookUpId(manager, "rtsp"), 1);
}

// --- Libraries that do not open ------------------------------------------------------------

struct SkipCase {
    const char* label;
    std::string (*make)(const TempFolder& dir);  // the library path to list
    const char* text;                            // part of the error text
};

void PrintTo(const SkipCase& row, std::ostream* out) {
    *out << row.label;
}

std::string MissingFile(const TempFolder& dir) {
    return dir.PathOf("missing.so");
}

std::string TextFile(const TempFolder& dir) {
    WriteFile(dir.PathOf("notes.so"), "not a shared object, just text\n");
    return dir.PathOf("notes.so");
}

std::string Directory(const TempFolder& dir) {
    std::filesystem::create_directory(dir.PathOf("folder.so"));
    return dir.PathOf("folder.so");
}

std::string Fifo(const TempFolder& dir) {
    mkfifo(dir.PathOf("fifo.so").c_str(), 0644);
    return dir.PathOf("fifo.so");
}

std::string Unresolved(const TempFolder&) {
    return kPluginUnresolved;
}

class SkipTest : public PluginManagerTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTest, SkipsWithWarningAndOnOtherThenGoesOn) {
    const std::string path = GetParam().make(dir);
    ASSERT_EQ(Load(WriteConfig("bad = " + path + "\none = " + kPluginOne + "\n")), 1);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);

    const auto others = EventsOf(Event::kOther);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].first, reinterpret_cast<intptr_t>(manager));
    EXPECT_EQ(others[0].name, "bad");
    EXPECT_TRUE(Contains(others[0].text, GetParam().text)) << others[0].text;
    EXPECT_TRUE(Contains(others[0].text, path)) << others[0].text;
    // The record carries the name, the path and the loader's own words.
    EXPECT_EQ(CountRecords(4, {"bad", path, others[0].text}), 1u) << log.Text();
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"one"}));
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "bad", "TestPlugin_Id"), nullptr);
    EXPECT_FALSE(IsLoaded(kPluginUnresolved));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, SkipTest,
    ::testing::Values(SkipCase{"Missing", MissingFile, "No such file or directory"},
                      SkipCase{"NotAnObject", TextFile, ""},
                      SkipCase{"Directory", Directory, "not a regular file"},
                      SkipCase{"Fifo", Fifo, "not a regular file"},
                      SkipCase{"UnresolvedSymbol", Unresolved, "TestMissing_Symbol"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Config files that cannot be used ------------------------------------------------------

struct ConfigCase {
    const char* label;
    std::string (*make)(const TempFolder& dir);  // the config path to pass
    int32_t code;
    const char* detail;  // part of the error record besides the path
};

void PrintTo(const ConfigCase& row, std::ostream* out) {
    *out << row.label;
}

// Valid lines ahead of the fault, so that a partial load would show.
std::string GoodLines() {
    return "[Plugins]\none = " + kPluginOne + "\n";
}

std::string NoConfig(const TempFolder& dir) {
    return dir.PathOf("none.ini");
}

std::string ConfigDirectory(const TempFolder& dir) {
    std::filesystem::create_directory(dir.PathOf("folder.ini"));
    return dir.PathOf("folder.ini");
}

std::string ConfigFifo(const TempFolder& dir) {
    mkfifo(dir.PathOf("fifo.ini").c_str(), 0644);
    return dir.PathOf("fifo.ini");
}

std::string UnreadableConfig(const TempFolder& dir) {
    WriteFile(dir.PathOf("locked.ini"), GoodLines());
    chmod(dir.PathOf("locked.ini").c_str(), 0);
    return dir.PathOf("locked.ini");
}

std::string LineWithoutEquals(const TempFolder& dir) {
    WriteFile(dir.PathOf("syntax.ini"), GoodLines() + "\n  just words\n");
    return dir.PathOf("syntax.ini");
}

std::string LineWithNul(const TempFolder& dir) {
    WriteFile(dir.PathOf("nul.ini"), GoodLines() + std::string("two = a\0b.so\n", 13));
    return dir.PathOf("nul.ini");
}

std::string EmptyPath(const TempFolder& dir) {
    WriteFile(dir.PathOf("empty.ini"), "; header\r\n" + GoodLines() + "two =\r\n");
    return dir.PathOf("empty.ini");
}

class ConfigFailureTest : public PluginManagerTest,
                          public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFailureTest, LoadsNothingAndSaysWhereInARecord) {
    const std::string config = GetParam().make(dir);
    if (GetParam().make == UnreadableConfig && access(config.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "file permissions do not bind this user";
    }
    EXPECT_EQ(Load(config), 0);
    EXPECT_EQ(PluginManager_GetLastError(manager), GetParam().code);
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(IsLoaded(kPluginOne));
    EXPECT_EQ(CountRecords(5, {config, GetParam().detail}), 1u) << log.Text();

    // The failed call leaves the manager ready for a good file.
    ASSERT_EQ(Load(WriteConfig("one = " + kPluginOne + "\n")), 1);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Configs, ConfigFailureTest,
    ::testing::Values(
        ConfigCase{"Missing", NoConfig, PLUGINMANAGER_E_CONFIG_OPEN, "No such file or directory"},
        ConfigCase{"Directory", ConfigDirectory, PLUGINMANAGER_E_CONFIG_OPEN, "not a regular file"},
        ConfigCase{"Fifo", ConfigFifo, PLUGINMANAGER_E_CONFIG_OPEN, "not a regular file"},
        ConfigCase{"Unreadable", UnreadableConfig, PLUGINMANAGER_E_CONFIG_OPEN,
                   "Permission denied"},
        ConfigCase{"NoEquals", LineWithoutEquals, PLUGINMANAGER_E_CONFIG_SYNTAX, "line 4: no '='"},
        ConfigCase{"NulByte", LineWithNul, PLUGINMANAGER_E_CONFIG_SYNTAX, "line 3: NUL"},
        ConfigCase{"EmptyPathAfterCrlf", EmptyPath, PLUGINMANAGER_E_CONFIG_SYNTAX,
                   "line 4: empty library path"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Warnings ------------------------------------------------------------------------------

TEST_F(PluginManagerTest, WarnsAboutFilesOthersMayWriteAndLoadsThem) {
    const std::string groupWritable = CopyLibrary(kPluginOne, "group.so", 0775);
    const std::string otherWritable = CopyLibrary(kPluginTwo, "other.so", 0757);
    const std::string privateLibrary = CopyLibrary(kPluginDep, "private.so", 0755);
    const std::string config = WriteConfig("g = group.so\no = other.so\np = private.so\n");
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

// --- Arguments and calls from handlers -----------------------------------------------------

TEST_F(PluginManagerTest, RejectsNullArgumentsAndReservedFlags) {
    const std::string config = WriteConfig("one = " + kPluginOne + "\n");
    EXPECT_EQ(
        PluginManager_DynamicLoadPlugins(nullptr, config.c_str(), OnLoad, OnUnload, OnOther, 0, 30),
        0);
    EXPECT_EQ(PluginManager_GetLastError(nullptr), PLUGINMANAGER_E_INVALID_ARGUMENT);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(nullptr, "one", "TestPlugin_Id"), nullptr);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(nullptr), -1);
    EXPECT_EQ(PluginManager_Destroy(nullptr), -1);

    struct Case {
        const char* label;
        const char* config;
        PluginManager_Handler onLoad;
        int32_t flags;
    };
    const Case cases[] = {
        {"null config", nullptr, OnLoad, 0},
        {"null onLoad", config.c_str(), nullptr, 0},
        {"reserved flag", config.c_str(), OnLoad, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(PluginManager_DynamicLoadPlugins(manager, row.config, row.onLoad, OnUnload,
                                                   OnOther, row.flags, 30),
                  0);
        EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_E_INVALID_ARGUMENT);
    }
    EXPECT_TRUE(g_events.empty());

    // onUnload and onOther are optional.
    const std::string skipping = WriteConfig("bad = missing.so\none = " + kPluginOne + "\n");
    ASSERT_EQ(PluginManager_DynamicLoadPlugins(manager, skipping.c_str(), OnLoad, nullptr, nullptr,
                                               0, 30),
              1);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, nullptr, "TestPlugin_Id"), nullptr);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "one", nullptr), nullptr);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_E_INVALID_ARGUMENT);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"one"}));
    EXPECT_EQ(g_events.size(), 1u);
}

// What a handler got back when it called into its own manager: {result, code} per call.
std::vector<std::pair<intptr_t, int32_t>> g_calls;
std::string g_config;

int32_t OnLoadCallingBack(intptr_t value, intptr_t, intptr_t) {
    void* manager = reinterpret_cast<void*>(value);
    const auto call = [manager](intptr_t result) {
        g_calls.emplace_back(result, PluginManager_GetLastError(manager));
    };
    call(PluginManager_DynamicLoadPlugins(manager, g_config.c_str(), OnLoad, nullptr, nullptr, 0,
                                          30));
    call(PluginManager_DynamicUnloadPlugins(manager));
    call(PluginManager_Destroy(manager));
    return 0;
}

int32_t OnUnloadCallingBack(intptr_t, intptr_t, intptr_t) {
    const int32_t result = PluginManager_DynamicLoadPlugins(g_manager, g_config.c_str(), OnLoad,
                                                            nullptr, nullptr, 0, 30);
    g_calls.emplace_back(result, PluginManager_GetLastError(g_manager));
    return 0;
}

TEST_F(PluginManagerTest, RefusesLoadUnloadAndDestroyFromItsHandlers) {
    g_config = WriteConfig("one = " + kPluginOne + "\n");
    g_calls.clear();
    ASSERT_EQ(PluginManager_DynamicLoadPlugins(manager, g_config.c_str(), OnLoadCallingBack,
                                               OnUnloadCallingBack, nullptr, 0, 30),
              1);
    const std::vector<std::pair<intptr_t, int32_t>> busy = {
        {0, PLUGINMANAGER_E_BUSY}, {-1, PLUGINMANAGER_E_BUSY}, {-1, PLUGINMANAGER_E_BUSY}};
    EXPECT_EQ(g_calls, busy);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK) << "the load succeeded";
    EXPECT_EQ(LookUpId(manager, "one"), 1);

    g_calls.clear();
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(g_calls, (std::vector<std::pair<intptr_t, int32_t>>{{0, PLUGINMANAGER_E_BUSY}}));
    EXPECT_FALSE(IsLoaded(kPluginOne));
    EXPECT_TRUE(g_events.empty()) << "no nested load reported anything";
}

}  // namespace
