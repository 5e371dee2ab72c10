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

size_t FaultPointsInjected = 0;

class RealStackFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sluice-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_oldCwd = fs::current_path();
        std::ofstream config(m_dir / "Sluice_Plugin.ini");
        config << "[Plugins]\n";
        for (const Listed& p : kPlugins)
            config << p.name << " = " << p.path << "\n";
        config.close();
        fs::current_path(m_dir);
        setenv("KIVLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("RECORDER_EVENTS", (m_dir / "events.txt").c_str(), 1);
    }

    void TearDown() override {
        for (int i = 0; i < 8; ++i)
            Sluice_Fini();
        fs::current_path(m_oldCwd);
        unsetenv("KIVLOG_FILE");
        unsetenv("RECORDER_EVENTS");
        fs::remove_all(m_dir);
    }

    void ClearFiles() const {
        fs::remove(m_dir / "log.txt");
        fs::remove(m_dir / "events.txt");
    }

    std::vector<std::string> Lines(const char* file) const {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    long Events(const Listed& p, const char* what) const {
        const auto lines = Lines("events.txt");
        return std::count(lines.begin(), lines.end(), std::string(p.tag) + " " + what);
    }

    bool Logged(const std::string& part) const {
        for (const auto& line : Lines("log.txt")) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    static bool CanOpen(const Listed& p) {
        IStreamInterface* s = Sluice_CreateInstance((std::string(p.name) + ":x").c_str());
        Sluice_DestroyInstance(s);
        return s != nullptr;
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

    void ExpectStartWorksAgain() const {
        ClearFiles();
        ASSERT_EQ(Sluice_Init(), 0);
        EXPECT_TRUE(CanOpen(kPlugins[0]));
        EXPECT_TRUE(CanOpen(kPlugins[1]));
        Sluice_Fini();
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
        FaultPointsInjected += points;
        return points;
    }

    fs::path m_dir;
    fs::path m_oldCwd;
};

TEST_F(RealStackFaultTest, Start) {
    const size_t points = ForEveryFailurePoint([&](size_t n) {
        faults::Arm(n);
        const int32_t started = Sluice_Init();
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
            Sluice_Fini();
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
        EXPECT_EQ(Sluice_Init(), 0);
        faults::Arm(n);
        Sluice_Fini();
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
                    FaultPointsInjected);
    }
};
const auto* const kFigures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
