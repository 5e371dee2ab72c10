// New config lines while the library runs, through the whole stack with a short rescan interval
// (the plugin manager's PLUGINMANAGER_RESCAN_MS): a line added becomes creatable, a line removed
// keeps working until the next start, and rescans that load plugins while clients create and
// destroy streams on other threads are safe (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RealStackTest.h"
#include "TestSystem.h"
#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"

namespace {

using sluice::test::PluginLines;

constexpr auto kPatience = std::chrono::seconds(30);  // a bound for failures, never a pace

class RescanTest : public sluice::test::RealStackTest {
protected:
    void SetUp() override {
        RealStackTest::SetUp();
        sluice::test::SetEnv("PLUGINMANAGER_RESCAN_MS", "20");
    }
    void TearDown() override {
        RealStackTest::TearDown();
        sluice::test::UnsetEnv("PLUGINMANAGER_RESCAN_MS");
    }

    // The config written whole and renamed into place, so that no rescan reads half of it.
    void ReplaceConfig(const PluginLines& lines) {
        m_folder.WriteConfig(lines, "Sluice_Plugin.ini.new");
        std::filesystem::rename(m_folder / "Sluice_Plugin.ini.new", Config());
    }

    // Until a stream of `url` can be created, or patience runs out. The rescans are the
    // manager's: there is nothing to wait on but the outcome.
    static bool BecomesCreatable(const std::string& url) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!CanOpen(url)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool WaitForLog(const std::string& part) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!Logged(part)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST_F(RescanTest, ALineAddedWhileTheLibraryRunsBecomesCreatable) {
    WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(CanOpen("camera:1"));
    ReplaceConfig({{"testsrc", TESTSRC_PLUGIN}, {"camera", TESTSRC_PLUGIN}});
    ASSERT_TRUE(BecomesCreatable("camera:1")) << LogText();
    // Reported as at a start: the library's own record of the load.
    EXPECT_EQ(Messages(3, "StreamInfo", "LoadPlugin"),
              (std::vector<std::string>{"sluice load plugin, plugin name[testsrc], ret[0]",
                                        "sluice load plugin, plugin name[camera], ret[0]"}));
    EXPECT_TRUE(CanOpen("testsrc:1"));
}

TEST_F(RescanTest, ARemovedLineKeepsWorkingUntilTheNextStart) {
    WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {"old", TESTSRC_PLUGIN}});
    ASSERT_EQ(Start(), 0);
    ReplaceConfig({{"testsrc", TESTSRC_PLUGIN}});
    ASSERT_TRUE(WaitForLog("no longer lists plugin old: it stays loaded until the next start"))
        << LogText();
    EXPECT_TRUE(CanOpen("old:1")) << "a stream may still hold its entry points";
    Stop();
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(CanOpen("old:1"));
    EXPECT_TRUE(CanOpen("testsrc:1"));
}

// Clients create, start and destroy streams on four threads while the rescans load one new
// name after another; each name becomes creatable, and ThreadSanitizer watches the registry,
// the manager and the plugin meanwhile.
TEST_F(RescanTest, RescansThatLoadPluginsRaceWithCreatesOnOtherThreads) {
    PluginLines lines = {{"testsrc", TESTSRC_PLUGIN}};
    WriteConfig(lines);
    ASSERT_EQ(Start(), 0);
    constexpr int kNames = 5;
    std::atomic<int> added{0};  // names cam0 .. cam<added-1> are in the config
    std::atomic<bool> done{false};
    std::atomic<long> created{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            for (long n = 0; !done; ++n) {
                const int names = added.load();
                const std::string url = names == 0 || n % 2 == 0
                                            ? "testsrc:x"
                                            : "cam" + std::to_string((n + c) % names) + ":x";
                IStreamInterface* s = Sluice_CreateInstance(url.c_str());
                if (s == nullptr) {
                    continue;  // a name in the file whose rescan has not come yet
                }
                ++created;
                if (n % 8 == 0) {
                    s->StartStream(reinterpret_cast<intptr_t>(url.c_str()),
                                   reinterpret_cast<intptr_t>("rate=max;count=3"), 0);
                    s->StopStream();
                }
                Sluice_DestroyInstance(s);
            }
        });
    }
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "cam" + std::to_string(i);
        lines.push_back({name, TESTSRC_PLUGIN});
        ReplaceConfig(lines);
        added = i + 1;
        EXPECT_TRUE(BecomesCreatable(name + ":x")) << name;
    }
    done = true;
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_GT(created.load(), 0);
    Stop();
    EXPECT_EQ(Messages(3, "StreamInfo", "LoadPlugin").size(), size_t{kNames + 1});
}

}  // namespace
