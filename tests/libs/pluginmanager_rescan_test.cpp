// The plugin manager's rescans of its config file, with real plugin libraries and a short
// interval (PLUGINMANAGER_RESCAN_MS): new lines are loaded and reported on the rescan thread,
// changed and removed ones are told once and wait for the next start, and the thread is gone by
// the time an unload or destroy returns, however long its interval.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogRecords.h"
#include "PluginManager.h"
#include "TempFolder.h"
#include "TestSystem.h"
#include "kivlog.h"

namespace {

using sluice::test::LogCapture;
using sluice::test::Record;
using sluice::test::TempFolder;
using sluice::test::WriteFile;

constexpr auto kPatience = std::chrono::seconds(30);  // a bound for failures, never a pace

struct Event {
    bool load;
    std::string name;
    int id;  // TestPlugin_Id looked up from inside the handler
    std::thread::id thread;
};

// What the handlers heard; they run on the rescan thread too.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> events;                   // guarded by lock
    void* manager = nullptr;                     // set before the load
    std::function<void(const char*)> onNewLoad;  // runs inside onLoad, on the handler's thread
};
Heard g_heard;

int LookUpId(const char* name) {
    using IdFunction = int (*)();
    auto id = reinterpret_cast<IdFunction>(
        PluginManager_GetPluginFuncPtr(g_heard.manager, name, "TestPlugin_Id"));
    return id != nullptr ? id() : 0;
}

void Note(bool load, const char* name) {
    const int id = LookUpId(name);
    {
        std::lock_guard<std::mutex> guard(g_heard.lock);
        g_heard.events.push_back(Event{load, name, id, std::this_thread::get_id()});
    }
    g_heard.changed.notify_all();
}

int32_t OnLoad(intptr_t, intptr_t name, intptr_t) {
    // The test's part first: what it does is then written before the event is noted.
    if (g_heard.onNewLoad) {
        g_heard.onNewLoad(reinterpret_cast<const char*>(name));
    }
    Note(true, reinterpret_cast<const char*>(name));
    return 0;
}

int32_t OnUnload(intptr_t, intptr_t name, intptr_t) {
    Note(false, reinterpret_cast<const char*>(name));
    return 0;
}

using sluice::test::ThreadCount;  // the rescan thread is one of them while it runs

class RescanTest : public ::testing::Test {
protected:
    void SetUp() override {
        sluice::test::SetEnv("PLUGINMANAGER_RESCAN_MS", "20");
        {
            std::lock_guard<std::mutex> guard(g_heard.lock);
            g_heard.events.clear();
        }
        g_heard.onNewLoad = nullptr;
        // A sanitizer may start a thread of its own with the first thread of the program: that
        // one comes before the count.
        std::thread([] {}).join();
        m_threads = ThreadCount();
        manager = PluginManager_Create();
        ASSERT_NE(manager, nullptr);
        g_heard.manager = manager;
    }
    void TearDown() override {
        if (manager != nullptr) {
            PluginManager_Destroy(manager);
        }
        g_heard.manager = nullptr;
        g_heard.onNewLoad = nullptr;
        sluice::test::UnsetEnv("PLUGINMANAGER_RESCAN_MS");
    }

    // Written whole and then renamed into place, so that no rescan reads half of it.
    void WriteConfig(const std::string& lines) {
        WriteFile(m_config + ".new", "[Plugins]\n" + lines);
        std::filesystem::rename(m_config + ".new", m_config);
    }

    int32_t Load(int32_t interval = 30) {
        return PluginManager_DynamicLoadPlugins(manager, m_config.c_str(), OnLoad, OnUnload,
                                                nullptr, PLUGINMANAGER_FLAGS_NONE, interval);
    }

