// The plugin ABI stamp as the plugin manager reads it before it reports a library: another
// major version is skipped with a warning that names both versions, a newer minor version loads
// with an information record, and a library without a stamp loads as ever.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogRecords.h"
#include "PluginManager.h"
#include "TempFolder.h"
#include "TestSystem.h"
#include "kivlog.h"
#include "sluice/SluiceDescribe.h"

namespace {

using sluice::test::LogCapture;
using sluice::test::Record;
using sluice::test::TempFolder;
using sluice::test::WriteFile;

// Loads one library per row through a fresh manager and checks that three things agree: what the
// handlers heard, whether the library is still open, and what the log says about its stamp. The
// handlers write to the vectors at file level, which outlive a row, so the test clears them before
// each load. The expected texts are built from the ABI constants and follow them when the version
// changes.
std::vector<std::string> g_loaded;
std::vector<std::string> g_skipped;  // "name: text" of onOther

int32_t OnLoad(intptr_t, intptr_t name, intptr_t) {
    // The handler gets the name as an integer that holds a pointer; the vector keeps a copy of the
    // characters, so it does not depend on how long the caller's buffer lives.
    g_loaded.emplace_back(reinterpret_cast<const char*>(name));
    return 0;
}
int32_t OnUnload(intptr_t, intptr_t, intptr_t) {
    return 0;
}
int32_t OnOther(intptr_t, intptr_t name, intptr_t text) {
    // The first part becomes a std::string because two char pointers cannot be added.
    g_skipped.push_back(std::string(reinterpret_cast<const char*>(name)) + ": " +
                        reinterpret_cast<const char*>(text));
    return 0;
}

std::string Abi(int major, int minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// The name does three jobs: it is the key in the config, the end of the gtest name, and a text
// that the stamp's record must hold. With level 0 the record field is not looked at.
struct StampCase {
    const char* name;
    const char* library;
    bool loaded;
    int level;             // of the stamp's record; 0: none
    std::string record;    // a part of that record
    std::string skipText;  // a part of onOther's text; "" when not skipped
};

// gtest finds this through the parameter's namespace and prints the name for a row, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const StampCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kOurs = Abi(SLUICE_PLUGIN_ABI_MAJOR, SLUICE_PLUGIN_ABI_MINOR);
const std::string kNextMajor = Abi(SLUICE_PLUGIN_ABI_MAJOR + 1, 0);
const std::string kOlderMajor = Abi(SLUICE_PLUGIN_ABI_MAJOR - 1, SLUICE_PLUGIN_ABI_MINOR + 1);
const std::string kNewerMinor = Abi(SLUICE_PLUGIN_ABI_MAJOR, SLUICE_PLUGIN_ABI_MINOR + 1);

class StampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTest, TheStampDecidesWhetherTheLibraryIsReported) {
    const StampCase& c = GetParam();
    TempFolder dir("pm-stamp");
    LogCapture log(dir.PathOf("log.txt"));
    g_loaded.clear();
    g_skipped.clear();
    const std::string config = dir.PathOf("plugins.ini");
    WriteFile(config, std::string("[Plugins]\n") + c.name + " = " + c.library + "\n");
    void* manager = PluginManager_Create();
    ASSERT_NE(manager, nullptr);
    // The load counts as a success even when its only library is skipped. The interval of 0 starts
    // no rescans, so the handlers run on this thread and the vectors need no lock.
    ASSERT_NE(PluginManager_DynamicLoadPlugins(manager, config.c_str(), OnLoad, OnUnload, OnOther,
                                               PLUGINMANAGER_FLAGS_NONE, 0),
              0);
    EXPECT_EQ(g_loaded, c.loaded ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    EXPECT_EQ(sluice::test::IsLibraryLoaded(c.library), c.loaded)
        << "a skipped library is closed again";
    if (c.skipText.empty()) {
        EXPECT_TRUE(g_skipped.empty());
    } else {
        ASSERT_EQ(g_skipped.size(), 1u);
        EXPECT_NE(g_skipped[0].find(c.skipText), std::string::npos) << g_skipped[0];
    }
    std::vector<Record> stampRecords;
    for (const Record& r : log.Records()) {
        // This catches more than the text the row expects, so that a second or unexpected record
        // about the stamp fails the count below.
        if (r.tag == "PluginManager" && (r.message.find("ABI") != std::string::npos ||
                                         r.message.find("describes itself") != std::string::npos)) {
            stampRecords.push_back(r);
        }
    }
    if (c.level == 0) {
        EXPECT_TRUE(stampRecords.empty()) << log.Text();
    } else {
        ASSERT_EQ(stampRecords.size(), 1u) << log.Text();
        EXPECT_EQ(stampRecords[0].level, c.level);
        EXPECT_NE(stampRecords[0].message.find(c.record), std::string::npos)
            << stampRecords[0].message;
        EXPECT_NE(stampRecords[0].message.find(c.name), std::string::npos);
    }
    PluginManager_DynamicUnloadPlugins(manager);
    PluginManager_Destroy(manager);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, StampTest,
    ::testing::Values(
        StampCase{"nextmajor", PM_PLUGIN_NEXT_MAJOR, false, KIVLOG_LEVEL_WARNING,
                  "skipped plugin nextmajor (",
                  "built for plugin ABI " + kNextMajor + ", and this plugin manager loads ABI " +
                      std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + " (it is " + kOurs + ")"},
        // Older is no better than newer: its entry points may mean something else too.
        StampCase{"oldermajor", PM_PLUGIN_OLDER_MAJOR, false, KIVLOG_LEVEL_WARNING,
                  "skipped plugin oldermajor (",
                  "built for plugin ABI " + kOlderMajor + ", and this plugin manager loads ABI " +
                      std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + " (it is " + kOurs + ")"},
        StampCase{"newerminor", PM_PLUGIN_NEWER_MINOR, true, KIVLOG_LEVEL_INFO,
                  "is built for plugin ABI " + kNewerMinor + ", newer than this manager's " +
                      kOurs + ": loaded",
                  ""},
        StampCase{"sameabi", PM_PLUGIN_SAME_ABI, true, 0, "", ""},
        StampCase{"smallstamp", PM_PLUGIN_SMALL_STAMP, true, KIVLOG_LEVEL_WARNING,
                  "describes itself in 4 bytes, too few for the ABI stamp", ""},
        StampCase{"nullstamp", PM_PLUGIN_NULL_STAMP, true, 0, "", ""},
        StampCase{"nostamp", PM_PLUGIN_ONE, true, 0, "", ""}),
    [](const ::testing::TestParamInfo<StampCase>& row) { return std::string(row.param.name); });

}  // namespace
