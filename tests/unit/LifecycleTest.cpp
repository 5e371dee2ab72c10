// Starting and stopping: what reaches the plugin manager, in which order, and the counting.
#include <cstdint>
#include <cstdio>

#include "SluiceTest.h"

using Calls = std::vector<std::string>;

class LifecycleTest : public SluiceTest {};

TEST_F(LifecycleTest, FirstStartCreatesManagerAndLoadsTheConfigFile) {
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Manager().Calls(), (Calls{"Create", "DynamicLoadPlugins"}));
    EXPECT_EQ(Manager().loadManager, Manager().createResult);
    EXPECT_EQ(Manager().configFile, ".\\Sluice_Plugin.ini");
    EXPECT_EQ(Manager().flags, 0);
    EXPECT_EQ(Manager().interval, 30);
    ASSERT_NE(Manager().onLoad, nullptr);
    ASSERT_NE(Manager().onUnload, nullptr);
    ASSERT_NE(Manager().onOther, nullptr);
    EXPECT_NE(Manager().onLoad, Manager().onUnload);
    EXPECT_NE(Manager().onLoad, Manager().onOther);
    EXPECT_NE(Manager().onUnload, Manager().onOther);
    EXPECT_TRUE(Records().empty());
}

TEST_F(LifecycleTest, StartsAndStopsNestAndOnlyTheOutermostReachesTheManager) {
    List<0>("p");
    ASSERT_EQ(Sluice_Init(), 0);
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Manager().Calls(), (Calls{"Create", "DynamicLoadPlugins"}));
    EXPECT_EQ(fake::Plugin(0).inits, 1);

    Manager().ClearCalls();
    Sluice_Fini();
    EXPECT_TRUE(Manager().Calls().empty());
    IStreamInterface* stream = Sluice_CreateInstance("p:still-here");
    ASSERT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);

    Sluice_Fini();
    EXPECT_EQ(Manager().Calls(), (Calls{"DynamicUnloadPlugins", "Destroy"}));
    EXPECT_EQ(Manager().lastManagerArg, Manager().createResult);
    EXPECT_EQ(fake::Plugin(0).finis, 1);

    // Stopped: the registry is empty and the next start runs the whole start again.
    ClearRecords();
    EXPECT_EQ(Sluice_CreateInstance("p:x"), nullptr);
    ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                    "sluice CreateInstance,  get plugin failed, p");
    Manager().ClearCalls();
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Manager().Calls(), (Calls{"Create", "DynamicLoadPlugins"}));
}

TEST_F(LifecycleTest, FailedCreationIsRecordedAndLeavesTheLibraryStopped) {
    Manager().createResult = nullptr;
    EXPECT_EQ(Sluice_Init(), -1);
    EXPECT_EQ(Manager().Calls(), (Calls{"Create"}));
    ExpectOnlyError("Sluice_Init", "sluice init failed, plugin manager create error",
                    "sluice init failed, plugin manager create error");

    // Not counted: a stop does nothing, and the next start tries again from the beginning.
    Manager().ClearCalls();
    Sluice_Fini();
    EXPECT_TRUE(Manager().Calls().empty());
    Manager().createResult = reinterpret_cast<void*>(0x7777);
    EXPECT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Manager().Calls(), (Calls{"Create", "DynamicLoadPlugins"}));
}

TEST_F(LifecycleTest, FailedLoadFetchesTheErrorRecordsAndDestroysTheManager) {
    Manager().createResult = reinterpret_cast<void*>(0xabc0);
    Manager().loadResult = 0;
    Manager().lastError = -42;
    EXPECT_EQ(Sluice_Init(), -1);
    EXPECT_EQ(Manager().Calls(),
              (Calls{"Create", "DynamicLoadPlugins", "GetLastError", "Destroy"}));
    EXPECT_EQ(Manager().lastManagerArg, reinterpret_cast<void*>(0xabc0));
    // %p as this system's C library prints it: 0xabc0 with glibc, 000000000000ABC0 with
    // Windows' C runtime.
    char handle[32];
    std::snprintf(handle, sizeof handle, "%p", reinterpret_cast<void*>(0xabc0));
    ExpectOnlyError(
        "Sluice_Init", "sluice init failed, plugin manager load error, pluginhandle:%p, err:%d",
        "sluice init failed, plugin manager load error, pluginhandle:" + std::string(handle) +
            ", err:-42");

    Manager().ClearCalls();
    Sluice_Fini();
    EXPECT_TRUE(Manager().Calls().empty());
}

