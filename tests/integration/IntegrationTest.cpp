// The library with the real plugin manager and log library, and real plugin libraries listed in
// a config file in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RealStackTest.h"
#include "TestSystem.h"
#include "sluice/Sluice.h"

namespace fs = std::filesystem;

namespace {

// Read through the pointer that Recorder_Last returns from inside the plugin library, so its
// layout has to match the struct on that side field for field; nothing checks this at build or
// load time. Slot 0 of args holds the stream handle and argCount includes it, so six slots fit the
// widest operation, PTZControl, with its five arguments.
struct RecorderCall {
    const char* entry;
    intptr_t args[6];
    int argCount;
};

class IntegrationTest : public sluice::test::RealStackTest {
protected:
    // The variable has to be in place before a test calls Start, because the plugins' init calls
    // already write events.
    void SetUp() override {
        RealStackTest::SetUp();
        SetEnvFile("RECORDER_EVENTS", "events.txt");
    }

    // Gives everything written so far, not just what is new since the last call, so a later
    // expectation in the same test has to list the earlier events again.
    std::vector<std::string> Events() const { return m_folder.Lines("events.txt"); }

    std::vector<std::string> LoadMessages() const {
        return Messages(3, "StreamInfo", "LoadPlugin");
    }

    // A function of a plugin library that the plugin manager has open.
    template <typename Fn>
    static Fn PluginFunction(const char* library, const char* name) {
        // The cast is unchecked: Fn must be the function's exact type. Call this only after Start
        // has loaded the library, and test the result for null before using it.
        return reinterpret_cast<Fn>(sluice::test::FindInLoadedLibrary(library, name));
    }
};

TEST_F(IntegrationTest, CompletePluginsAreServedAndIncompleteOnesRefused) {
    WriteConfig({{"full", RECORDER_FULL},
                 {"noforce", RECORDER_NO_FORCE},
                 {"basic", RECORDER_BASIC},
                 {"refuse", RECORDER_REFUSE},
                 {"noinit", RECORDER_NO_INIT}});
    // Start still returns 0 although two of the five plugins are turned down: a plugin that can't
    // be filed doesn't fail the library's start.
    ASSERT_EQ(Start(), 0);

    EXPECT_EQ(LoadMessages(),
              (std::vector<std::string>{"sluice load plugin, plugin name[full], ret[0]",
                                        "sluice load plugin, plugin name[noforce], ret[-1]",
                                        "sluice load plugin, plugin name[basic], ret[0]",
                                        "sluice load plugin, plugin name[refuse], ret[0]",
                                        "sluice load plugin, plugin name[noinit], ret[-1]"}));
    // The plugin without Sluice_Init links libsluice.so, which exports a Sluice_Init of its
    // own: the manager must not hand that one out as the plugin's.
    EXPECT_EQ(Events(), (std::vector<std::string>{"full init", "basic init", "refuse init"}));

    IStreamInterface* stream = Sluice_CreateInstance("full://camera/1");
    ASSERT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);

    // Two kinds of refusal: noforce and noinit were never filed, so the lookup of their scheme
    // fails, while refuse loaded with ret[0] and is found, but then declines to create the stream.
    // Hence the different text of the third record.
    EXPECT_EQ(Sluice_CreateInstance("noforce:x"), nullptr);
    EXPECT_EQ(Sluice_CreateInstance("noinit:x"), nullptr);
    EXPECT_EQ(Sluice_CreateInstance("refuse:x"), nullptr);
    EXPECT_EQ(Messages(5, "StreamError", "Sluice_CreateInstance"),
              (std::vector<std::string>{"sluice CreateInstance,  get plugin failed, noforce",
                                        "sluice CreateInstance,  get plugin failed, noinit",
                                        "sluice CreateInstance,  init stream failed"}));

    // A plugin without the optional operations is still served; calling one of them gives -1.
    IStreamInterface* basic = Sluice_CreateInstance("basic:x");
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->PTZControl(1, 2, 3, 4, 5), -1);
    EXPECT_EQ(basic->GetVideoEffect(), -1);
    EXPECT_EQ(basic->SetVideoEffect(1, 2, 3, 4), -1);
    Sluice_DestroyInstance(basic);

    Stop();
    // Stopped in reverse load order; the refused plugins were never started or stopped.
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "full init", "basic init", "refuse init", "full create",
                            "full destroy 20480", "refuse refuse", "basic create",
                            "basic destroy 20480", "refuse fini", "basic fini", "full fini"}));
}

