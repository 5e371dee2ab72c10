// Tests of the plugin manager with real plugin libraries, on every system: what is loaded from
// where, what the handlers hear and when, which symbols are handed out, and how failures are
// reported. The fixture and the rows' shape: PluginManagerTest.h.
#include "PluginManagerTest.h"

namespace pluginmanager_test {
namespace {

// --- Load and unload order -----------------------------------------------------------------

TEST_F(PluginManagerTest, ReportsLoadsInFileOrderAndUnloadsInReverse) {
    // The three libraries answer with different ids (one 1, two 2, dep 3), so a name tied to the
    // wrong library shows up in the comparison as well as a wrong order.
    ASSERT_EQ(Load(WriteConfig("one = " + kPluginOne + "\nshared = " + kPluginDep +
                               "\ntwo = " + kPluginTwo + "\n")),
              1);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);
    const auto m = reinterpret_cast<intptr_t>(manager);
    // The id was looked up from inside onLoad: each library is open while it is reported.
    const std::vector<std::tuple<intptr_t, std::string, intptr_t, int>> loads = {
        {m, "one", 0, 1}, {m, "shared", 1, 3}, {m, "two", 2, 2}};
    // Tuples let one comparison check the number of events, their order and each field: first
    // argument, name, third argument, and the id found from inside the handler.
    std::vector<std::tuple<intptr_t, std::string, intptr_t, int>> seen;
    for (const Event& event : EventsOf(Event::kLoad)) {
        seen.emplace_back(event.first, event.name, event.third, event.id);
    }
    EXPECT_EQ(seen, loads);

    // Emptied so that the total further down counts only what the unload reports.
    g_events.clear();
    ASSERT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    // onUnload(context, name, 0), newest first, each plugin still loaded while reported.
    const std::vector<std::tuple<intptr_t, std::string, intptr_t, int>> unloads = {
        {2, "two", 0, 2}, {1, "shared", 0, 3}, {0, "one", 0, 1}};
    seen.clear();
    for (const Event& event : EventsOf(Event::kUnload)) {
        // Here the first argument is no longer the manager: it is 2, 1, 0, equal to the index that
        // each plugin had when it was loaded.
        seen.emplace_back(event.first, event.name, event.third, event.id);
    }
    EXPECT_EQ(seen, unloads);
    // Three unloads were matched above, so a total of three means that no event of another kind
    // came with them.
    EXPECT_EQ(g_events.size(), 3u);
    for (const std::string& library : {kPluginOne, kPluginTwo, kPluginDep}) {
        EXPECT_FALSE(IsLoaded(library)) << library;
    }
    // The name has to go together with the library, or a caller could be handed an address in code
    // that is no longer mapped.
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "one", "TestPlugin_Id"), nullptr);
}

TEST_F(PluginManagerTest, DuplicateNamesLoadEveryLineAndLookupTakesTheFirst) {
    // The library with id 2 is listed first, so the lookup below tells the two rules apart: 2
    // means the first line answers, 1 would mean that the later line replaced it.
    ASSERT_EQ(Load(WriteConfig("rtsp = " + kPluginTwo + "\nrtsp = " + kPluginOne + "\n")), 1);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"rtsp", "rtsp"}));
    // The second library is open although no lookup by name can reach it, and the unload has to
    // close it all the same.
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
    // The path is the same one, and still the call is refused: a manager takes a second load only
    // after an unload.
    EXPECT_EQ(Load(config), 0);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_E_ALREADY_LOADED);
    EXPECT_EQ(CountRecords(5, {"loaded already"}), 1u);
    EXPECT_EQ(EventsOf(Event::kLoad).size(), 1u) << "the refused call reports nothing";

    ASSERT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0) << "nothing left to unload";
    g_events.clear();
    ASSERT_EQ(Load(config), 1);
    // The code left by the refused load must not outlast a load that succeeds.
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);
    ASSERT_EQ(EventsOf(Event::kLoad).size(), 1u);
    EXPECT_EQ(EventsOf(Event::kLoad)[0].third, 0) << "indexes count from 0 again";
    EXPECT_EQ(LookUpId(manager, "one"), 1);
}

