// Every allocation failed in turn along the start and the final stop of the whole stack: the
// library, the real plugin manager and log library, and real plugin libraries. Whatever fails,
// a plugin that was started is stopped exactly once, no entry outlives its library, nothing
// leaks, and the next start works.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AllocationInjector.h"
#include "FailurePoints.h"
#include "RealStackTest.h"
#include "sluice/Sluice.h"

namespace fs = std::filesystem;

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

struct Listed {
    const char* name;
    const char* path;
    const char* tag;  // the recorder's tag in the events file
};
const Listed kPlugins[] = {
    {"full", RECORDER_FULL, "full"},
    {"a-protocol-name-longer-than-the-short-buffer", RECORDER_BASIC, "basic"},
    {"refuse", RECORDER_REFUSE, "refuse"}};

size_t g_faultPointsInjected = 0;

class RealStackFaultTest : public sluice::test::RealStackTest {
protected:
    void SetUp() override {
        RealStackTest::SetUp();
        sluice::test::PluginLines lines;
        for (const Listed& p : kPlugins) {
            lines.emplace_back(p.name, p.path);
        }
        WriteConfig(lines);
        SetEnvFile("RECORDER_EVENTS", "events.txt");
    }

    void ClearFiles() const {
        fs::remove(LogPath());
        fs::remove(m_folder / "events.txt");
    }

    std::vector<std::string> Lines(const char* file) const { return m_folder.Lines(file); }

    long Events(const Listed& p, const char* what) const {
        const auto lines = Lines("events.txt");
        return std::count(lines.begin(), lines.end(), std::string(p.tag) + " " + what);
    }

    static bool CanOpen(const Listed& p) {
        return RealStackTest::CanOpen(std::string(p.name) + ":x");
    }

    static bool AnyLibraryMapped() {
        for (const Listed& p : kPlugins) {
            void* handle = dlopen(p.path, RTLD_NOW | RTLD_NOLOAD);
            if (handle != nullptr) {
                dlclose(handle);
                return true;
            }
        }
        return false;
    }

    // Every plugin started was stopped exactly once, and its library is closed again.
    void ExpectBalancedAndClosed() const {
        for (const Listed& p : kPlugins) {
            EXPECT_LE(Events(p, "init"), 1) << p.name;
            EXPECT_EQ(Events(p, "init"), Events(p, "fini")) << p.name;
        }
        EXPECT_FALSE(AnyLibraryMapped());
    }

    void ExpectNothingLeaked() const {
        EXPECT_EQ(faults::LiveArmedAllocations(), 0u);
        faults::ForgetArmedAllocations();
        if (__lsan_do_recoverable_leak_check != nullptr) {
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        }
    }

    void ExpectStartWorksAgain() {
        ClearFiles();
        ASSERT_EQ(Start(), 0);
        EXPECT_TRUE(CanOpen(kPlugins[0]));
        EXPECT_TRUE(CanOpen(kPlugins[1]));
        Stop();
        ExpectBalancedAndClosed();
    }

    // Runs `scenario(n)` for n = 1, 2, ... until no n-th allocation is reached.
    template <typename Scenario>
    size_t ForEveryFailurePoint(Scenario&& scenario) {
        const size_t points = faults::ForEveryFailurePoint(
            2000, [this] { ClearFiles(); }, scenario,
            [this] {
                ExpectNothingLeaked();
                ExpectStartWorksAgain();
            });
        g_faultPointsInjected += points;
        return points;
    }
};

TEST_F(RealStackFaultTest, Start) {
    const size_t points = ForEveryFailurePoint([&](size_t n) {
        faults::Arm(n);
        const int32_t started = Start();
        faults::Disarm();
        const bool reached = faults::Failed();
        if (started == 0) {
            // The start holds: a plugin that could not be filed was stopped at once.
            int refused = 0;
            for (const Listed& p : kPlugins) {
                if (p.name != std::string("refuse") && !CanOpen(p)) {
                    ++refused;
                    EXPECT_EQ(Events(p, "init"), Events(p, "fini")) << p.name;
                }
            }
            EXPECT_LE(refused, 1);
            Stop();
        } else {
            // The start failed: said so in one record, and nothing of it is left running.
            EXPECT_TRUE(reached);
            EXPECT_TRUE(Logged("sluice init failed, plugin manager create error") ||
                        Logged("plugin manager load error, pluginhandle:"))
                << "start failed without its record";
            for (const Listed& p : kPlugins)
                EXPECT_FALSE(CanOpen(p)) << p.name;
        }
        ExpectBalancedAndClosed();
        return reached;
    });
    EXPECT_GT(points, 10u);
}

TEST_F(RealStackFaultTest, FinalStop) {
    ForEveryFailurePoint([&](size_t n) {
        EXPECT_EQ(Start(), 0);
        faults::Arm(n);
        Stop();
        faults::Disarm();
        ExpectBalancedAndClosed();
        for (const Listed& p : kPlugins)
            EXPECT_FALSE(CanOpen(p)) << p.name;
        return faults::Failed();
    });
}

class FiguresPrinter : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("allocation failure points injected through the whole stack: %zu\n",
                    g_faultPointsInjected);
    }
};
const auto* const kFigures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