    // Waits until `name` has been reported to onLoad; the event.
    Event WaitForLoad(const std::string& name) {
        std::unique_lock<std::mutex> lock(g_heard.lock);
        Event found{};
        const bool heard = g_heard.changed.wait_for(lock, kPatience, [&] {
            for (const Event& e : g_heard.events) {
                if (e.load && e.name == name) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(heard) << name << " was never loaded";
        return found;
    }

    std::vector<std::string> Names(bool load) {
        std::lock_guard<std::mutex> guard(g_heard.lock);
        std::vector<std::string> names;
        for (const Event& e : g_heard.events) {
            if (e.load == load) {
                names.push_back(e.name);
            }
        }
        return names;
    }

    // The manager's records that hold `part`.
    std::vector<Record> RecordsWith(const std::string& part) const {
        std::vector<Record> found;
        for (const Record& r : m_log.Records()) {
            if (r.tag == "PluginManager" && r.message.find(part) != std::string::npos) {
                found.push_back(r);
            }
        }
        return found;
    }

    // Waits until the log holds a record with `part`. The log is a file: it is read again
    // until the record is there or patience runs out.
    bool WaitForRecord(const std::string& part) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (RecordsWith(part).empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    TempFolder m_dir{"pm-rescan"};
    LogCapture m_log{m_dir.PathOf("log.txt")};
    const std::string m_config = m_dir.PathOf("plugins.ini");
    size_t m_threads = 0;
    void* manager = nullptr;
};

TEST_F(RescanTest, ANewLineIsLoadedAndReportedOnTheRescanThreadAndUnloadedWithTheRest) {
    WriteConfig("one = " PM_PLUGIN_ONE "\n");
    ASSERT_NE(Load(), 0);
    EXPECT_EQ(ThreadCount(), m_threads + 1) << "the rescan thread";
    WriteConfig("one = " PM_PLUGIN_ONE "\ntwo = " PM_PLUGIN_TWO "\n");

    const Event two = WaitForLoad("two");
    EXPECT_NE(two.thread, std::this_thread::get_id()) << "loaded by the rescan thread";
    EXPECT_EQ(two.id, 2) << "its onLoad finds its functions, as at a start";
    const std::vector<Record> told = RecordsWith("line 3: new plugin two, loading it");
    ASSERT_EQ(told.size(), 1u) << m_log.Text();
    EXPECT_EQ(told[0].level, KIVLOG_LEVEL_INFO);

    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(Names(false), (std::vector<std::string>{"two", "one"})) << "newest first";
    EXPECT_EQ(ThreadCount(), m_threads) << "the rescan thread has ended when the unload returns";
}

TEST_F(RescanTest, ChangedAndRemovedLinesAreToldOnceAndWaitForTheNextStart) {
    WriteConfig("one = " PM_PLUGIN_ONE "\ntwo = " PM_PLUGIN_TWO "\n");
    ASSERT_NE(Load(), 0);
    WriteConfig("one = " PM_PLUGIN_TWO "\n");
    ASSERT_TRUE(WaitForRecord("no longer lists plugin two")) << m_log.Text();
    ASSERT_TRUE(WaitForRecord("plugin one now names")) << m_log.Text();
    // A line added later shows that rescans went on meanwhile, and told nothing again.
    WriteConfig("one = " PM_PLUGIN_TWO "\nmarker = " PM_PLUGIN_ONE "\n");
    WaitForLoad("marker");

    const std::vector<Record> removed = RecordsWith("no longer lists plugin two");
    ASSERT_EQ(removed.size(), 1u) << m_log.Text();
    EXPECT_EQ(removed[0].level, KIVLOG_LEVEL_WARNING);
    EXPECT_NE(removed[0].message.find("it stays loaded until the next start"), std::string::npos);
    const std::vector<Record> changed = RecordsWith("plugin one now names");
    ASSERT_EQ(changed.size(), 1u) << m_log.Text();
    EXPECT_EQ(changed[0].level, KIVLOG_LEVEL_WARNING);
    EXPECT_NE(changed[0].message.find("line 2: plugin one now names " PM_PLUGIN_TWO
                                      "; the change takes effect at the next start"),
              std::string::npos)
        << changed[0].message;

    EXPECT_EQ(Names(true), (std::vector<std::string>{"one", "two", "marker"}));
    EXPECT_EQ(LookUpId("one"), 1) << "the plugin loaded at the start serves its name";
    EXPECT_EQ(LookUpId("two"), 2) << "a removed plugin stays until the next start";
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(Names(false), (std::vector<std::string>{"marker", "two", "one"}));

    // The next start reads the file as it is.
    {
        std::lock_guard<std::mutex> guard(g_heard.lock);
        g_heard.events.clear();
    }
    ASSERT_NE(Load(), 0);
    EXPECT_EQ(Names(true), (std::vector<std::string>{"one", "marker"}));
    EXPECT_EQ(LookUpId("one"), 2);
}

// A line whose library was skipped at the start has no plugin loaded: its going is not told as a
// plugin that stays, and its change as none that serves meanwhile.
TEST_F(RescanTest, ALineWhoseLibraryNeverLoadedIsNotToldAsAPluginThatStays) {
    WriteConfig("one = " PM_PLUGIN_ONE "\nbad7 = ./missing.so\nmoved = ./missing.so\n");
    ASSERT_NE(Load(), 0);
    WriteConfig("one = " PM_PLUGIN_ONE "\nmoved = ./elsewhere.so\nmarker = " PM_PLUGIN_TWO "\n");
    WaitForLoad("marker");  // the same rescan told of bad7 and moved first

    EXPECT_TRUE(RecordsWith("lists plugin bad7").empty()) << m_log.Text();
    const std::vector<Record> moved = RecordsWith("plugin moved now names");
    ASSERT_EQ(moved.size(), 1u) << m_log.Text();
    EXPECT_EQ(moved[0].level, KIVLOG_LEVEL_WARNING);
    EXPECT_NE(moved[0].message.find("line 3: plugin moved now names ./elsewhere.so; no plugin of "
                                    "that name is loaded, and the line is read at the next start"),
              std::string::npos)
        << moved[0].message;
    EXPECT_EQ(moved[0].message.find("serves"), std::string::npos) << moved[0].message;
    EXPECT_EQ(Names(true), (std::vector<std::string>{"one", "marker"}));
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
}

TEST_F(RescanTest, AFaultyConfigIsToldOnceAndTheMendedFileIsReadAgain) {
    WriteConfig("one = " PM_PLUGIN_ONE "\n");
    ASSERT_NE(Load(), 0);
    WriteConfig("one = " PM_PLUGIN_ONE "\nno equals sign here\n");
    ASSERT_TRUE(WaitForRecord("rescan: config file")) << m_log.Text();
    // The file stays faulty for some twenty-five rescans, each of which must keep quiet.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WriteConfig("one = " PM_PLUGIN_ONE "\ntwo = " PM_PLUGIN_TWO "\n");
    WaitForLoad("two");
    const std::vector<Record> told = RecordsWith("rescan: config file");
    ASSERT_EQ(told.size(), 1u) << m_log.Text();
    EXPECT_EQ(told[0].level, KIVLOG_LEVEL_WARNING);
    EXPECT_NE(told[0].message.find("line 3: "), std::string::npos) << told[0].message;
    EXPECT_NE(told[0].message.find("the plugins loaded stay"), std::string::npos);
}

// Sluice passes seconds. Without the knob the first rescan comes a whole interval after the
// load, so a line added at once cannot load sooner; read as milliseconds, it would in a moment.
TEST_F(RescanTest, TheIntervalIsInSeconds) {
    sluice::test::UnsetEnv("PLUGINMANAGER_RESCAN_MS");
    WriteConfig("one = " PM_PLUGIN_ONE "\n");
    const auto loaded = std::chrono::steady_clock::now();
    ASSERT_NE(Load(1), 0);
    WriteConfig("one = " PM_PLUGIN_ONE "\ntwo = " PM_PLUGIN_TWO "\n");
    WaitForLoad("two");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - loaded);
    EXPECT_GE(waited.count(), 500) << "ms from the load: loaded before a second had passed";
}

// The interval is an hour: a stop that slept it out would hang here (the test's timeout).
TEST_F(RescanTest, AStopNeverWaitsOutTheInterval) {
    sluice::test::SetEnv("PLUGINMANAGER_RESCAN_MS", "3600000");
    WriteConfig("one = " PM_PLUGIN_ONE "\n");
    ASSERT_NE(Load(), 0);
    EXPECT_EQ(ThreadCount(), m_threads + 1);
    EXPECT_EQ(PluginManager_DynamicUnloadPlugins(manager), 0);
    EXPECT_EQ(ThreadCount(), m_threads);

    // A destroy without an unload stops the rescans too.
    ASSERT_NE(Load(), 0);
    EXPECT_EQ(ThreadCount(), m_threads + 1);
    EXPECT_EQ(PluginManager_Destroy(manager), 0);
    manager = nullptr;
    EXPECT_EQ(ThreadCount(), m_threads);
}

TEST_F(RescanTest, NoIntervalNoRescans) {
    WriteConfig("one = " PM_PLUGIN_ONE "\n");
    ASSERT_NE(Load(0), 0);
    EXPECT_EQ(ThreadCount(), m_threads);
}

// The rescan thread cannot wait for itself: a handler it runs may not end the manager.
TEST_F(RescanTest, AHandlerOnTheRescanThreadCannotUnloadOrDestroyItsManager) {
    struct Results {
        int32_t unload = 0, unloadCode = 0, destroy = 0, destroyCode = 0, load = 1, loadCode = 0;
    } results;
    g_heard.onNewLoad = [&](const char* name) {
        if (std::string(name) != "two") {
            return;
        }
        results.unload = PluginManager_DynamicUnloadPlugins(manager);
        results.unloadCode = PluginManager_GetLastError(manager);
        results.destroy = PluginManager_Destroy(manager);
        results.destroyCode = PluginManager_GetLastError(manager);
        results.load = Load();
        results.loadCode = PluginManager_GetLastError(manager);
    };
    WriteConfig("one = " PM_PLUGIN_ONE "\n");
    ASSERT_NE(Load(), 0);
    WriteConfig("one = " PM_PLUGIN_ONE "\ntwo = " PM_PLUGIN_TWO "\n");
    WaitForLoad("two");
    // The handler's results were written before its event was noted: read after the wait.
    std::lock_guard<std::mutex> guard(g_heard.lock);
    EXPECT_EQ(results.unload, -1);
    EXPECT_EQ(results.unloadCode, PLUGINMANAGER_E_BUSY);
    EXPECT_EQ(results.destroy, -1);
    EXPECT_EQ(results.destroyCode, PLUGINMANAGER_E_BUSY);
    EXPECT_EQ(results.load, 0);
    EXPECT_EQ(results.loadCode, PLUGINMANAGER_E_BUSY);
}

}  // namespace
