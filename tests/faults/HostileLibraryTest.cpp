// Misbehaving plugins as real C++ libraries, loaded by the real plugin manager: an exception
// thrown out of a plugin's library, and a plugin that finds the library's exports itself and
// opens streams from inside its Sluice_Init and Sluice_Fini. (HostilePluginTest covers the same
// faults, and more, in process.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RealStackTest.h"
#include "sluice/Sluice.h"

namespace {

using Lines = std::vector<std::string>;

class HostileLibraryTest : public sluice::test::RealStackTest {
protected:
    void SetUp() override {
        RealStackTest::SetUp();
        SetEnvFile("HOSTILE_EVENTS", "events.txt");
        SetEnvFile("RECORDER_EVENTS", "recorder.txt");
    }

    void WriteConfig(const std::string& lines) const { WriteConfigText("[Plugins]\n" + lines); }

    Lines Read(const char* file) const { return m_folder.Lines(file); }
};

TEST_F(HostileLibraryTest, ExceptionOutOfAPluginsInitRefusesOnlyThatPlugin) {
    WriteConfig(std::string("thrower = ") + HOSTILE_THROW_INIT + "\ngood = " + RECORDER_FULL +
                "\n");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Logged("plugin name[thrower], ret[-1]"));
    EXPECT_TRUE(Logged("plugin name[good], ret[0]"));
    EXPECT_FALSE(Logged("unexpected exception"));
    EXPECT_EQ(Sluice_CreateInstance("thrower:x"), nullptr);
    IStreamInterface* stream = Sluice_CreateInstance("good:x");
    EXPECT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);
    Stop();
    EXPECT_EQ(Read("events.txt"), Lines{"init throws"});  // refused, so never stopped
    EXPECT_EQ(Read("recorder.txt").back(), "full fini");
}

TEST_F(HostileLibraryTest, PluginOpensStreamsThroughTheLibraryWhileStartingAndStopping) {
    // Loaded after its peer and stopped before it: the peer serves it both times, and its own
    // protocol is filed only between the two.
    WriteConfig(std::string("peer = ") + RECORDER_FULL + "\nreenter = " + HOSTILE_REENTER + "\n");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Logged("plugin name[reenter], ret[0]"));
    IStreamInterface* stream = Sluice_CreateInstance("reenter:x");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->StartStream(1, 2, 3), 6);
    Sluice_DestroyInstance(stream);
    Stop();
    EXPECT_EQ(Read("events.txt"), (Lines{"init peer stream 0", "init self null",
                                         "fini peer stream 0", "fini self null"}));
}

}  // namespace
