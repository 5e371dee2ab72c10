// The av plugin's own synchronisation, under ThreadSanitizer: StopStream, destroy and
// ForceIFrame from client threads and from callbacks, against the reader thread. Files only, so
// that FFmpeg runs no network threads of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AvClient.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

// Unpaced and looping, so the short clip doesn't run out: frames are still arriving whenever a
// test stops, destroys or queries the stream.
const std::string kLoop = "rate=max;loop=1";

std::string Url() {
    return "file:" + MediaPath("h264.mp4");
}

// Passes as soon as at least `count` frames have been recorded, and gives up after 20 s.
bool WaitFrames(AvClient& client, size_t count) {
    return client.WaitUntil(
        [count](const std::vector<Got>& frames, const auto&) { return frames.size() >= count; },
        20s);
}

TEST(AvConcurrencyTest, NoFrameArrivesAfterStopOrDestroyReturns) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto client = std::make_unique<AvClient>(Url());
        std::atomic<bool> returned{false};
        std::atomic<int> late{0};
        client->onFrame = [&](const Got&) {
            if (returned) {
                ++late;
            }
        };
        ASSERT_EQ(client->Start(kLoop), SLUICE_OK);
        // The threshold grows from 20 frames in round 0 to 65 in round 9, so the stop lands at a
        // different point of the delivery each time.
        ASSERT_TRUE(WaitFrames(*client, 20 + round * 5));
        std::thread stopper([&] {
            // Even rounds stop the stream, odd rounds destroy it without a Stop first.
            if (round % 2 == 0) {
                EXPECT_EQ(client->Stop(), SLUICE_OK);
            } else {
                Sluice_DestroyInstance(client->stream());
                // Cleared only after the destroy has returned: a callback still running on the
                // reader thread would race with this write.
                client->onFrame = nullptr;
            }
            // Set after the call returns, so frames delivered while it is still in progress don't
            // count as late.
            returned = true;
        });
        stopper.join();
        // Leaves a stray frame time to show up before `late` is read.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(late, 0);
        if (round % 2 == 1) {
            // Already destroyed above; only the records are left to free.
            client->Release();
        }
    }
}

TEST(AvConcurrencyTest, ACallbackMayStopItsOwnStream) {
    AvClient client(Url());
    std::atomic<int> after{0};
    std::atomic<bool> stopped{false};
    client.onFrame = [&](const Got& got) {
        if (stopped) {
            ++after;
        }
        if (got.sequence == 5 && !stopped) {
            // Runs inside the frame callback, so a Stop that waited for that callback to finish
            // would deadlock here.
            EXPECT_EQ(client.Stop(), SLUICE_OK);
            stopped = true;
        }
    };
    ASSERT_EQ(client.Start(kLoop), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil([&](const auto&, const auto&) { return stopped.load(); }, 20s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(after, 0);
    // Sequences 0 to 5 make six frames, the one whose callback called Stop included.
    EXPECT_EQ(client.Frames().size(), 6u);
}

TEST(AvConcurrencyTest, ForceIFrameFromManyThreadsWhileFramesFlow) {
    AvClient first(Url());
    AvClient second(Url());
    ASSERT_EQ(first.Start(kLoop), SLUICE_OK);
    ASSERT_EQ(second.Start(kLoop), SLUICE_OK);
    std::atomic<bool> done{false};
    std::vector<std::thread> askers;
    for (int i = 0; i < 3; ++i) {
        askers.emplace_back([&] {
            while (!done) {
                EXPECT_EQ(first.stream()->ForceIFrame(), SLUICE_OK);
                EXPECT_EQ(second.stream()->ForceIFrame(), SLUICE_OK);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ASSERT_TRUE(WaitFrames(first, 100));
    ASSERT_TRUE(WaitFrames(second, 100));
    // The askers are joined before either Stop, so each ForceIFrame meets a running stream and can
    // be expected to return SLUICE_OK.
    done = true;
    for (std::thread& t : askers) {
        t.join();
    }
    EXPECT_EQ(first.Stop(), SLUICE_OK);
    EXPECT_EQ(second.Stop(), SLUICE_OK);
    for (const Got& got : first.Video()) {
        // Only flagged frames are checked; a run with no discontinuity passes too.
        if ((got.flags & SLUICE_FRAME_DISCONTINUITY) != 0) {
            EXPECT_TRUE(got.key());
        }
    }
}

}  // namespace
}  // namespace sluice::avtest
