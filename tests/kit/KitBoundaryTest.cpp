// The kit's entry points as a library sees them: counted start and stop, handles, the answers
// for what the class leaves out, value checks and the exception boundary.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "PluginEntries.h"
#include "sluice/PluginKit.h"

namespace sluice::test {
namespace {

class KitBoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(p.t.Init, nullptr);
        p.Extra<void (*)(int*, int*)>("KitTest_Counts")(&m_base.first, &m_base.second);
        p.t.Init();
        h = p.t.CreateInstance();
        ASSERT_NE(h, 0);
    }
    void TearDown() override {
        p.t.DestroyInstance(h);
        // Bounded, so that a start count gone wrong fails a test instead of hanging here.
        for (int i = 0; i < 10 && Counts().first > Counts().second; ++i) {
            p.t.Fini();
        }
    }
    // PluginInit and PluginFini runs since SetUp: the library may stay loaded between tests.
    std::pair<int, int> Counts() {
        int init = 0, fini = 0;
        p.Extra<void (*)(int*, int*)>("KitTest_Counts")(&init, &fini);
        return {init - m_base.first, fini - m_base.second};
    }
    std::pair<int, int> m_base;

    PluginEntries p{KIT_TEST_PLUGIN};
    StreamHandle h = 0;
};

TEST_F(KitBoundaryTest, StartsAndStopsAreCountedAndTheLastStopRefusesNewStreams) {
    p.t.Init();  // a second protocol name for the same library
    EXPECT_EQ(Counts(), std::make_pair(1, 0));
    p.t.Fini();
    EXPECT_EQ(Counts(), std::make_pair(1, 0));
    StreamHandle other = p.t.CreateInstance();
    EXPECT_NE(other, 0) << "one start is still open";
    p.t.DestroyInstance(other);

    p.t.Fini();
    EXPECT_EQ(Counts(), std::make_pair(1, 1));
    EXPECT_EQ(p.t.CreateInstance(), 0) << "stopped: streams are refused";
    EXPECT_EQ(p.t.StopStream(h), SLUICE_E_INVALID_ARGUMENT) << "the last stop freed the stream";
    p.t.Fini();  // without a start: nothing happens
    EXPECT_EQ(Counts(), std::make_pair(1, 1));
    p.t.Init();
    EXPECT_EQ(Counts(), std::make_pair(2, 1));
}

// A failed PluginInit serves no stream, and its Sluice_Init is still balanced by one
// Sluice_Fini, as the library calls it whatever Init gave. So a library under two names whose
// first start failed serves the second name until the second name is stopped too.
TEST_F(KitBoundaryTest, AFailedPluginInitServesNothingAndIsBalancedLikeAnyStart) {
    const auto failNextInit = p.Extra<void (*)()>("KitTest_FailNextInit");
    ASSERT_EQ(p.t.DestroyInstance(h), SLUICE_OK);
    h = 0;
    p.t.Fini();
    ASSERT_EQ(Counts(), std::make_pair(1, 1));

    failNextInit();
    EXPECT_EQ(p.t.Init(), SLUICE_E_IO) << "PluginInit's result is Sluice_Init's";
    EXPECT_EQ(p.t.CreateInstance(), 0) << "a failed start refuses streams";
    p.t.Fini();
    EXPECT_EQ(Counts(), std::make_pair(1, 1)) << "no PluginFini for a PluginInit that failed";

    failNextInit();
    EXPECT_EQ(p.t.Init(), SLUICE_E_IO);  // the first name
    ASSERT_EQ(p.t.Init(), SLUICE_OK);    // the second name
    EXPECT_EQ(Counts(), std::make_pair(2, 1)) << "the next start runs PluginInit again";
    h = p.t.CreateInstance();
    EXPECT_NE(h, 0);
    p.t.Fini();  // the first name goes
    EXPECT_EQ(Counts(), std::make_pair(2, 1)) << "the failed start's stop is not the last";
    EXPECT_EQ(p.t.StopStream(h), SLUICE_OK) << "the second name's stream lives on";
    p.t.Fini();  // the second name goes
    EXPECT_EQ(Counts(), std::make_pair(2, 2));
    EXPECT_EQ(p.t.CreateInstance(), 0);
    EXPECT_EQ(p.t.StopStream(h), SLUICE_E_INVALID_ARGUMENT) << "the last stop freed the stream";
}