TEST_F(PluginManagerTest, DestroyClosesLibrariesWithoutReporting) {
    ASSERT_EQ(Load(WriteConfig("one = " + kPluginOne + "\ndep = " + kPluginDep + "\n")), 1);
    // Shows that the library was open, so that the checks after the destroy cannot pass on a
    // library that never loaded.
    ASSERT_TRUE(IsLoaded(kPluginOne));
    g_events.clear();
    EXPECT_EQ(PluginManager_Destroy(manager), 0);
    // The handle is dead once the destroy has succeeded, so the fixture must not keep it for later
    // use.
    manager = nullptr;
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(IsLoaded(kPluginOne));
    EXPECT_FALSE(IsLoaded(kPluginDep));
    EXPECT_FALSE(IsLoaded(PM_TEST_DEP)) << "the dependency goes with its plugin";
}

// --- Symbols -------------------------------------------------------------------------------

TEST_F(PluginManagerTest, HandsOutOnlySymbolsOfThePluginsOwnLibrary) {
    ASSERT_EQ(Load(WriteConfig("dep = " + kPluginDep + "\none = " + kPluginOne + "\n")), 1);
    // On POSIX, without the ownership check these would be found: the handle reaches the
    // dependency. On Windows the loader's lookup never reaches it.
    ASSERT_TRUE(IsLoaded(kPluginDep));

    struct Case {
        const char* plugin;
        const char* symbol;
        bool found;
    };
    // Each refusal has a different cause: a symbol from a dependency, one from the C library, one
    // that does not exist, a name in the wrong case, and a name not in the config.
    const Case cases[] = {
        {"dep", "TestPlugin_Id", true},
        {"dep", "TestDep_Helper", false},  // defined by the library dep links against
        {"dep", "malloc", false},          // from the C library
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
    // Both plugins export TestPlugin_Id, and 3 is the answer of dep's own copy; 1 would have come
    // from the other library.
    EXPECT_EQ(LookUpId(manager, "dep"), 3);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK)
        << "not found is no failure of the manager";
}

// --- Paths ---------------------------------------------------------------------------------

TEST_F(PluginManagerTest, ReadsTheWindowsStyleNameFromTheCurrentDirectory) {
    CopyLibrary(kPluginOne, "one.so");
    WriteConfig("rtsp = one.so\n", "Sluice_Plugin.ini");
    CurrentDirectory cwd(dir.Path());
    ASSERT_EQ(Load(".\\Sluice_Plugin.ini"), 1) << log.Text();
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"rtsp"}));
    EXPECT_EQ(LookUpId(manager, "rtsp"), 1);
}

// --- Libraries that do not open, configs that cannot be used (rows: per system) -----------

TEST_P(SkipTest, SkipsWithWarningAndOnOtherThenGoesOn) {
    const std::string path = GetParam().make(dir);
    // The bad line stands before the good one, so the load of one proves that the skip did not end
    // the pass over the file.
    ASSERT_EQ(Load(WriteConfig("bad = " + path + "\none = " + kPluginOne + "\n")), 1);
    // A skipped library is no failure of the call: the result is 1 and the code is OK, and only
    // onOther and the log tell of it.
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
    // A library file that failed to load is not left mapped (a FIFO is not asked: the loader
    // would wait on it).
    if (std::filesystem::is_regular_file(std::filesystem::u8path(path))) {
        EXPECT_FALSE(IsLoaded(path));
    }
}

TEST_P(ConfigFailureTest, LoadsNothingAndSaysWhereInARecord) {
    const std::string config = GetParam().make(dir);
    // The check is optional, and it comes after make because it examines the file that make has
    // just written.
    const char* skip = GetParam().skipReason ? GetParam().skipReason(config) : nullptr;
    if (skip != nullptr) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(Load(config), 0);
    EXPECT_EQ(PluginManager_GetLastError(manager), GetParam().code);
    // The config is refused as a whole: no handler is called, not even for lines before the one at
    // fault.
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(IsLoaded(kPluginOne));
    // The caller gets only 0 and a code, so the path and the detail can be found nowhere but in
    // this record.
    EXPECT_EQ(CountRecords(5, {config, GetParam().detail}), 1u) << log.Text();

    // The failed call leaves the manager ready for a good file.
    ASSERT_EQ(Load(WriteConfig("one = " + kPluginOne + "\n")), 1);
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK);
}

