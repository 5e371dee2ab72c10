// The threading rules of SluiceMedia.h, kept by the kit's Worker (testsrc at full speed):
// after StopStream or destroy returns, no callback runs or starts; a callback may stop,
// restart or destroy its own stream. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PluginEntries.h"

namespace sluice::test {
namespace {

// Runs a plugin's streams and checks what may still be called once a stop or destroy has returned.
// The usual course is to attach a Recorder, start the stream, wait for frames or messages, end the
// run and set rec.closed; the Recorder counts callbacks that enter after that, and the count must
// be 0. Runs are ended by the test's thread, by two threads at once, from inside a callback, or by
// the plugin's Fini. The plugin holds the address of a local Recorder, so its thread must be done
// with it before the Recorder goes out of scope.
constexpr int kRounds = 20;

// Init and Fini are paired around each test, so a body that calls Fini itself must call Init again
// before TearDown.
class StopRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(p.t.Init, nullptr);
        p.t.Init();
    }
    void TearDown() override { p.t.Fini(); }

    // Attaches before any Start, so the recorder sees the run from its first message.
    StreamHandle Open(Recorder& rec) {
        StreamHandle h = p.t.CreateInstance();
        EXPECT_NE(h, 0);
        rec.Attach(p.t, h);
        return h;
    }
    // The default options give no count, and the tests rely on such a run lasting until it is
    // stopped.
    intptr_t Start(StreamHandle h, const char* options = "rate=max;size=64") {
        return p.t.StartStream(h, Text("testsrc:rules"), Text(options), 0);
    }

    // Destroyed after TearDown, so the library is closed only once Fini has run.
    PluginEntries p{TESTSRC_PLUGIN};
};

TEST_F(StopRulesTest, NoCallbackAfterStopFromAnotherThreadReturns) {
    for (int round = 0; round < kRounds; ++round) {
        Recorder rec;
        StreamHandle h = Open(rec);
        ASSERT_EQ(Start(h), SLUICE_OK);
        // Waits for 1 to 5 frames in turn, so the stop does not come after the same frame count in
        // every round.
        ASSERT_TRUE(rec.WaitForFrames(static_cast<size_t>(round % 5 + 1)));
        ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
        // Set only after the stop has returned: a callback during the call is allowed, one
        // entering afterwards is late.
        rec.closed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(rec.lateCallbacks, 0);
        EXPECT_EQ(rec.MessageCodes().back(), SLUICE_MSG_STOPPED);
        p.t.DestroyInstance(h);
    }
}

TEST_F(StopRulesTest, NoCallbackAfterDestroyOfARunningStreamReturns) {
    for (int round = 0; round < kRounds; ++round) {
        Recorder rec;
        StreamHandle h = Open(rec);
        ASSERT_EQ(Start(h), SLUICE_OK);
        ASSERT_TRUE(rec.WaitForFrames(1));
        // There is no StopStream first, so destroy has to end the run itself.
        ASSERT_EQ(p.t.DestroyInstance(h), SLUICE_OK);
        rec.closed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(rec.lateCallbacks, 0);
    }
}

TEST_F(StopRulesTest, StopFromInsideACallbackReturnsAndEndsTheRunThere) {
    Recorder rec;
    StreamHandle h = Open(rec);
    // The 1 is a marker that the callback has not stored its result yet.
    std::atomic<intptr_t> result{1};
    rec.onFrame = [&](const SluiceFrame& f) {
        // Sequences count from 0, so this is the fourth frame, which is why exactly 4 are expected
        // below.
        if (f.sequence == 3) {
            result = p.t.StopStream(h);  // must not wait for this very thread
            rec.closed = true;           // nothing may start from here on
        }
    };
    ASSERT_EQ(Start(h), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForFrames(4));
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);  // collects the thread
    EXPECT_EQ(result, SLUICE_OK);
    EXPECT_EQ(rec.lateCallbacks, 0);
    EXPECT_EQ(rec.frames.size(), 4u);
    EXPECT_EQ(rec.MessageCodes(), std::vector<int32_t>{SLUICE_MSG_STARTED})
        << "a run stopped from its own callback sends no STOPPED";
    p.t.DestroyInstance(h);
}

TEST_F(StopRulesTest, ACallbackMayStopAndRestartItsOwnStream) {
    Recorder rec;
    StreamHandle h = Open(rec);
    std::atomic<int> restarts{0};
    rec.onFrame = [&](const SluiceFrame& f) {
        // The limit of three leaves a fourth run that goes on until the test stops it.
        if (f.sequence == 2 && restarts < 3) {
            ++restarts;
            EXPECT_EQ(p.t.StopStream(h), SLUICE_OK);
            EXPECT_EQ(Start(h), SLUICE_OK);
        }
    };
    ASSERT_EQ(Start(h), SLUICE_OK);
    // Three runs cut off at sequence 2 give 3 * 3 = 9 frames; 5 more show the last run passing
    // that point without another restart.
    ASSERT_TRUE(rec.WaitForFrames(3 * 3 + 5));
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    rec.closed = true;
    EXPECT_EQ(restarts, 3);
    std::lock_guard<std::mutex> guard(rec.lock);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(rec.frames[i].sequence, i % 3) << "each restart counts from zero";
    }
    EXPECT_EQ(rec.lateCallbacks, 0);
    p.t.DestroyInstance(h);
}

