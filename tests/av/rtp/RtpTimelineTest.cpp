// RtpTimeline: RTP timestamps as microseconds from the first packet, unwrapped across 2^32; a
// step past 10 s either way (a sender that started again, a 2^31 step) rebased so that times
// go on rising and the unit says it jumped; small backward steps (B-frames) kept as they are.
// UndefinedBehaviorSanitizer, in the asan stage, stops a test at any signed overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtp/RtpTimeline.h"

namespace sluice::av::rtp {
namespace {

TEST(RtpTimelineTest, TimesFromTheFirstPacketUnwrappedAndRebasedPastTenSeconds) {
    struct Row {
        const char* name;
        uint32_t clockRate;
        std::vector<uint32_t> timestamps;
        std::vector<int64_t> times;
        std::vector<bool> jumped;
    };
    const bool j = true;
    const bool n = false;
    const std::vector<Row> rows = {
        {"rising at 90 kHz", 90000, {1000, 4600, 8200}, {0, 40000, 80000}, {n, n, n}},
        {"B-frame-like small steps back stay as they are",
         90000,
         {0, 10800, 3600, 7200, 21600, 14400},
         {0, 120000, 40000, 80000, 240000, 160000},
         {n, n, n, n, n, n}},
        {"across the 32-bit wrap",
         90000,
         {0xffffff00, 0x00000d10, 0x00001b20},
         {0, 40000, 80000},
         {n, n, n}},
        {"a small step back across the wrap",
         90000,
         {100, 0xffffff9c, 3700},
         {0, -2222, 40000},
         {n, n, n}},
        {"10 s is still media time", 90000, {0, 900000}, {0, 10000000}, {n, n}},
        {"past 10 s forward: on from the last time by the last step",
         90000,
         {0, 3600, 3600 + 900001, 3600 + 900001 + 3600},
         {0, 40000, 80000, 120000},
         {n, n, j, n}},
        {"past 10 s back",
         90000,
         {2700000, 2703600, 2703600 - 900001, 2703600 - 900001 + 3600},
         {0, 40000, 80000, 120000},
         {n, n, j, n}},
        {"a 2^31 step",
         90000,
         {0, 3600, 0x80000e10, 0x80001c20},
         {0, 40000, 80000, 120000},
         {n, n, j, n}},
        {"2^31 steps in a row, each way",
         90000,
         {0, 3600, 0x80000e10, 3600, 0x80000e10, 3600},
         {0, 40000, 80000, 120000, 160000, 200000},
         {n, n, j, j, j, j}},
        // The step a jump goes on by is the last one forward: time never runs back there.
        {"a jump after a step back",
         90000,
         {0, 10800, 3600, 0x80000e10},
         {0, 120000, 40000, 160000},
         {n, n, n, j}},
        {"INT32_MIN-like timestamps",
         90000,
         {0x80000000, 0x80000e10, 0x00000e10, 0x00001c20},
         {0, 40000, 80000, 120000},
         {n, n, j, n}},
        {"the signed boundary is a step of one",
         90000,
         {0x7fffffff, 0x80000000, 0x80000001},
         {0, 11, 22},
         {n, n, n}},
        {"a jump before any step forward goes on by 40 ms",
         90000,
         {0, 0x7fffffff},
         {0, 40000},
         {n, j}},
        {"a clock of 1 kHz", 1000, {0, 40, 40 + 10001}, {0, 40000, 80000}, {n, n, j}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtpTimeline timeline(row.clockRate);
        for (size_t i = 0; i < row.timestamps.size(); ++i) {
            SCOPED_TRACE("timestamp " + std::to_string(row.timestamps[i]));
            bool jumped = !row.jumped[i];
            EXPECT_EQ(timeline.TimeUs(row.timestamps[i], &jumped), row.times[i]);
            EXPECT_EQ(jumped, row.jumped[i]);
        }
    }
}

// However many broken steps come in a row, and of whatever size, times keep rising and never
// overflow; a long run of 10 s steps, which are media time, stays exact.
TEST(RtpTimelineTest, ManyStepsInARowNeitherOverflowNorGoBack) {
    struct Row {
        const char* name;
        uint32_t first;
        uint32_t second;  // the timestamps alternate between the two
    };
    const Row rows[] = {
        {"2^31 apart", 0, 0x80000000},
        {"INT32_MAX and UINT32_MAX", 0x7fffffff, 0xffffffff},
        {"INT32_MIN and one: 2^31 - 1 each way", 0x80000000, 1},
        {"0 and the largest", 0, 0xffffffff - 900000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtpTimeline timeline;
        bool jumped = true;
        int64_t last = timeline.TimeUs(row.first, &jumped);
        EXPECT_FALSE(jumped);
        for (int i = 1; i <= 200000; ++i) {
            const int64_t time = timeline.TimeUs(i % 2 == 1 ? row.second : row.first, &jumped);
            ASSERT_TRUE(jumped) << "step " << i;
            ASSERT_EQ(time, last + 40000) << "step " << i;
            last = time;
        }
    }
    RtpTimeline timeline;
    bool jumped = false;
    uint32_t timestamp = 12345;
    timeline.TimeUs(timestamp, &jumped);
    for (int64_t i = 1; i <= 1000000; ++i) {
        timestamp += 900000;  // wraps every 4772 steps
        ASSERT_EQ(timeline.TimeUs(timestamp, &jumped), i * 10000000) << "step " << i;
        ASSERT_FALSE(jumped);
    }
}

TEST(RtpTimelineTest, StartSetsTheOriginAtTheFirstPacketAndRebaseGoesOnFromTheLastTime) {
    RtpTimeline timeline;
    EXPECT_FALSE(timeline.Started());
    // The track's first packet need not begin a unit: the first unit's time counts from it.
    timeline.Start(1000);
    EXPECT_TRUE(timeline.Started());
    bool jumped = true;
    EXPECT_EQ(timeline.TimeUs(4600, &jumped), 40000);
    EXPECT_FALSE(jumped);
    EXPECT_EQ(timeline.TimeUs(8200, &jumped), 80000);
    // A new sender on the track: its timestamps mean nothing against the old ones.
    timeline.Rebase();
    EXPECT_EQ(timeline.TimeUs(8200 + 3600, &jumped), 120000);
    EXPECT_TRUE(jumped);
    EXPECT_EQ(timeline.TimeUs(8200 + 7200, &jumped), 160000);
    EXPECT_FALSE(jumped);

    // A first unit far from the start has no time before it to jump from.
    RtpTimeline far;
    far.Start(0);
    EXPECT_EQ(far.TimeUs(0x80000000, &jumped), 0);
    EXPECT_FALSE(jumped);
    EXPECT_EQ(far.TimeUs(0x80000000 + 3600, &jumped), 40000);
}

}  // namespace
}  // namespace sluice::av::rtp