// --- Arguments and calls from handlers -----------------------------------------------------

TEST_F(PluginManagerTest, RejectsNullArgumentsAndReservedFlags) {
    // The file is a good one, so each refusal below can come only from the argument that is wrong.
    const std::string config = WriteConfig("one = " + kPluginOne + "\n");
    EXPECT_EQ(
        PluginManager_DynamicLoadPlugins(nullptr, config.c_str(), OnLoad, OnUnload, OnOther, 0, 30),
        0);
    EXPECT_EQ(PluginManager_GetLastError(nullptr), PLUGINMANAGER_E_INVALID_ARGUMENT);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(nullptr, "one", "TestPlugin_Id"), nullptr);
    // Failure looks different per function: a load returns 0 and a lookup nullptr, while unload
    // and destroy return -1 because 0 is their success.
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(nullptr), -1);
    EXPECT_EQ(PluginManager_Destroy(nullptr), -1);

    struct Case {
        const char* label;
        const char* config;
        PluginManager_Handler onLoad;
        int32_t flags;
    };
    // Each row spoils exactly one argument and keeps the others valid, so no check can hide behind
    // another.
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
    // The missing library would be told to onOther and the unload below to onUnload, so both null
    // handlers are really reached and have to be passed over.
    ASSERT_EQ(PluginManager_DynamicLoadPlugins(manager, skipping.c_str(), OnLoad, nullptr, nullptr,
                                               0, 30),
              1);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, nullptr, "TestPlugin_Id"), nullptr);
    EXPECT_EQ(PluginManager_GetPluginFuncPtr(manager, "one", nullptr), nullptr);
    // A null name or symbol is an error of the caller and sets the code, unlike a name that is
    // simply not found, which leaves it at OK.
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_E_INVALID_ARGUMENT);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(NamesOf(Event::kLoad), (std::vector<std::string>{"one"}));
    EXPECT_EQ(g_events.size(), 1u);
}

// What a handler got back when it called into its own manager: {result, code} per call.
std::vector<std::pair<intptr_t, int32_t>> g_calls;
// The path that the handlers below try to load; it is a global because a handler is a plain
// function with fixed arguments and cannot capture anything.
std::string g_config;

int32_t OnLoadCallingBack(intptr_t value, intptr_t, intptr_t) {
    void* manager = reinterpret_cast<void*>(value);
    // The argument is evaluated before the body runs, so each manager call has finished when its
    // code is read, and the next call has not yet replaced it.
    const auto call = [manager](intptr_t result) {
        g_calls.emplace_back(result, PluginManager_GetLastError(manager));
    };
    // The nested load is given the recording OnLoad and not this function: if it were let through,
    // it would leave an event for the test to find instead of calling back again.
    call(PluginManager_DynamicLoadPlugins(manager, g_config.c_str(), OnLoad, nullptr, nullptr, 0,
                                          30));
    call(PluginManager_DynamicUnloadPlugins(manager));
    call(PluginManager_Destroy(manager));
    return 0;
}

// An unload handler gets the plugin's context as its first argument and not the manager, so the
// manager has to come from the global.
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
    // The handler left a busy code behind three times, and the outer load has to replace it with
    // its own outcome before it returns.
    EXPECT_EQ(PluginManager_GetLastError(manager), PLUGINMANAGER_OK) << "the load succeeded";
    // The refused unload and destroy had no effect: the plugin is still there and answers.
    EXPECT_EQ(LookUpId(manager, "one"), 1);

    g_calls.clear();
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    // One plugin means one call of the unload handler, and so a single entry; its result is 0
    // because a load reports failure that way.
    EXPECT_EQ(g_calls, (std::vector<std::pair<intptr_t, int32_t>>{{0, PLUGINMANAGER_E_BUSY}}));
    EXPECT_FALSE(IsLoaded(kPluginOne));
    EXPECT_TRUE(g_events.empty()) << "no nested load reported anything";
}

}  // namespace
}  // namespace pluginmanager_test
