// Misbehaving plugins as real C++ libraries, loaded by the real plugin manager: an exception
// thrown out of a plugin's library, and a plugin that finds the library's exports itself and
// opens streams from inside its Sluice_Init and Sluice_Fini. (HostilePluginTest covers the same
// faults, and more, in process.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sluice/Sluice.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class HostileLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sluice-hostile-lib-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_oldCwd = fs::current_path();
        fs::current_path(m_dir);
        setenv("KIVLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("HOSTILE_EVENTS", (m_dir / "events.txt").c_str(), 1);
        setenv("RECORDER_EVENTS", (m_dir / "recorder.txt").c_str(), 1);
    }

    void TearDown() override {
        for (int i = 0; i < 8; ++i)
            Sluice_Fini();
        fs::current_path(m_oldCwd);
        for (const char* name : {"KIVLOG_FILE", "HOSTILE_EVENTS", "RECORDER_EVENTS"})
            unsetenv(name);
        fs::remove_all(m_dir);
    }

    void WriteConfig(const std::string& lines) const {
        std::ofstream(m_dir / "Sluice_Plugin.ini") << "[Plugins]\n" << lines;
    }

    Lines Read(const char* file) const {
        Lines lines;
        std::ifstream in(m_dir / file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bool Logged(const std::string& part) const {
        for (const auto& line : Read("log.txt")) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    fs::path m_dir;
    fs::path m_oldCwd;
};

TEST_F(HostileLibraryTest, ExceptionOutOfAPluginsInitRefusesOnlyThatPlugin) {
    WriteConfig(std::string("thrower = ") + HOSTILE_THROW_INIT + "\ngood = " + RECORDER_FULL +
                "\n");
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_TRUE(Logged("plugin name[thrower], ret[-1]"));
    EXPECT_TRUE(Logged("plugin name[good], ret[0]"));
    EXPECT_FALSE(Logged("unexpected exception"));
    EXPECT_EQ(Sluice_CreateInstance("thrower:x"), nullptr);
    IStreamInterface* stream = Sluice_CreateInstance("good:x");
    EXPECT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);
    Sluice_Fini();
    EXPECT_EQ(Read("events.txt"), Lines{"init throws"});  // refused, so never stopped
    EXPECT_EQ(Read("recorder.txt").back(), "full fini");
}

TEST_F(HostileLibraryTest, PluginOpensStreamsThroughTheLibraryWhileStartingAndStopping) {
    // Loaded after its peer and stopped before it: the peer serves it both times, and its own
    // protocol is filed only between the two.
    WriteConfig(std::string("peer = ") + RECORDER_FULL + "\nreenter = " + HOSTILE_REENTER + "\n");
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_TRUE(Logged("plugin name[reenter], ret[0]"));
    IStreamInterface* stream = Sluice_CreateInstance("reenter:x");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->StartStream(1, 2, 3), 6);
    Sluice_DestroyInstance(stream);
    Sluice_Fini();
    EXPECT_EQ(Read("events.txt"), (Lines{"init peer stream 0", "init self null",
                                         "fini peer stream 0", "fini self null"}));
}

}  // namespace
