// Lookups from many threads at once while nothing loads or unloads.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogRecords.h"
#include "PluginManager.h"
#include "TempFolder.h"

namespace {

// Checks that symbol lookups give the same answers under contention as on one thread. One manager
// loads three real libraries, the main thread notes what each lookup returns, and eight threads
// then repeat the lookups and count the answers that differ. They share the manager and the table
// without changing either, and they are joined before the unload.
int32_t IgnoreLoad(intptr_t, intptr_t, intptr_t) {
    return 0;
}

struct Lookup {
    const char* plugin;
    const char* symbol;
    void* expected;  // taken from one thread before the others start
};

TEST(PluginManagerConcurrencyTest, LookupsFromManyThreadsAgree) {
    sluice::test::TempFolder dir;
    sluice::test::LogCapture log(dir.PathOf("records.log"));
    const std::string config = dir.PathOf("plugins.ini");
    sluice::test::WriteFile(config, std::string("[Plugins]\none = ") + PM_PLUGIN_ONE + "\ntwo = " +
                                        PM_PLUGIN_TWO + "\ndep = " + PM_PLUGIN_DEP + "\n");
    void* manager = PluginManager_Create();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(PluginManager_DynamicLoadPlugins(manager, config.c_str(), IgnoreLoad, nullptr,
                                               nullptr, 0, 30),
              1);

    std::vector<Lookup> lookups = {
        {"one", "TestPlugin_Id", nullptr},  {"one", "TestPlugin_OnlyInOne", nullptr},
        {"two", "TestPlugin_Id", nullptr},  {"dep", "TestPlugin_Id", nullptr},
        {"dep", "TestDep_Helper", nullptr}, {"none", "TestPlugin_Id", nullptr}};
    for (Lookup& lookup : lookups) {
        lookup.expected = PluginManager_GetPluginFuncPtr(manager, lookup.plugin, lookup.symbol);
    }
    // Without these two anchors a manager that answered nullptr to everything would agree with
    // itself and pass.
    ASSERT_NE(lookups[0].expected, nullptr);
    ASSERT_EQ(lookups[4].expected, nullptr);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while earlier threads run; the rest
        // is captured by reference and outlives them through the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                // The offset spreads the threads over the rows: at i = 0 thread 0 takes row 0 and
                // thread 7 takes row 7 % 6 = 1.
                const Lookup& lookup = lookups[static_cast<size_t>(i + t) % lookups.size()];
                if (PluginManager_GetPluginFuncPtr(manager, lookup.plugin, lookup.symbol) !=
                    lookup.expected) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(PluginManager_Destroy(manager), 0);
}

}  // namespace