TEST_F(StopRulesTest, AStreamThatEndedStartsAgainAtOnceAlsoFromItsEndMessage) {
    constexpr const char* kShort = "rate=max;size=64;count=3";
    Recorder rec;
    StreamHandle h = Open(rec);
    std::atomic<intptr_t> inside{1};
    std::atomic<bool> restarted{false};
    rec.onMessage = [&](int32_t code) {
        // The exchange lets only the first end restart the stream; otherwise each run's end would
        // start another.
        if (code == SLUICE_MSG_END_OF_STREAM && !restarted.exchange(true)) {
            inside = Start(h, kShort);  // from the end's own callback
        }
    };
    ASSERT_EQ(Start(h, kShort), SLUICE_OK);
    // The first run is restarted from its end message and sends no STOPPED, so the first one to
    // arrive belongs to the second run.
    ASSERT_TRUE(rec.WaitForMessages(SLUICE_MSG_STOPPED, 1));
    // The second run may end before the callback's Start has returned to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inside == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(inside, SLUICE_OK);
    // The first run said nothing after its end; the second ran whole.
    EXPECT_EQ(
        rec.MessageCodes(),
        (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM, SLUICE_MSG_STARTED,
                              SLUICE_MSG_END_OF_STREAM, SLUICE_MSG_STOPPED}));
    EXPECT_EQ(rec.frames.size(), 6u);
    // From the client's thread, as soon as each end has come.
    for (int round = 0; round < kRounds; ++round) {
        // Two ends have already come, so round 0 waits for 2 and passes at once; each Start adds
        // one, so round 1 waits for 3. Start must succeed here without a StopStream before it.
        ASSERT_TRUE(rec.WaitForMessages(SLUICE_MSG_END_OF_STREAM, 2 + round));
        ASSERT_EQ(Start(h, kShort), SLUICE_OK) << "round " << round;
    }
    ASSERT_TRUE(rec.WaitForMessages(SLUICE_MSG_END_OF_STREAM, 2 + kRounds));
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    rec.closed = true;
    EXPECT_EQ(rec.lateCallbacks, 0);
    p.t.DestroyInstance(h);
}

TEST_F(StopRulesTest, ACallbackMayDestroyItsOwnStreamAndStillUseItsOwnMemory) {
    for (int round = 0; round < kRounds; ++round) {
        Recorder rec;
        StreamHandle h = Open(rec);
        std::atomic<bool> destroyed{false};
        rec.onFrame = [&](const SluiceFrame& f) {
            if (f.sequence == 1 && !destroyed) {
                EXPECT_EQ(p.t.DestroyInstance(h), SLUICE_OK);
                // The frame handed to this callback stays readable until it returns.
                volatile uint8_t first = f.data[0];
                (void)first;
                rec.closed = true;
                // Set last, because the test's thread spins on it and then goes on to use the
                // handle.
                destroyed = true;
            }
        };
        ASSERT_EQ(Start(h), SLUICE_OK);
        ASSERT_TRUE(rec.WaitForFrames(2));
        // The recorder wakes waiters before it calls onFrame, so two frames may be seen while the
        // destroy is still to come.
        while (!destroyed)
            std::this_thread::yield();
        EXPECT_EQ(p.t.StopStream(h), SLUICE_E_INVALID_ARGUMENT);
        // The plugin's last stop waits for the orphaned thread; only then may `rec` go.
        p.t.Fini();
        p.t.Init();
        EXPECT_EQ(rec.lateCallbacks, 0);
    }
}

TEST_F(StopRulesTest, ConcurrentStopsAllReturnOnlyAfterTheRunEnded) {
    for (int round = 0; round < kRounds; ++round) {
        Recorder rec;
        StreamHandle h = Open(rec);
        std::atomic<int> late{0};
        // Raised after each stop returns, so a callback that finds it above 0 is late. This
        // catches a second stop that returns early because the first is still under way.
        std::atomic<int> returned{0};
        rec.onFrame = [&](const SluiceFrame&) {
            if (returned > 0)
                ++late;
        };
        ASSERT_EQ(Start(h), SLUICE_OK);
        ASSERT_TRUE(rec.WaitForFrames(1));
        std::thread a([&] {
            p.t.StopStream(h);
            ++returned;
        });
        std::thread b([&] {
            p.t.StopStream(h);
            ++returned;
        });
        // Both threads use the handle and this round's locals, so they are joined before the
        // destroy.
        a.join();
        b.join();
        EXPECT_EQ(late, 0);
        p.t.DestroyInstance(h);
    }
}

TEST_F(StopRulesTest, TheLastStopOfThePluginEndsStreamsLeftRunning) {
    Recorder rec;
    StreamHandle h = Open(rec);
    ASSERT_EQ(Start(h), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForFrames(1));
    p.t.Fini();
    rec.closed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(rec.lateCallbacks, 0);
    // Fini also ends the life of the handle: it is refused here, and no DestroyInstance follows.
    EXPECT_EQ(p.t.StopStream(h), SLUICE_E_INVALID_ARGUMENT);
    p.t.Init();  // for TearDown
}

}  // namespace
}  // namespace sluice::test