TEST_F(LifecycleTest, EntriesLeftByAFailedLoadAreDroppedByTheNextStart) {
    List<0>("left");
    Manager().loadResult = 0;
    EXPECT_EQ(Sluice_Init(), -1);
    EXPECT_EQ(fake::Plugin(0).inits, 1);

    // The next start empties the registry before it even creates the manager.
    Manager().Reset();
    Manager().createResult = nullptr;
    EXPECT_EQ(Sluice_Init(), -1);
    ClearRecords();
    EXPECT_EQ(Sluice_CreateInstance("left:x"), nullptr);
    ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                    "sluice CreateInstance,  get plugin failed, left");
    EXPECT_EQ(fake::Plugin(0).finis, 0);  // dropped without a call
}

TEST_F(LifecycleTest, StartSucceedsWhenNoPluginCameUpOrAllWereRefused) {
    List<0>("broken", {SLUICE_ENTRY_FORCE_IFRAME});
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(fake::Plugin(0).inits, 0);
    // Counted: the stop that balances it unloads and destroys.
    Manager().ClearCalls();
    Sluice_Fini();
    EXPECT_EQ(Manager().Calls(), (Calls{"DynamicUnloadPlugins", "Destroy"}));
}

TEST_F(LifecycleTest, FinalStopDropsEntriesTheUnloadingLeftBehindWithoutCallingThem) {
    List<0>("kept");
    Manager().onUnloadPlugins = [] {};  // the manager reports nothing
    ASSERT_EQ(Sluice_Init(), 0);
    Sluice_Fini();
    EXPECT_EQ(fake::Plugin(0).finis, 0);
    // Right after the stop, before any other start could empty it: the entry is gone, so no
    // stream can reach a library the manager has closed.
    ClearRecords();
    EXPECT_EQ(Sluice_CreateInstance("kept:x"), nullptr);
    ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                    "sluice CreateInstance,  get plugin failed, kept");
    EXPECT_EQ(fake::Plugin(0).creates, 0);

    Manager().onLoadPlugins = [] {};  // and the next start loads nothing
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Sluice_CreateInstance("kept:x"), nullptr);
}

TEST_F(LifecycleTest, OnlyZeroFromTheLoadIsAFailure) {
    // The manager's result is "nonzero means loaded": negative and large values start too.
    for (int32_t loaded : {1, -1, 2, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(loaded);
        Manager().Reset();
        fake::ResetPlugins();
        List<0>("p");
        Manager().loadResult = loaded;
        ClearRecords();
        ASSERT_EQ(Sluice_Init(), 0);
        EXPECT_EQ(Manager().Calls(), (Calls{"Create", "DynamicLoadPlugins"}));
        EXPECT_EQ(Records().size(), 1u);  // the load record only, no error
        EXPECT_TRUE(CanOpen("p:x"));
        Manager().ClearCalls();
        Sluice_Fini();
        EXPECT_EQ(Manager().Calls(), (Calls{"DynamicUnloadPlugins", "Destroy"}));
        EXPECT_EQ(fake::Plugin(0).finis, 1);
    }
}

TEST_F(LifecycleTest, StrayStopsAreIgnoredAndCannotKeepTheLibraryFromStarting) {
    Sluice_Fini();
    Sluice_Fini();
    EXPECT_TRUE(Manager().Calls().empty());
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Manager().Calls(), (Calls{"Create", "DynamicLoadPlugins"}));
    Manager().ClearCalls();
    Sluice_Fini();  // balances the one start
    EXPECT_EQ(Manager().Calls(), (Calls{"DynamicUnloadPlugins", "Destroy"}));
    EXPECT_TRUE(Records().empty());
}