TEST_F(IntegrationTest, EveryOperationForwardsBitForBit) {
    WriteConfig({{"full", RECORDER_FULL}});
    ASSERT_EQ(Start(), 0);
    auto last = PluginFunction<const RecorderCall* (*)()>(RECORDER_FULL, "Recorder_Last");
    auto setResult = PluginFunction<void (*)(intptr_t)>(RECORDER_FULL, "Recorder_SetResult");
    ASSERT_NE(last, nullptr);
    ASSERT_NE(setResult, nullptr);

    IStreamInterface* s = Sluice_CreateInstance("full:");
    ASSERT_NE(s, nullptr);
    // Values that show damage on the way: where intptr_t has 64 bits, INTPTR_MAX cut to 32 bits
    // and widened again would arrive as -1, and INTPTR_MIN as 0. All five differ, so swapped
    // arguments show up too.
    const intptr_t v[5] = {INTPTR_MIN, INTPTR_MAX, -1, 0, 0x0102030405060708};
    struct Row {
        const char* entry;
        int argCount;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer; stream and values are therefore passed in.
        intptr_t (*call)(IStreamInterface*, const intptr_t*);
    };
    const Row rows[] = {
        {"Sluice_StartStream", 4,
         [](IStreamInterface* x, const intptr_t* a) { return x->StartStream(a[0], a[1], a[2]); }},
        {"Sluice_StopStream", 1,
         [](IStreamInterface* x, const intptr_t*) { return x->StopStream(); }},
        {"Sluice_SetDataCallBack", 3,
         [](IStreamInterface* x, const intptr_t* a) { return x->SetDataCallBack(a[0], a[1]); }},
        {"Sluice_SetMsgCallBack", 3,
         [](IStreamInterface* x, const intptr_t* a) { return x->SetMsgCallBack(a[0], a[1]); }},
        {"Sluice_SetTransMethod", 2,
         [](IStreamInterface* x, const intptr_t* a) { return x->SetTransMethod(a[0]); }},
        {"Sluice_ForceIFrame", 1,
         [](IStreamInterface* x, const intptr_t*) { return x->ForceIFrame(); }},
        {"Sluice_PTZControl", 6,
         [](IStreamInterface* x, const intptr_t* a) {
             return x->PTZControl(a[0], a[1], a[2], a[3], a[4]);
         }},
        {"Sluice_GetVideoEffect", 1,
         [](IStreamInterface* x, const intptr_t*) { return x->GetVideoEffect(); }},
        {"Sluice_SetVideoEffect", 5,
         [](IStreamInterface* x, const intptr_t* a) {
             return x->SetVideoEffect(a[0], a[1], a[2], a[3]);
         }},
    };
    for (const Row& row : rows) {
        // 0 and -1 are here as well as the extremes, to show that the plugin's result is returned
        // untouched and not turned into a plain success or failure.
        for (intptr_t result : {intptr_t{0}, intptr_t{-1}, INTPTR_MIN, INTPTR_MAX}) {
            SCOPED_TRACE(std::string(row.entry) + " result " + std::to_string(result));
            setResult(result);
            EXPECT_EQ(row.call(s, v), result);
            const RecorderCall* call = last();
            EXPECT_STREQ(call->entry, row.entry);
            // Stops the test on a mismatch, so the loop below never compares slots the call did
            // not fill.
            ASSERT_EQ(call->argCount, row.argCount);
            EXPECT_EQ(call->args[0], 0x5000);  // the plugin's own handle
            for (int i = 1; i < row.argCount; ++i) {
                // Shifted by one because the handle sits in slot 0: for PTZControl, args[5] is
                // compared with v[4].
                EXPECT_EQ(call->args[i], v[i - 1]);
            }
        }
    }
    Sluice_DestroyInstance(s);
}

TEST_F(IntegrationTest, RelativePathsAreResolvedAgainstTheConfigFolder) {
    // The copy gives the config a library that exists beside it under a relative name. The other
    // line names a file that isn't there: it is left out without a LoadPlugin message, and the
    // start still succeeds.
    fs::copy_file(RECORDER_FULL, m_folder / "librelative.so");
    WriteConfig({{"rel", "./librelative.so"}, {"missing", "./libnothere.so"}});
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(LoadMessages(),
              (std::vector<std::string>{"sluice load plugin, plugin name[rel], ret[0]"}));
    IStreamInterface* s = Sluice_CreateInstance("rel:x");
    EXPECT_NE(s, nullptr);
    Sluice_DestroyInstance(s);
}

TEST_F(IntegrationTest, MissingConfigFailsTheStartWithTheManagersErrorCode) {
    // no Sluice_Plugin.ini in the test's folder
    EXPECT_EQ(Start(), -1);
    auto errors = Messages(5, "StreamError", "Sluice_Init");
    // Checked fatally because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    const std::string head = "sluice init failed, plugin manager load error, pluginhandle:";
    ASSERT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];
    // A pointer as the C library prints it: 0x55d0... with glibc, 000055D0... on Windows.
    EXPECT_NE(std::strtoull(errors[0].c_str() + head.size(), nullptr, 16), 0u) << errors[0];
    // Searching from the end and comparing the whole remainder pins the code to exactly 2, with
    // nothing after it.
    EXPECT_EQ(errors[0].substr(errors[0].rfind(", err:")), ", err:2");
}

TEST_F(IntegrationTest, TwoLinesOfOneNameStartBothServeTheFirstAndStopTheSecondAtOnce) {
    WriteConfig({{"dup", RECORDER_FULL}, {"dup", RECORDER_BASIC}});
    ASSERT_EQ(Start(), 0);
    // Both libraries are initialised before the name is found to be taken, so the second gets its
    // fini already during the start.
    EXPECT_EQ(Events(), (std::vector<std::string>{"full init", "basic init", "basic fini"}));
    IStreamInterface* s = Sluice_CreateInstance("dup:x");
    ASSERT_NE(s, nullptr);
    // Tells the two apart: the basic plugin would answer -1 here.
    EXPECT_EQ(s->PTZControl(0, 0, 0, 0, 0), 0);  // the full plugin has it
    Sluice_DestroyInstance(s);
    Stop();
    // Both unload reports name "dup": the first removes the filed entry (the full plugin's),
    // the second finds nothing; every start has had its one stop.
    auto events = Events();
    // Calling back() on an empty vector is undefined, so an empty event file has to end the test
    // here.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "full fini");
    EXPECT_EQ(std::count(events.begin(), events.end(), "full fini"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "basic fini"), 1);
}

}  // namespace