TEST_F(KitBoundaryTest, UnknownAndStaleHandlesAreRefusedNotFollowed) {
    ASSERT_EQ(p.t.DestroyInstance(h), SLUICE_OK);
    const StreamHandle next = p.t.CreateInstance();
    EXPECT_NE(next, h) << "handles are never reused";
    for (StreamHandle bad : {h, StreamHandle{0}, StreamHandle{-1}, next + 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(p.t.StartStream(bad, Text("kit:x"), 0, 0), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.StopStream(bad), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.SetDataCallBack(bad, 0, 0), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.SetMsgCallBack(bad, 0, 0), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.SetTransMethod(bad, 0), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.ForceIFrame(bad), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.PTZControl(bad, 0, 0, 0, 0, 0), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.GetVideoEffect(bad), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.SetVideoEffect(bad, 50, 50, 50, 50), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(p.t.DestroyInstance(bad), SLUICE_E_INVALID_ARGUMENT);
    }
    h = next;
}

// Each row: an operation called on a stream whose class overrides only Start.
TEST_F(KitBoundaryTest, ValuesAreCheckedAndWhatTheClassLacksIsNotSupported) {
    struct Row {
        const char* what;
        std::function<intptr_t(const PluginFuncTable&, StreamHandle)> call;
        intptr_t expected;
    };
    const Row rows[] = {
        {"trans tcp", [](auto& t, auto s) { return t.SetTransMethod(s, SLUICE_TRANS_TCP); },
         SLUICE_E_NOT_SUPPORTED},
        {"trans 4", [](auto& t, auto s) { return t.SetTransMethod(s, 4); },
         SLUICE_E_INVALID_ARGUMENT},
        {"trans -1", [](auto& t, auto s) { return t.SetTransMethod(s, -1); },
         SLUICE_E_INVALID_ARGUMENT},
        {"force", [](auto& t, auto s) { return t.ForceIFrame(s); }, SLUICE_E_NOT_SUPPORTED},
        {"ptz up", [](auto& t, auto s) { return t.PTZControl(s, SLUICE_PTZ_UP, 50, 0, 0, 0); },
         SLUICE_E_NOT_SUPPORTED},
        {"ptz up ignores pan",
         [](auto& t, auto s) { return t.PTZControl(s, SLUICE_PTZ_UP, 50, 99999, 0, 0); },
         SLUICE_E_NOT_SUPPORTED},
        {"ptz command 19", [](auto& t, auto s) { return t.PTZControl(s, 19, 0, 0, 0, 0); },
         SLUICE_E_INVALID_ARGUMENT},
        {"ptz speed 101", [](auto& t, auto s) { return t.PTZControl(s, 1, 101, 0, 0, 0); },
         SLUICE_E_INVALID_ARGUMENT},
        {"ptz absolute pan",
         [](auto& t, auto s) { return t.PTZControl(s, SLUICE_PTZ_ABSOLUTE, 0, 18001, 0, 0); },
         SLUICE_E_INVALID_ARGUMENT},
        {"ptz absolute zoom -1",
         [](auto& t, auto s) { return t.PTZControl(s, SLUICE_PTZ_ABSOLUTE, 0, 0, 0, -1); },
         SLUICE_E_INVALID_ARGUMENT},
        {"ptz relative pan",
         [](auto& t, auto s) { return t.PTZControl(s, SLUICE_PTZ_RELATIVE, 0, -36000, 0, -1000); },
         SLUICE_E_NOT_SUPPORTED},
        {"ptz preset 0",
         [](auto& t, auto s) { return t.PTZControl(s, SLUICE_PTZ_GOTO_PRESET, 0, 0, 0, 0); },
         SLUICE_E_INVALID_ARGUMENT},
        {"effect get", [](auto& t, auto s) { return t.GetVideoEffect(s); }, SLUICE_E_NOT_SUPPORTED},
        {"effect 101", [](auto& t, auto s) { return t.SetVideoEffect(s, 50, 101, 50, 50); },
         SLUICE_E_INVALID_ARGUMENT},
        {"effect ok", [](auto& t, auto s) { return t.SetVideoEffect(s, 0, 100, 50, 50); },
         SLUICE_E_NOT_SUPPORTED},
        {"start reserved", [](auto& t, auto s) { return t.StartStream(s, Text("kit:x"), 0, 1); },
         SLUICE_E_INVALID_ARGUMENT},
        {"start null url", [](auto& t, auto s) { return t.StartStream(s, 0, 0, 0); },
         SLUICE_E_INVALID_ARGUMENT},
        {"start bad_alloc",
         [](auto& t, auto s) { return t.StartStream(s, Text("throw:bad_alloc"), 0, 0); },
         SLUICE_E_NO_MEMORY},
        {"start throws int",
         [](auto& t, auto s) { return t.StartStream(s, Text("throw:other"), 0, 0); },
         SLUICE_E_INTERNAL},
        {"stop a stopped stream", [](auto& t, auto s) { return t.StopStream(s); }, SLUICE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(p.t, h), row.expected);
    }
}

TEST_F(KitBoundaryTest, AConstructorThatThrowsRefusesTheStream) {
    p.Extra<void (*)()>("KitTest_FailNextCreate")();
    EXPECT_EQ(p.t.CreateInstance(), 0);
    StreamHandle after = p.t.CreateInstance();
    EXPECT_NE(after, 0);
    p.t.DestroyInstance(after);
}

TEST_F(KitBoundaryTest, StartingAStartedStreamIsAStateErrorAndAStopAllowsAnotherStart) {
    ASSERT_EQ(p.t.StartStream(h, Text("kit:x"), 0, 0), SLUICE_OK);
    EXPECT_EQ(p.t.StartStream(h, Text("kit:x"), 0, 0), SLUICE_E_STATE);
    EXPECT_EQ(p.t.StopStream(h), SLUICE_OK);
    EXPECT_EQ(p.t.StopStream(h), SLUICE_OK);
    EXPECT_EQ(p.t.StartStream(h, Text("kit:x"), 0, 0), SLUICE_OK);
    EXPECT_EQ(p.t.StopStream(h), SLUICE_OK);
}

// The reason of a refused start reaches the message callback once, on the caller's thread,
// before StartStream returns; a start that fails without one, or succeeds, sends nothing, even
// when the option reader found an error earlier on that thread.
TEST_F(KitBoundaryTest, ARefusedStartSaysWhyOnceOnTheCallersThreadAndNothingStaleFollows) {
    Recorder rec;
    rec.Attach(p.t, h);
    std::thread::id callbackThread;
    rec.onMessage = [&](int32_t code) {
        if (code == SLUICE_MSG_START_REFUSED) {
            callbackThread = std::this_thread::get_id();
        }
    };
    EXPECT_EQ(p.t.StartStream(h, Text("refuse:"), Text("x=1: x must be 2"), 0),
              SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(rec.refusals, std::vector<std::string>{"x=1: x must be 2"});
    EXPECT_EQ(callbackThread, std::this_thread::get_id());

    p.Extra<void (*)()>("KitTest_RejectOutsideStart")();
    EXPECT_EQ(p.t.StartStream(h, Text("fail:"), 0, 0), SLUICE_E_IO);
    EXPECT_EQ(p.t.StartStream(h, Text("fail:"), 0, 0), SLUICE_E_IO);
    ASSERT_EQ(p.t.StartStream(h, Text("kit:x"), 0, 0), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForMessage(SLUICE_MSG_STARTED));
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    EXPECT_EQ(rec.refusals.size(), 1u);

    // A reason longer than the kit keeps is cut at a whole character.
    std::string longText;
    while (longText.size() < 700) {
        longText += "\xC3\xA9";  // é
    }
    EXPECT_EQ(p.t.StartStream(h, Text("refuse:"), Text(longText.c_str()), 0),
              SLUICE_E_INVALID_ARGUMENT);
    ASSERT_EQ(rec.refusals.size(), 2u);
    const std::string& cut = rec.refusals.back();
    EXPECT_GE(cut.size(), 500u);
    EXPECT_EQ(cut.size() % 2, 0u) << "no half character at the end";
    EXPECT_EQ(longText.compare(0, cut.size(), cut), 0);
}

}  // namespace
}  // namespace sluice::test
