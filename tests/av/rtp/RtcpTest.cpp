// RTCP: what ReadRtcp takes from a compound packet for one source (its BYE, its sender report),
// the receiver report written back, and ReceptionStats, which fills its report block as
// RFC 3550's appendix A counts: losses across the sequence wrap, the fraction lost per
// interval, duplicates, the interarrival jitter and the delay since the last sender report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RtpTestBytes.h"
#include "rtp/ReceptionStats.h"
#include "rtp/Rtcp.h"

namespace sluice::av::rtp {
namespace {

using namespace test;
using Clock = ReceptionStats::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr uint32_t kOurs = 0x01020304;  // the source the session reads
constexpr uint32_t kOther = 0x0a0b0c0d;
constexpr uint64_t kNtp = 0x1122334455667788;
constexpr uint32_t kRtpTime = 0x99aabbcc;

// SR (200) without report blocks: 28 bytes, length 6.
Bytes SenderReport(uint32_t ssrc) {
    return Cat({{0x80, 200},
                Be16(6),
                Be32(ssrc),
                Be32(uint32_t(kNtp >> 32)),
                Be32(uint32_t(kNtp)),
                Be32(kRtpTime),
                Be32(10),
                Be32(1000)});
}

Bytes ReceiverReportOf(uint32_t ssrc) {
    return Cat({{0x80, 201}, Be16(1), Be32(ssrc)});
}

Bytes Sdes(uint32_t ssrc) {
    return Cat({{0x81, 202}, Be16(3), Be32(ssrc), {1, 2, 'a', 'b', 0, 0, 0, 0}});
}

Bytes Bye(std::initializer_list<uint32_t> sources) {
    Bytes packet = Cat({{uint8_t(0x80 | sources.size()), 203}, Be16(uint32_t(sources.size()))});
    for (const uint32_t ssrc : sources) {
        packet = Cat({packet, Be32(ssrc)});
    }
    return packet;
}

TEST(RtcpTest, ReadRtcpFindsTheSourcesOwnByeAndSenderReportOnly) {
    struct Row {
        const char* name;
        Bytes packet;
        bool bye;
        bool report;
    };
    const Bytes sr = SenderReport(kOurs);
    Bytes longSr = sr;
    longSr[3] = 0x20;  // says more than the packet holds: what follows is not a packet
    Bytes hugeSr = SenderReport(kOurs);
    hugeSr[2] = 0xff;
    hugeSr[3] = 0xff;
    Bytes badVersionBye = Bye({kOurs});
    badVersionBye[0] = 0x41;
    // One report block: the SR is 52 bytes, length 12.
    Bytes srWithBlock = Cat({SenderReport(kOurs), Bytes(24, 0x77)});
    srWithBlock[0] = 0x81;
    srWithBlock[3] = 12;
    const Bytes byeWithReason = Cat({{0x81, 203}, Be16(2), Be32(kOurs), {3, 'b', 'y', 'e'}});
    const Bytes paddedBye = Cat({{0xa1, 203}, Be16(2), Be32(kOurs), {0, 0, 0, 4}});
    // The count says two sources, the length holds one: ours lies past the packet.
    const Bytes byeCountPastLength = Cat({{0x82, 203}, Be16(1), Be32(kOther), Be32(kOurs)});
    const std::vector<Row> rows = {
        {"SR, SDES, BYE", Cat({SenderReport(kOurs), Sdes(kOurs), Bye({kOurs})}), true, true},
        {"RR then BYE", Cat({ReceiverReportOf(kOther), Bye({kOurs})}), true, false},
        {"BYE alone", Bye({kOurs}), true, false},
        {"BYE of several sources, ours among them", Bye({kOther, 0x55, kOurs}), true, false},
        {"BYE of another source", Cat({SenderReport(kOurs), Sdes(kOurs), Bye({kOther})}), false,
         true},
        {"BYE of several other sources", Bye({kOther, 0x55}), false, false},
        {"BYE with a reason", byeWithReason, true, false},
        {"BYE with padding", paddedBye, true, false},
        {"BYE whose count runs past its length", byeCountPastLength, false, false},
        {"SR of another source", Cat({SenderReport(kOther), Sdes(kOther)}), false, false},
        {"SR with a report block", Cat({srWithBlock, Sdes(kOurs)}), false, true},
        {"SR too short to be one, then BYE", Cat({{0x80, 200}, Be16(1), Be32(kOurs), Bye({kOurs})}),
         true, false},
        {"SR alone", SenderReport(kOurs), false, true},
        {"SR cut short", Bytes(sr.begin(), sr.begin() + 10), false, false},
        {"SR and three bytes", Cat({SenderReport(kOurs), {0x81, 203, 0x00}}), false, true},
        {"SR whose length runs past the BYE", Cat({longSr, Bye({kOurs})}), false, false},
        {"SR whose length is the largest", Cat({hugeSr, Bye({kOurs})}), false, false},
        {"BYE of another version after an SR", Cat({SenderReport(kOurs), badVersionBye}), false,
         true},
        {"a packet of another version before the BYE", Cat({{0x40, 200, 0, 0}, Bye({kOurs})}),
         false, false},
        {"garbage", {0x12, 0x34, 0x56, 0x78, 0x9a}, false, false},
        {"empty", {}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RtcpNews news = ReadRtcp(row.packet.data(), row.packet.size(), kOurs);
        EXPECT_EQ(news.bye, row.bye);
        ASSERT_EQ(news.report, row.report);
        if (row.report) {
            EXPECT_EQ(news.ntp, kNtp);
            EXPECT_EQ(news.rtpTime, kRtpTime);
        }
    }
}

// The packets of a compound one, by their own length fields: each one's type and size. Fails
// the test where a length does not land on the next packet or on the end.
std::vector<std::pair<int, size_t>> Walk(const Bytes& compound) {
    std::vector<std::pair<int, size_t>> packets;
    size_t at = 0;
    while (at + 4 <= compound.size()) {
        EXPECT_EQ(compound[at] >> 6, 2) << "version, at " << at;
        const size_t size = 4 * (size_t{compound[at + 2]} << 8 | compound[at + 3]) + 4;
        packets.emplace_back(compound[at + 1], size);
        at += size;
    }
    EXPECT_EQ(at, compound.size()) << "the lengths add up to the packet";
    return packets;
}

TEST(RtcpTest, AReceiverReportIsAnRrWithItsBlockThenAnSdesWithTheCname) {
    struct Row {
        const char* name;
        int32_t cumulativeLost;
        Bytes fractionAndLost;  // the block's second word as it goes out
    };
    const Row rows[] = {
        {"a few lost", 5, {51, 0x00, 0x00, 0x05}},
        {"one duplicate too many", -1, {51, 0xff, 0xff, 0xff}},
        {"the most 24 bits hold", 0x7fffff, {51, 0x7f, 0xff, 0xff}},
        {"more than 24 bits hold", 0x1000000, {51, 0x7f, 0xff, 0xff}},
        {"the fewest 24 bits hold", -0x800000, {51, 0x80, 0x00, 0x00}},
        {"fewer than 24 bits hold", INT32_MIN, {51, 0x80, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportBlock block;
        block.ssrc = kOther;
        block.fractionLost = 51;
        block.cumulativeLost = row.cumulativeLost;
        block.highestSequence = 0x0001000a;
        block.jitter = 1234;
        block.lastReport = 0x33445566;
        block.sinceReport = 98304;
        const Bytes report = ReceiverReport(kOurs, &block, "sluice");
        ASSERT_EQ(Walk(report), (std::vector<std::pair<int, size_t>>{{201, 32}, {202, 20}}));
        EXPECT_EQ(Bytes(report.begin(), report.begin() + 8), Cat({{0x81, 201, 0, 7}, Be32(kOurs)}));
        EXPECT_EQ(Bytes(report.begin() + 8, report.begin() + 32),
                  Cat({Be32(kOther), row.fractionAndLost, Be32(0x0001000a), Be32(1234),
                       Be32(0x33445566), Be32(98304)}));
        EXPECT_EQ(Bytes(report.begin() + 32, report.end()),
                  Cat({{0x81, 202, 0, 4},
                       Be32(kOurs),
                       {1, 6, 's', 'l', 'u', 'i', 'c', 'e', 0, 0, 0, 0}}));
        // Our own report says nothing of the source it reports on.
        const RtcpNews news = ReadRtcp(report.data(), report.size(), kOther);
        EXPECT_FALSE(news.bye);
        EXPECT_FALSE(news.report);
    }
}

TEST(RtcpTest, BeforeAnyMediaTheReportHasNoBlockAndEveryCnameIsPadded) {
    for (const size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 254, 255, 300}) {
        SCOPED_TRACE("a CNAME of " + std::to_string(length) + " bytes");
        const std::string cname(length, 'c');
        const Bytes report = ReceiverReport(kOurs, nullptr, cname);
        const auto packets = Walk(report);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0], (std::pair<int, size_t>{201, 8}));
        EXPECT_EQ(Bytes(report.begin(), report.begin() + 8), Cat({{0x80, 201, 0, 1}, Be32(kOurs)}));
        // The item (type 1, its length, the name, cut at 255) ends with at least one zero byte,
        // then zeros up to a 32-bit boundary.
        const size_t shown = std::min<size_t>(length, 255);
        const size_t sdes = 8 + 2 + shown + 1;
        EXPECT_EQ(packets[1], (std::pair<int, size_t>{202, (sdes + 3) / 4 * 4}));
        ASSERT_GE(report.size(), 8 + sdes);
        EXPECT_EQ(report[8], 0x81);
        EXPECT_EQ(Bytes(report.begin() + 12, report.begin() + 16), Be32(kOurs));
        EXPECT_EQ(report[16], 1);
        EXPECT_EQ(report[17], shown);
        EXPECT_EQ(std::string(report.begin() + 18, report.begin() + 18 + long(shown)),
                  std::string(shown, 'c'));
        for (size_t i = 18 + shown; i < report.size(); ++i) {
            EXPECT_EQ(report[i], 0) << "at " << i;
        }
    }
}

// Packets of one source: each sequence number arrives 40 ms after the one before, its RTP time
// 40 ms later too (no jitter).
void Receive(ReceptionStats* stats, std::initializer_list<int> sequences, int* clock) {
    for (const int sequence : sequences) {
        *clock += 1;
        stats->Received(static_cast<uint16_t>(sequence), static_cast<uint32_t>(*clock * 3600),
                        Clock::time_point(milliseconds(*clock * 40)));
    }
}

TEST(ReceptionStatsTest, LossesAcrossTheSequenceWrapAsTheRfcCountsThem) {
    ReceptionStats stats;
    EXPECT_FALSE(stats.Any());
    int clock = 0;
    // 65533 and 2 lost; 1 comes after 3.
    Receive(&stats, {65530, 65531, 65532, 65534, 65535, 0, 3, 1, 4, 5, 6, 7, 8, 9}, &clock);
    EXPECT_TRUE(stats.Any());
    const ReportBlock block = stats.Block(kOther, Clock::time_point(milliseconds(clock * 40)));
    EXPECT_EQ(block.ssrc, kOther);
    EXPECT_EQ(block.highestSequence, 65536u + 9);
    EXPECT_EQ(block.cumulativeLost, 2);
    EXPECT_EQ(block.fractionLost, 2 * 256 / 16);  // 16 expected
    EXPECT_EQ(block.jitter, 0u);
}

TEST(ReceptionStatsTest, FractionLostIsPerIntervalAndDuplicatesCountAsReceived) {
    struct Interval {
        std::initializer_list<int> sequences;
        uint8_t fractionLost;
        int32_t cumulativeLost;
        uint32_t highestSequence;
    };
    const Interval intervals[] = {
        {{1, 2, 4, 5, 6, 8, 9, 10}, 2 * 256 / 10, 2, 10},  // 3 and 7 lost
        {{11, 12, 13, 14}, 0, 2, 14},
        {{15, 17, 18, 19, 21, 22}, 2 * 256 / 8, 4, 22},  // 16 and 20
        {{}, 0, 4, 22},                                  // nothing came
        {{23, 23, 24, 24, 25}, 0, 2, 25},                // two duplicates: less lost in all
        {{27, 28}, 256 / 3, 3, 28},                      // 26
    };
    ReceptionStats stats;
    int clock = 0;
    for (const Interval& interval : intervals) {
        SCOPED_TRACE("up to " + std::to_string(interval.highestSequence));
        Receive(&stats, interval.sequences, &clock);
        const ReportBlock block = stats.Block(kOther, Clock::time_point(milliseconds(clock * 40)));
        EXPECT_EQ(block.fractionLost, interval.fractionLost);
        EXPECT_EQ(block.cumulativeLost, interval.cumulativeLost);
        EXPECT_EQ(block.highestSequence, interval.highestSequence);
    }
}

TEST(ReceptionStatsTest, ASenderThatStartsItsNumbersAgainIsCountedFromThere) {
    ReceptionStats stats;
    int clock = 0;
    Receive(&stats, {10000, 10001, 10003}, &clock);
    Receive(&stats, {100, 101, 102, 103}, &clock);  // far behind: a new start, not a late packet
    const ReportBlock block = stats.Block(kOther, Clock::time_point(milliseconds(clock * 40)));
    EXPECT_EQ(block.highestSequence, 103u);
    EXPECT_EQ(block.cumulativeLost, 0);
    EXPECT_EQ(block.fractionLost, 0);
}

// With a clock of 1 MHz a unit of RTP time is a microsecond: J += (|D| - J) / 16 in plain
// numbers.
TEST(ReceptionStatsTest, JitterFollowsTheChangeOfTransitTime) {
    ReceptionStats stats(1000000);
    const auto at = [](int64_t us) { return Clock::time_point(microseconds(us)); };
    for (int i = 0; i < 5; ++i) {
        stats.Received(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 10000),
                       at(1000000 + i * 10000));
    }
    EXPECT_EQ(stats.Block(kOther, at(2000000)).jitter, 0u);
    stats.Received(5, 50000, at(1000000 + 50000 + 160));  // 160 late: D = 160
    EXPECT_EQ(stats.Block(kOther, at(2000000)).jitter, 10u);
    stats.Received(6, 60000, at(1000000 + 60000));  // on time again: D = 160, J = 10 + 150/16
    EXPECT_EQ(stats.Block(kOther, at(2000000)).jitter, 19u);
}

TEST(ReceptionStatsTest, TheLastSenderReportAndTheDelaySinceIt) {
    ReceptionStats stats;
    int clock = 0;
    Receive(&stats, {1, 2}, &clock);
    const Clock::time_point reported(std::chrono::seconds(100));
    ReportBlock block = stats.Block(kOther, reported);
    EXPECT_EQ(block.lastReport, 0u) << "no sender report yet";
    EXPECT_EQ(block.sinceReport, 0u);
    stats.SenderReported(kNtp, reported);
    block = stats.Block(kOther, reported + milliseconds(1500));
    EXPECT_EQ(block.lastReport, 0x33445566u);  // the middle 32 bits of the NTP time
    EXPECT_EQ(block.sinceReport, 3u * 65536 / 2);
}

}  // namespace
}  // namespace sluice::av::rtp
