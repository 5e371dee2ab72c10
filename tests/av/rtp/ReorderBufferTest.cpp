// ReorderBuffer: UDP's packets back in sequence order, a missing one waited for a bounded time,
// duplicates and late packets, restarts, and copies of what is held. Time is made-up time
// points: the buffer reads no clock, so nothing here depends on how fast the machine is.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RtpTestBytes.h"
#include "rtp/ReorderBuffer.h"

namespace sluice::av::rtp {
namespace {

using namespace test;
using Clock = ReorderBuffer::Clock;
using std::chrono::milliseconds;

const Clock::time_point kT0 = Clock::time_point(std::chrono::hours(1));
constexpr int kLook = -1;  // an event that only asks what is due by then

struct Event {
    int sequence;  // or kLook
    int atMs;
};
using Out = std::pair<int, int>;  // a packet handed out: its sequence number, and when

// A payload of its own length and bytes for each sequence number, so that what comes out shows
// whose bytes it holds.
Bytes PayloadOf(uint16_t sequence) {
    Bytes payload = Be16(sequence);
    payload.resize(2 + sequence % 5, static_cast<uint8_t>(sequence));
    return payload;
}

// Feeds `events` as the session does: each arrival, the packet itself when it is next, then
// every packet due. The caller's bytes are scribbled over right after Arrive: what the buffer
// hands out later must be its own copy.
std::vector<Out> Feed(ReorderBuffer* buffer, const std::vector<Event>& events) {
    std::vector<Out> out;
    for (const Event& event : events) {
        const Clock::time_point now = kT0 + milliseconds(event.atMs);
        if (event.sequence != kLook) {
            const auto sequence = static_cast<uint16_t>(event.sequence);
            Bytes bytes = PayloadOf(sequence);
            const RtpPacket packet = Packet(sequence, 0, false, bytes);
            if (buffer->Arrive(packet, now) == ReorderBuffer::Arrival::Take) {
                out.emplace_back(sequence, event.atMs);
            }
            bytes.assign(bytes.size(), 0xee);
        }
        RtpPacket due;
        while (buffer->Due(now, &due)) {
            EXPECT_EQ(Bytes(due.payload, due.payload + due.payloadSize), PayloadOf(due.sequence))
                << "sequence " << due.sequence;
            out.emplace_back(due.sequence, event.atMs);
        }
    }
    return out;
}

TEST(ReorderBufferTest, PacketsLeaveInSequenceOrderAndAMissingOneIsWaitedForABoundedTime) {
    struct Row {
        const char* name;
        int waitMs;
        std::vector<Event> in;
        std::vector<Out> out;
        uint64_t givenUp;
    };
    const std::vector<Row> rows = {
        {"in order", 40, {{1, 0}, {2, 1}, {3, 2}}, {{1, 0}, {2, 1}, {3, 2}}, 0},
        {"two swapped", 40, {{1, 0}, {3, 1}, {2, 2}, {4, 3}}, {{1, 0}, {2, 2}, {3, 2}, {4, 3}}, 0},
        {"three turned round",
         40,
         {{1, 0}, {4, 1}, {3, 2}, {2, 3}, {5, 4}},
         {{1, 0}, {2, 3}, {3, 3}, {4, 3}, {5, 4}},
         0},
        {"duplicates of one taken and of one held",
         40,
         {{1, 0}, {1, 1}, {3, 2}, {3, 3}, {2, 4}, {2, 5}, {3, 6}},
         {{1, 0}, {2, 4}, {3, 4}},
         0},
        {"a loss, given up once the first packet behind it has waited",
         40,
         {{1, 0}, {3, 10}, {4, 20}, {kLook, 49}, {kLook, 50}},
         {{1, 0}, {3, 50}, {4, 50}},
         1},
        {"the missing one just in time",
         40,
         {{1, 0}, {3, 10}, {2, 49}},
         {{1, 0}, {2, 49}, {3, 49}},
         0},
        {"the missing one after it was given up is late",
         40,
         {{1, 0}, {3, 10}, {kLook, 50}, {2, 51}, {4, 52}},
         {{1, 0}, {3, 50}, {4, 52}},
         1},
        {"two gaps, each waited for from its own first packet behind",
         40,
         {{1, 0}, {3, 10}, {5, 30}, {kLook, 50}, {kLook, 69}, {kLook, 70}},
         {{1, 0}, {3, 50}, {5, 70}},
         2},
        {"three missing in a row count three",
         40,
         {{1, 0}, {5, 10}, {kLook, 50}},
         {{1, 0}, {5, 50}},
         3},
        {"across the wrap",
         40,
         {{65534, 0}, {0, 1}, {65535, 2}, {1, 3}},
         {{65534, 0}, {65535, 2}, {0, 2}, {1, 3}},
         0},
        {"a loss across the wrap", 40, {{65535, 0}, {1, 1}, {kLook, 41}}, {{65535, 0}, {1, 41}}, 1},
        {"2999 ahead is a loss",
         40,
         {{100, 0}, {3100, 1}, {kLook, 41}},
         {{100, 0}, {3100, 41}},
         2999},
        {"3000 ahead restarts",
         40,
         {{100, 0}, {3101, 1}, {3102, 2}},
         {{100, 0}, {3101, 1}, {3102, 2}},
         0},
        {"2999 back is late", 40, {{5000, 0}, {2002, 1}, {5001, 2}}, {{5000, 0}, {5001, 2}}, 0},
        {"3000 back restarts",
         40,
         {{5000, 0}, {2001, 1}, {2002, 2}},
         {{5000, 0}, {2001, 1}, {2002, 2}},
         0},
        {"a restart forgets what was held",
         40,
         {{100, 0}, {102, 1}, {9000, 2}, {9001, 3}, {kLook, 100}},
         {{100, 0}, {9000, 2}, {9001, 3}},
         0},
        {"a longer wait", 100, {{1, 0}, {3, 0}, {kLook, 99}, {kLook, 100}}, {{1, 0}, {3, 100}}, 1},
        {"no wait at all", 0, {{1, 0}, {3, 5}, {4, 6}}, {{1, 0}, {3, 5}, {4, 6}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReorderBuffer buffer{milliseconds(row.waitMs)};
        EXPECT_EQ(Feed(&buffer, row.in), row.out);
        EXPECT_EQ(buffer.GivenUp(), row.givenUp);
    }
}

// However many packets come early, the buffer holds kCapacity at most: once it holds that many
// the missing one is given up at once, without waiting, and nothing that arrived is lost.
TEST(ReorderBufferTest, AFullBufferGivesTheMissingOneUpAtOnce) {
    ReorderBuffer buffer{milliseconds(40)};
    std::vector<Event> in = {{0, 0}};  // 1 never comes
    std::vector<Out> out = {{0, 0}};
    const int held = static_cast<int>(ReorderBuffer::kCapacity);
    for (int sequence = 2; sequence < 2 + held; ++sequence) {
        in.push_back({sequence, 1});
        out.emplace_back(sequence, 1);
    }
    in.push_back({2 + held, 2});
    out.emplace_back(2 + held, 2);
    EXPECT_EQ(Feed(&buffer, in), out);
    EXPECT_EQ(buffer.GivenUp(), 1u);
    EXPECT_FALSE(buffer.Deadline());
}

TEST(ReorderBufferTest, DeadlineIsWhenTheFirstPacketHeldBehindTheGapHasWaited) {
    ReorderBuffer buffer{milliseconds(40)};
    EXPECT_FALSE(buffer.Deadline());
    EXPECT_EQ(Feed(&buffer, {{1, 0}}), (std::vector<Out>{{1, 0}}));
    EXPECT_FALSE(buffer.Deadline()) << "nothing held";
    Feed(&buffer, {{3, 10}});
    EXPECT_EQ(buffer.Deadline(), kT0 + milliseconds(50));
    Feed(&buffer, {{5, 30}});
    EXPECT_EQ(buffer.Deadline(), kT0 + milliseconds(50)) << "the first one held counts";
    // 2 is given up and 3 leaves; 4 is missing now, waited for from 5's arrival.
    EXPECT_EQ(Feed(&buffer, {{kLook, 50}}), (std::vector<Out>{{3, 50}}));
    EXPECT_EQ(buffer.Deadline(), kT0 + milliseconds(70));
    EXPECT_EQ(Feed(&buffer, {{4, 60}}), (std::vector<Out>{{4, 60}, {5, 60}}));
    EXPECT_FALSE(buffer.Deadline());
    EXPECT_EQ(buffer.GivenUp(), 1u);
}

TEST(ReorderBufferTest, ResetForgetsWhatIsHeldAndStartsAtTheNextPacket) {
    ReorderBuffer buffer{milliseconds(40)};
    Feed(&buffer, {{1, 0}, {3, 1}, {4, 2}});
    ASSERT_TRUE(buffer.Deadline());
    buffer.Reset();
    EXPECT_FALSE(buffer.Deadline());
    // Any sequence number is the new start; what was held before never comes out.
    EXPECT_EQ(Feed(&buffer, {{2, 3}, {3, 4}, {kLook, 100}}), (std::vector<Out>{{2, 3}, {3, 4}}));
    EXPECT_EQ(buffer.GivenUp(), 0u);
}

}  // namespace
}  // namespace sluice::av::rtp
