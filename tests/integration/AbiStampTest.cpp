// The plugin ABI stamp through the whole stack: the library starts as ever, a plugin built for
// another major version is never reported to it (so never started), one of a newer minor version
// is served, and the manager's records say which and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RealStackTest.h"
#include "sluice/SluiceDescribe.h"

namespace {

class AbiStampTest : public sluice::test::RealStackTest {};

TEST_F(AbiStampTest, AnotherMajorVersionIsSkippedWithAWarningAndTheRestIsServedAsEver) {
    SetEnvFile("RECORDER_EVENTS", "events.txt");
    WriteConfig({{"full", RECORDER_FULL},
                 {"future", RECORDER_NEXT_MAJOR},
                 {"newer", RECORDER_NEWER_MINOR}});
    ASSERT_EQ(Start(), 0);

    // The library hears of the two others only, with its usual records.
    EXPECT_EQ(Messages(3, "StreamInfo", "LoadPlugin"),
              (std::vector<std::string>{"sluice load plugin, plugin name[full], ret[0]",
                                        "sluice load plugin, plugin name[newer], ret[0]"}));
    // Its description was read, and nothing else of it ran.
    EXPECT_EQ(m_folder.Lines("events.txt"),
              (std::vector<std::string>{"full init", "nextmajor describe", "newerminor describe",
                                        "newerminor init"}));
    EXPECT_TRUE(CanOpen("full:x"));
    EXPECT_TRUE(CanOpen("newer:x"));
    EXPECT_FALSE(CanOpen("future:x"));

    const std::string ours =
        std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + "." + std::to_string(SLUICE_PLUGIN_ABI_MINOR);
    EXPECT_TRUE(
        HasRecord(4, "PluginManager",
                  {"skipped plugin future (",
                   "built for plugin ABI " + std::to_string(SLUICE_PLUGIN_ABI_MAJOR + 1) + ".0",
                   "(it is " + ours + ")", "rebuild the plugin"}))
        << LogText();
    EXPECT_TRUE(HasRecord(3, "PluginManager",
                          {"plugin newer (", "newer than this manager's " + ours, "loaded"}))
        << LogText();
}

}  // namespace
