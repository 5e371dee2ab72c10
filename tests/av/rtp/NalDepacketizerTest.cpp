// NalDepacketizer: RTP payloads of every form into Annex-B access units, at the marker or the
// next timestamp; losses, garbage and streams that never end a unit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RtpTestBytes.h"
#include "rtp/NalDepacketizer.h"

namespace sluice::av::rtp {
namespace {

using namespace test;
using Result = NalDepacketizer::Result;

// One access unit and the bytes it must come out as. Both tests that use the table push `payloads`
// in order under consecutive sequence numbers, so a row describes a stream without loss. `key`
// depends on the slices: the row with only VPS, SPS and PPS is a complete unit, but not a key one.
struct FormRow {
    const char* name;
    NalCodec codec;
    std::vector<Bytes> payloads;  // one access unit, one timestamp
    Bytes expected;
    bool key;
};

// Returned by value and rebuilt on each call; a range-for over the returned vector keeps it alive
// for the whole loop.
std::vector<FormRow> FormRows() {
    // The piece counts matter further down: rows that mix forms index idrFu[0] to [2] and
    // hevcFu[0] to [2], so a smaller count here would read past the end.
    const auto idrFu = Fragments(NalCodec::H264, kIdr, 3);
    const auto sliceFu = Fragments(NalCodec::H264, kSlice, 2);
    const auto hevcFu = Fragments(NalCodec::H265, kIdrWRadl, 3);
    // LayerId 33 (its high bit is in the first header byte) and TID 3 must come back as sent.
    const Bytes layered = {0x03, 0x0b, 0x55, 0x66, 0x77};
    // In `layered`, 0x03 holds type 1 and the top bit of LayerId (32), while 0x0b is 00001 011:
    // the low five bits of LayerId (1) and TID 3. A FU carries type 49 in that first byte, so the
    // depacketizer has to put type 1 back from the FU header without losing the layer bit beside
    // it.
    return {
        {"H.264 single slice", NalCodec::H264, {kSlice}, AnnexB({kSlice}), false},
        {"H.264 single IDR", NalCodec::H264, {kIdr}, AnnexB({kIdr}), true},
        {"H.264 end of sequence, header alone",
         NalCodec::H264,
         {kSlice, kEndOfSequence},
         AnnexB({kSlice, kEndOfSequence}),
         false},
        {"H.264 STAP-A of SPS, PPS, IDR",
         NalCodec::H264,
         {StapA({kSps, kPps, kIdr})},
         AnnexB({kSps, kPps, kIdr}),
         true},
        {"H.264 FU-A IDR in three", NalCodec::H264, idrFu, AnnexB({kIdr}), true},
        {"H.264 FU-A slice, NRI 2", NalCodec::H264, sliceFu, AnnexB({kSlice}), false},
        {"H.264 STAP-A then FU-A then single",
         NalCodec::H264,
         {StapA({kSps, kPps}), idrFu[0], idrFu[1], idrFu[2], kSlice},
         AnnexB({kSps, kPps, kIdr, kSlice}),
         true},
        {"H.265 single TRAIL_R", NalCodec::H265, {kTrail}, AnnexB({kTrail}), false},
        {"H.265 end of sequence, header alone",
         NalCodec::H265,
         {kTrail, kHevcEndOfSequence},
         AnnexB({kTrail, kHevcEndOfSequence}),
         false},
        {"H.265 AP of VPS, SPS, PPS",
         NalCodec::H265,
         {Ap({kVps, kHevcSps, kHevcPps})},
         AnnexB({kVps, kHevcSps, kHevcPps}),
         false},
        {"H.265 FU IDR_W_RADL in three", NalCodec::H265, hevcFu, AnnexB({kIdrWRadl}), true},
        {"H.265 AP then FU",
         NalCodec::H265,
         {Ap({kVps, kHevcSps, kHevcPps}), hevcFu[0], hevcFu[1], hevcFu[2]},
         AnnexB({kVps, kHevcSps, kHevcPps, kIdrWRadl}),
         true},
        {"H.265 FU keeps LayerId and TID", NalCodec::H265, Fragments(NalCodec::H265, layered, 2),
         AnnexB({layered}), false},
    };
}

// Pushes each row with the marker on its last payload only. A fresh depacketizer per row keeps one
// row's state out of the next.
TEST(NalDepacketizerTest, EachFormLeavesAsAnnexBExactlyAtTheMarker) {
    for (const FormRow& row : FormRows()) {
        SCOPED_TRACE(row.name);
        NalDepacketizer depacketizer(row.codec);
        // Any start will do, because the first packet has no predecessor to be measured against;
        // from there on the numbers must be consecutive or the row would contain a loss.
        uint16_t sequence = 100;
        for (size_t i = 0; i < row.payloads.size(); ++i) {
            // Only the final payload carries the marker: with three payloads, i = 0 and 1 must
            // give Pending and i = 2 Complete.
            const bool last = i + 1 == row.payloads.size();
            const Result result = Push(&depacketizer, sequence++, 9000, last, row.payloads[i]);
            SCOPED_TRACE("packet " + std::to_string(i));
            EXPECT_EQ(result, last ? Result::Complete : Result::Pending);
        }
        // The unit is read after the loop, since the last Push is the one that handed it out.
        EXPECT_EQ(Unit(depacketizer), row.expected);
        EXPECT_EQ(depacketizer.Timestamp(), 9000u);
        EXPECT_EQ(depacketizer.Key(), row.key);
    }
}

// The same rows with no marker at all, so the change of timestamp is the only thing that can end a
// unit.
TEST(NalDepacketizerTest, WithoutMarkersEachFormLeavesWhenTheNextTimestampComes) {
    for (const FormRow& row : FormRows()) {
        SCOPED_TRACE(row.name);
        NalDepacketizer depacketizer(row.codec);
        uint16_t sequence = 7;
        for (const Bytes& payload : row.payloads) {
            // Even the row's last payload stays Pending: a FU's end bit closes a NAL unit, not the
            // access unit, and more slices of timestamp 9000 could still follow.
            EXPECT_EQ(Push(&depacketizer, sequence++, 9000, false, payload), Result::Pending);
        }
        // This packet belongs to the following unit. It must trigger the hand-over without its own
        // bytes showing up in the unit compared below.
        const Bytes next = row.codec == NalCodec::H264 ? kSlice : kTrail;
        ASSERT_EQ(Push(&depacketizer, sequence++, 12000, false, next), Result::Complete);
        EXPECT_EQ(Unit(depacketizer), row.expected);
        // The timestamp is that of the unit handed out, 9000, not the 12000 of the packet that
        // pushed it out.
        EXPECT_EQ(depacketizer.Timestamp(), 9000u);
        // `next` is never a key slice, so a key row also shows that the packet opening the next
        // unit does not clear the flag of the one leaving.
        EXPECT_EQ(depacketizer.Key(), row.key);
    }
}

// Sends every single-NAL type as a unit of its own, then checks that the flag does not carry over
// between units.
TEST(NalDepacketizerTest, KeyIsH264IdrAndH265IrapOnly) {
    // 1 to 23 are the types a payload can carry as a plain NAL unit; 24 and above are RTP packet
    // forms such as STAP-A (24) and FU-A (28).
    for (int type = 1; type <= 23; ++type) {
        SCOPED_TRACE("H.264 type " + std::to_string(type));
        NalDepacketizer depacketizer(NalCodec::H264);
        // 0x60 sets NRI to 3, so type 5 gives 0x65. A unit is Complete whatever its type, even
        // when it holds no slice, as long as nothing in it was lost or malformed.
        ASSERT_EQ(Push(&depacketizer, 1, 0, true, {uint8_t(0x60 | type), 0x80, 0x01}),
                  Result::Complete);
        EXPECT_EQ(depacketizer.Key(), type == 5);
    }
    // H.265 leaves 0 to 47 for plain NAL units; 48 is an AP, 49 a FU and 50 PACI.
    for (int type = 0; type <= 47; ++type) {
        SCOPED_TRACE("H.265 type " + std::to_string(type));
        NalDepacketizer depacketizer(NalCodec::H265);
        // The type sits above the lowest bit of the first byte, so type 19 is 0x26. The second
        // byte, 0x01, is the end of LayerId 0 and TID 1.
        ASSERT_EQ(Push(&depacketizer, 1, 0, true, {uint8_t(type << 1), 0x01, 0x80}),
                  Result::Complete);
        // 16 to 21 are the BLA, IDR and CRA types. 22 and 23, which the standard reserves for
        // further IRAP pictures, are expected not to count as key.
        EXPECT_EQ(depacketizer.Key(), type >= 16 && type <= 21);
    }
    // The flag is the unit's own: a key frame's does not stay on the frame after it.
    NalDepacketizer depacketizer(NalCodec::H264);
    ASSERT_EQ(Push(&depacketizer, 1, 0, true, kIdr), Result::Complete);
    EXPECT_TRUE(depacketizer.Key());
    ASSERT_EQ(Push(&depacketizer, 2, 3000, true, kSlice), Result::Complete);
    EXPECT_FALSE(depacketizer.Key());
}

// Loss costs what was lost: a unit is handed on, marked damaged, with the NAL units that came
// whole; one with no whole slice left is dropped. Each Complete step names the unit handed out,
// its timestamp, whether it is damaged and whether a whole key slice is in it; each scenario
// ends with the counts.
struct Step {
    // A loss is written as a jump between the numbers of two steps; the lost packet itself has no
    // step.
    uint16_t sequence;
    uint32_t timestamp;
    bool marker;
    Bytes payload;
    Result expect;
    // This and the fields after it are compared on Complete steps only, so Pending and Dropped
    // steps leave them at their defaults.
    Bytes unit = {};
    // Differs from `timestamp` whenever a unit is pushed out by a packet of a later one.
    uint32_t unitTimestamp = 0;
    bool damaged = false;
    // A key slice that was cut short counts as well: a unit whose only slice is the head of an IDR
    // is still expected to be key.
    bool key = false;
};

// A stream pushed step by step into one depacketizer, so every step depends on the state the
// earlier ones left behind.
struct Scenario {
    const char* name;
    NalCodec codec;
    std::vector<Step> steps;
    // Totals after the last step. A dropped unit is not also counted in `damaged`, and a unit
    // still being built or waiting at the end is in neither.
    uint64_t dropped;
    uint64_t damaged;
};

// The scenarios fix where a loss is charged. A gap inside a timestamp damages that unit; a gap
// across a timestamp change damages both units if the old one had no marker yet, but only the new
// one if it had.
std::vector<Scenario> Scenarios() {
    // Mind the similar names: idr3 is kIdr cut into three pieces, while kIdr3 is a different slice
    // that is sent whole.
    const auto idr3 = Fragments(NalCodec::H264, kIdr, 3);
    const auto idr4 = Fragments(NalCodec::H264, kIdr, 4);
    // Cut from kIdr2, not from kIdr, so that a fragment started inside another one carries
    // different bytes and a mix-up would show. hevc2 below is made from kIdrWRadl2 for the same
    // use.
    const auto idr2 = Fragments(NalCodec::H264, kIdr2, 2);
    const auto hevc3 = Fragments(NalCodec::H265, kIdrWRadl, 3);
    const auto hevc4 = Fragments(NalCodec::H265, kIdrWRadl, 4);
    const auto hevc2 = Fragments(NalCodec::H265, kIdrWRadl2, 2);
    const Result P = Result::Pending;
    const Result C = Result::Complete;
    const Result D = Result::Dropped;
    // `whole` and `damaged` are the two values of Step::damaged; `key` and `other` are those of
    // Step::key.
    const bool whole = false;
    const bool damaged = true;
    const bool key = true;
    const bool other = false;
    // Head(codec, nal, 4, 1) stands for what the first of four fragments yields, and (..., 3, 2)
    // for the first two of three. When a packet with a marker pushes out the unit before it, its
    // own unit waits, and delivery then runs one packet behind: in the lost fragment marker
    // scenario, 13 hands out 1000, 14 hands out 4000 and 15 hands out 7000, leaving 10000 waiting
    // at the end. A packet without a marker lets it catch up, as step 12 does in the scenario of
    // the marker that also ends the unit before.
    return {
        {"one slice of four lost: the three others, damaged, still key",
         NalCodec::H264,
         {{10, 1000, false, StapA({kSps, kPps}), P},
          {11, 1000, false, kIdr, P},
          // 12, kIdr2, lost
          {13, 1000, false, kIdr3, P},
          {14, 1000, true, kIdr4, C, AnnexB({kSps, kPps, kIdr, kIdr3, kIdr4}), 1000, damaged, key},
          {15, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         0,
         1},
        // Without the marker the lost packet may be the old unit's tail or the new one's head.
        {"the marker packet lost: the unit leaves at the next timestamp, both damaged",
         NalCodec::H264,
         {{10, 1000, false, kIdr, P},
          {11, 1000, false, kIdr2, P},
          {12, 1000, false, kIdr3, P},
          // 13, kIdr4 with the marker, lost
          {14, 4000, false, kSlice, C, AnnexB({kIdr, kIdr2, kIdr3}), 1000, damaged, key},
          {15, 4000, true, kSlice2, C, AnnexB({kSlice, kSlice2}), 4000, damaged, other},
          {16, 7000, true, kSlice, C, AnnexB({kSlice}), 7000, whole, other}},
         0,
         2},
        {"a fragment's middle lost: that NAL unit kept up to the loss, the rest of its pieces "
         "dropped quietly",
         NalCodec::H264,
         {{10, 1000, false, StapA({kSps, kPps}), P},
          {11, 1000, false, idr4[0], P},
          // 12, idr4[1], lost
          {13, 1000, false, idr4[2], P},
          {14, 1000, false, idr4[3], P},
          {15, 1000, true, kIdr2, C, AnnexB({kSps, kPps, Head(NalCodec::H264, kIdr, 4, 1), kIdr2}),
           1000, damaged, key}},
         0,
         1},
        {"the only slice cut short: it goes on up to the loss, still key",
         NalCodec::H264,
         {{10, 1000, false, StapA({kSps, kPps}), P},
          {11, 1000, false, idr3[0], P},
          // 12, idr3[1], lost
          {13, 1000, true, idr3[2], C, AnnexB({kSps, kPps, Head(NalCodec::H264, kIdr, 3, 1)}), 1000,
           damaged, key},
          {14, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         0,
         1},
        // One Push ends the cut unit and would end its own: its own waits for the next packet.
        {"the marker packet of a fragment lost, the next unit whole in one packet",
         NalCodec::H264,
         {{10, 1000, false, idr3[0], P},
          {11, 1000, false, idr3[1], P},
          // 12, idr3[2] with the marker, lost
          {13, 4000, true, kSlice, C, AnnexB({Head(NalCodec::H264, kIdr, 3, 2)}), 1000, damaged,
           key},
          {14, 7000, true, kSlice2, C, AnnexB({kSlice}), 4000, damaged, other},
          {15, 10000, true, kSlice, C, AnnexB({kSlice2}), 7000, whole, other}},
         0,
         2},
        {"a gap inside a unit of single NAL units",
         NalCodec::H264,
         {{10, 1000, false, kSps, P},
          // 11 lost
          {12, 1000, true, kIdr, C, AnnexB({kSps, kIdr}), 1000, damaged, key},
          {13, 4000, false, kSlice, P},
          {14, 4000, true, kSlice2, C, AnnexB({kSlice, kSlice2}), 4000, whole, other}},
         0,
         1},
        // After a marker the lost packets can only be the next unit's head.
        {"a gap between units",
         NalCodec::H264,
         {{10, 1000, true, kIdr, C, AnnexB({kIdr}), 1000, whole, key},
          // 11 lost
          {12, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, damaged, other},
          {13, 7000, true, kSlice2, C, AnnexB({kSlice2}), 7000, whole, other}},
         0,
         1},
        {"a second FU start inside a fragment: the unfinished one kept as far as it came",
         NalCodec::H264,
         {{10, 1000, false, idr3[0], P},
          {11, 1000, false, idr2[0], P},
          {12, 1000, true, idr2[1], C, AnnexB({Head(NalCodec::H264, kIdr, 3, 1), kIdr2}), 1000,
           damaged, key},
          {13, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         0,
         1},
        {"a single NAL unit inside an open fragment: the fragment kept as far as it came",
         NalCodec::H264,
         {{10, 1000, false, idr3[0], P},
          {11, 1000, false, kIdr2, P},
          {12, 1000, true, idr3[2], C, AnnexB({Head(NalCodec::H264, kIdr, 3, 1), kIdr2}), 1000,
           damaged, key},
          {13, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         0,
         1},
        {"a payload that does not parse, beside a whole slice",
         NalCodec::H264,
         {{10, 1000, false, kIdr, P},
          {11, 1000, true, {0x78, 0x00, 0x05, 0x65}, C, AnnexB({kIdr}), 1000, damaged, key}},
         0,
         1},
        {"fragment without its start",
         NalCodec::H264,
         {{10, 1000, false, idr3[1], P},
          {11, 1000, true, idr3[2], D},
          {12, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         1,
         0},
        {"marker before the fragment's end",
         NalCodec::H264,
         {{10, 1000, false, idr3[0], P},
          {11, 1000, true, idr3[1], C, AnnexB({Head(NalCodec::H264, kIdr, 3, 2)}), 1000, damaged,
           key},
          {12, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         0,
         1},
        {"server that never sets the marker",
         NalCodec::H264,
         {{10, 1000, false, kSps, P},
          {11, 1000, false, kIdr, P},
          {12, 4000, false, kSlice, C, AnnexB({kSps, kIdr}), 1000, whole, key},
          {13, 7000, false, kSlice2, C, AnnexB({kSlice}), 4000, whole, other},
          {14, 10000, false, kSlice, C, AnnexB({kSlice2}), 7000, whole, other}},
         0,
         0},
        // Its own unit waits for the next packet: one Push hands out one unit.
        {"marker on the packet that also ends the unit before",
         NalCodec::H264,
         {{10, 1000, false, kSlice, P},
          {11, 4000, true, kIdr, C, AnnexB({kSlice}), 1000, whole, other},
          {12, 7000, false, kSlice, C, AnnexB({kIdr}), 4000, whole, key},
          {13, 7000, true, kSlice2, C, AnnexB({kSlice, kSlice2}), 7000, whole, other}},
         0,
         0},
        {"gap while a finished unit waits to leave",
         NalCodec::H264,
         {{10, 1000, false, kSlice, P},
          {11, 4000, true, kIdr, C, AnnexB({kSlice}), 1000, whole, other},
          // 12 lost, after the waiting unit's marker
          {13, 7000, true, kSlice, C, AnnexB({kIdr}), 4000, whole, key},
          {14, 10000, true, kSlice2, C, AnnexB({kSlice}), 7000, damaged, other},
          {15, 13000, true, kSlice, C, AnnexB({kSlice2}), 10000, whole, other}},
         0,
         1},
        {"sequence wraps inside a unit and between units",
         NalCodec::H264,
         {{65534, 1000, false, idr3[0], P},
          {65535, 1000, false, idr3[1], P},
          {0, 1000, true, idr3[2], C, AnnexB({kIdr}), 1000, whole, key},
          {1, 4000, true, kSlice, C, AnnexB({kSlice}), 4000, whole, other}},
         0,
         0},
        {"H.265 one slice of three lost: the two others, damaged, still key",
         NalCodec::H265,
         {{500, 1000, false, Ap({kVps, kHevcSps, kHevcPps}), P},
          {501, 1000, false, kIdrWRadl, P},
          // 502, kIdrWRadl2, lost
          {503, 1000, true, kIdrWRadl3, C,
           AnnexB({kVps, kHevcSps, kHevcPps, kIdrWRadl, kIdrWRadl3}), 1000, damaged, key},
          {504, 4000, true, kTrail, C, AnnexB({kTrail}), 4000, whole, other}},
         0,
         1},
        {"H.265 a fragment's middle lost",
         NalCodec::H265,
         {{500, 1000, false, hevc4[0], P},
          // 501, hevc4[1], lost
          {502, 1000, false, hevc4[2], P},
          {503, 1000, false, hevc4[3], P},
          {504, 1000, true, kIdrWRadl2, C,
           AnnexB({Head(NalCodec::H265, kIdrWRadl, 4, 1), kIdrWRadl2}), 1000, damaged, key}},
         0,
         1},
        {"H.265 gap inside the only slice's fragments",
         NalCodec::H265,
         {{500, 1000, false, hevc3[0], P},
          // 501 lost
          {502, 1000, true, hevc3[2], C, AnnexB({Head(NalCodec::H265, kIdrWRadl, 3, 1)}), 1000,
           damaged, key},
          {503, 4000, true, kTrail, C, AnnexB({kTrail}), 4000, whole, other}},
         0,
         1},
        {"H.265 the marker packet lost",
         NalCodec::H265,
         {{500, 1000, false, kIdrWRadl, P},
          // 501, kIdrWRadl2 with the marker, lost
          {502, 4000, false, kTrail, C, AnnexB({kIdrWRadl}), 1000, damaged, key},
          {503, 4000, true, kTrail2, C, AnnexB({kTrail, kTrail2}), 4000, damaged, other}},
         0,
         2},
        {"H.265 a gap between units",
         NalCodec::H265,
         {{500, 1000, true, kIdrWRadl, C, AnnexB({kIdrWRadl}), 1000, whole, key},
          // 501 lost
          {502, 4000, true, kTrail, C, AnnexB({kTrail}), 4000, damaged, other}},
         0,
         1},
        {"H.265 a second FU start inside a fragment",
         NalCodec::H265,
         {{500, 1000, false, hevc3[0], P},
          {501, 1000, false, hevc2[0], P},
          {502, 1000, true, hevc2[1], C,
           AnnexB({Head(NalCodec::H265, kIdrWRadl, 3, 1), kIdrWRadl2}), 1000, damaged, key}},
         0,
         1},
        {"H.265 sequence wraps",
         NalCodec::H265,
         {{65535, 1000, false, hevc3[0], P},
          {0, 1000, false, hevc3[1], P},
          {1, 1000, true, hevc3[2], C, AnnexB({kIdrWRadl}), 1000, whole, key}},
         0,
         0},
        {"H.265 fragment without its start",
         NalCodec::H265,
         {{20, 1000, false, hevc3[1], P},
          {21, 1000, true, hevc3[2], D},
          {22, 4000, true, kTrail, C, AnnexB({kTrail}), 4000, whole, other}},
         1,
         0},
    };
}

// Replays each scenario and compares result, bytes and flags at every step, then the counters.
TEST(NalDepacketizerTest, ALossCostsTheNalUnitsItTouchedAndTheRestIsHandedOnDamaged) {
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        NalDepacketizer depacketizer(scenario.codec);
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("sequence " + std::to_string(step.sequence));
            const Result result =
                Push(&depacketizer, step.sequence, step.timestamp, step.marker, step.payload);
            // Fatal, because after one wrong result the remaining steps would compare against the
            // wrong unit. It ends the whole test, so later scenarios are not run either.
            ASSERT_EQ(result, step.expect);
            if (result == Result::Complete) {
                EXPECT_EQ(Unit(depacketizer), step.unit);
                EXPECT_EQ(depacketizer.Timestamp(), step.unitTimestamp);
                EXPECT_EQ(depacketizer.Damaged(), step.damaged);
                EXPECT_EQ(depacketizer.Key(), step.key);
            }
        }
        // The counters are checked once per scenario, which also catches a unit counted twice or
        // one counted without being reported.
        EXPECT_EQ(depacketizer.DroppedUnits(), scenario.dropped);
        EXPECT_EQ(depacketizer.DamagedUnits(), scenario.damaged);
        // Loss and broken fragments alone must not reach the counter kept for the size cap.
        EXPECT_EQ(depacketizer.OversizedUnits(), 0u);
    }
}

// A stream that never ends a unit (fragments without an end bit, or single NAL units of one
// timestamp and no marker) must not take memory without bound: past the cap the unit is gone,
// counted once, and the stream goes on at the next timestamp.
TEST(NalDepacketizerTest, AUnitThatNeverEndsIsDroppedAtTheCapAndTheStreamGoesOn) {
    struct Row {
        const char* name;
        NalCodec codec;
        bool fragments;
    };
    const Row rows[] = {
        {"H.264 FU-A without an end", NalCodec::H264, true},
        {"H.264 single NAL units without a marker", NalCodec::H264, false},
        {"H.265 FU without an end", NalCodec::H265, true},
        {"H.265 single NAL units without a marker", NalCodec::H265, false},
    };
    constexpr size_t kPiece = 60000;  // an RTP packet's payload is below 64 KiB
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool h264 = row.codec == NalCodec::H264;
        // H.264 has a one-byte NAL header and H.265 a two-byte one; a FU does not carry it whole,
        // so it is added back once when the fragments are joined.
        const size_t headerSize = h264 ? 1 : 2;
        const Bytes header = h264 ? Bytes{0x41} : Bytes{0x02, 0x01};  // a slice
        // 0x5c is NRI 2 with type 28, FU-A, so together with FU type 1 it rebuilds the same 0x41
        // as the plain slice header. 49 << 1 is 0x62, the H.265 FU type.
        const Bytes indicator = h264 ? Bytes{0x5c} : Bytes{49 << 1, 0x01};
        const uint8_t type = 1;  // the FU header's: a slice, non-IDR or TRAIL_R
        const Bytes body(kPiece, 0x5a);
        NalDepacketizer depacketizer(row.codec);
        // Kept by the test itself, so that the Push which crosses the cap can be told exactly,
        // independently of Size().
        size_t built = 0;  // what the unit would hold without the cap
        uint16_t sequence = 1;
        // Runs well past the cap, so that several packets arrive after the unit has been given up
        // and must neither report nor count it again.
        for (size_t i = 0; built <= NalDepacketizer::kLongestUnit + 4 * kPiece; ++i) {
            Bytes payload;
            if (row.fragments) {
                // The first FU header is 0x81, start bit and type 1; the later ones are 0x01. The
                // end bit, 0x40, is never set, so the NAL unit stays open.
                payload = Cat({indicator, {uint8_t(type | (i == 0 ? 0x80 : 0))}, body});
                // The first fragment brings a four-byte start code and the rebuilt header, 4 + 1 +
                // 60000 = 60005 for H.264; each later one adds only its 60000 body bytes.
                built += i == 0 ? 4 + headerSize + kPiece : kPiece;
            } else {
                payload = Cat({header, body});
                // Here each packet is a NAL unit with its own start code, so all of them add the
                // same: 60005 bytes for H.264, 60006 for H.265.
                built += 4 + payload.size();
            }
            // Still Pending past the cap: giving up the bytes is not the end of the unit, and
            // Dropped is reported only when the unit ends.
            ASSERT_EQ(Push(&depacketizer, sequence++, 1000, false, payload), Result::Pending);
            // The count rises in the very Push that goes over the cap and stays at 1. A unit of
            // exactly kLongestUnit is not oversized, hence the strict comparison.
            ASSERT_EQ(depacketizer.OversizedUnits(),
                      built > NalDepacketizer::kLongestUnit ? 1u : 0u)
                << "after " << built << " bytes";
        }
        EXPECT_EQ(depacketizer.DroppedUnits(), 0u);  // the unit has not ended yet
        const Bytes next = h264 ? kSlice : kTrail;
        const Bytes next2 = h264 ? kSlice2 : kTrail2;
        // Dropped speaks of the old unit. The payload pushed here is not lost with it: it opens
        // the unit of timestamp 4000, which the next Push completes with both slices.
        ASSERT_EQ(Push(&depacketizer, sequence++, 4000, false, next), Result::Dropped);
        ASSERT_EQ(Push(&depacketizer, sequence++, 4000, true, next2), Result::Complete);
        EXPECT_EQ(Unit(depacketizer), AnnexB({next, next2}));
        // Two NAL units, each behind a four-byte start code: 8 bytes on top of the slices.
        EXPECT_EQ(depacketizer.Size(), 8 + next.size() + next2.size());
        // Unlike a gap in the sequence, an oversized unit leaves no mark on its successor, since
        // no packet is missing.
        EXPECT_FALSE(depacketizer.Damaged());
        ASSERT_EQ(Push(&depacketizer, sequence++, 7000, true, next), Result::Complete);
        EXPECT_EQ(depacketizer.Size(), 4 + next.size());
        // One oversized unit adds one to DroppedUnits and one to OversizedUnits, and nothing to
        // DamagedUnits.
        EXPECT_EQ(depacketizer.DroppedUnits(), 1u);
        EXPECT_EQ(depacketizer.OversizedUnits(), 1u);
        EXPECT_EQ(depacketizer.DamagedUnits(), 0u);
    }
}

// Pins both sides of the limit, with the unit arriving in fragments so that its final size is
// known only at the last piece.
TEST(NalDepacketizerTest, AUnitOfExactlyTheCapIsHandedOnAndOneByteMoreIsDropped) {
    for (const NalCodec codec : {NalCodec::H264, NalCodec::H265}) {
        for (const size_t extra : {0, 1}) {
            const bool h264 = codec == NalCodec::H264;
            SCOPED_TRACE(std::string(h264 ? "H.264" : "H.265") + ", " + std::to_string(extra) +
                         " past the cap");
            // One IDR slice whose Annex-B form (a start code in front) is the cap and `extra`.
            Bytes nal(NalDepacketizer::kLongestUnit - 4 + extra, 0x3c);
            // 0x65 is an H.264 IDR slice and 0x26 is H.265 type 19, IDR_W_RADL, so the unit that
            // fits must also be reported as key.
            nal[0] = h264 ? 0x65 : 0x26;
            // For H.265 this byte is the second half of the header and must be valid; for H.264 it
            // is already slice data.
            nal[1] = h264 ? 0x88 : 0x01;
            // Dividing and adding one keeps the average piece under 60000 bytes even when the size
            // divides evenly: 120000 / 60000 + 1 = 3 pieces averaging 40000.
            const auto pieces = Fragments(codec, nal, nal.size() / 60000 + 1);
            NalDepacketizer depacketizer(codec);
            uint16_t sequence = 1;
            // Leaves out the last piece, which is pushed separately with the marker.
            for (size_t i = 0; i + 1 < pieces.size(); ++i) {
                ASSERT_EQ(Push(&depacketizer, sequence++, 1000, false, pieces[i]), Result::Pending);
            }
            // With `extra` at 1 this piece both crosses the cap and ends the unit, so the drop is
            // reported at once instead of at the next timestamp.
            const Result last = Push(&depacketizer, sequence++, 1000, true, pieces.back());
            if (extra == 0) {
                ASSERT_EQ(last, Result::Complete);
                EXPECT_EQ(depacketizer.Size(), NalDepacketizer::kLongestUnit);
                EXPECT_TRUE(Unit(depacketizer) == AnnexB({nal}));
                EXPECT_TRUE(depacketizer.Key());
            } else {
                EXPECT_EQ(last, Result::Dropped);
            }
            // `extra` doubles as the expected count: 0 when the unit fits, 1 when it is a byte too
            // long.
            EXPECT_EQ(depacketizer.OversizedUnits(), extra);
            EXPECT_EQ(depacketizer.DroppedUnits(), extra);
        }
    }
}

// A Push that ends a unit also stores its own payload. This checks that storing it neither
// overwrites nor invalidates the unit that Data() points to.
TEST(NalDepacketizerTest, TheUnitHandedOutIsNotTheOneThatBeganInTheSamePush) {
    // The unit leaves at the next timestamp, whose first packet is large enough to move any
    // buffer it went into.
    NalDepacketizer depacketizer(NalCodec::H264);
    ASSERT_EQ(Push(&depacketizer, 1, 1000, false, kSps), Result::Pending);
    ASSERT_EQ(Push(&depacketizer, 2, 1000, false, kIdr), Result::Pending);
    Bytes big = {0x41};
    // resize keeps the header byte 0x41 and fills the rest, giving a non-key slice of 200000 bytes
    // in all.
    big.resize(200000, 0x5a);
    ASSERT_EQ(Push(&depacketizer, 3, 4000, false, big), Result::Complete);
    // Taken after the Push that began the next unit, so the pointer has to refer to the finished
    // unit and not to the one now holding `big`.
    const uint8_t* data = depacketizer.Data();
    EXPECT_EQ(Bytes(data, data + depacketizer.Size()), AnnexB({kSps, kIdr}));
    EXPECT_EQ(depacketizer.Timestamp(), 1000u);
    EXPECT_TRUE(depacketizer.Key());

    // The large slice leaves only now, which shows that it was stored whole. The unit of 7000
    // waits despite its marker and leaves with the Push after this one.
    ASSERT_EQ(Push(&depacketizer, 4, 7000, true, kSlice), Result::Complete);
    EXPECT_EQ(Unit(depacketizer), AnnexB({big}));
    EXPECT_FALSE(depacketizer.Key());
    ASSERT_EQ(Push(&depacketizer, 5, 10000, true, kSlice2), Result::Complete);
    EXPECT_EQ(Unit(depacketizer), AnnexB({kSlice}));
}

// Resets in the middle of a fragment, then starts over with a lower sequence number.
TEST(NalDepacketizerTest, ResetForgetsTheUnitAndTheSequence) {
    const auto fu = Fragments(NalCodec::H264, kIdr, 3);
    NalDepacketizer depacketizer(NalCodec::H264);
    // The new unit below reuses timestamp 1000 on purpose of the check: a half unit left over
    // would be joined to it rather than ended by a change of timestamp.
    ASSERT_EQ(Push(&depacketizer, 100, 1000, false, fu[0]), Result::Pending);
    depacketizer.Reset();
    // A new session: sequence numbers start anywhere, and the old half unit is gone.
    ASSERT_EQ(Push(&depacketizer, 5, 1000, false, kSps), Result::Pending);
    ASSERT_EQ(Push(&depacketizer, 6, 1000, true, kIdr), Result::Complete);
    // Exactly the two NAL units pushed since Reset, with nothing of fu[0] in front.
    EXPECT_EQ(Unit(depacketizer), AnnexB({kSps, kIdr}));
}

// A payload that is sent as an access unit of its own and must yield nothing.
struct BadRow {
    const char* name;
    NalCodec codec;
    Bytes payload;
};

// A unit of nothing but garbage has no whole slice: dropped and counted, and the next unit,
// after no gap, is whole.
TEST(NalDepacketizerTest, GarbagePayloadsAreNeverHandedOut) {
    // The H.264 first bytes 0x78 to 0x7d are NRI 3 with types 24 to 29; in H.265, 0x60, 0x62 and
    // 0x64 are types 48, 49 and 50. In the length 0 row a well-formed entry of one byte, 0x65,
    // follows the empty one, yet the unit must still be dropped. In the row with a byte left over,
    // the entry 0x09 is complete but the single 0x00 after it is too short for a length.
    const std::vector<BadRow> rows = {
        {"H.264 empty", NalCodec::H264, {}},
        {"H.264 FU-A indicator alone", NalCodec::H264, {0x7c}},
        {"H.264 STAP-A header alone", NalCodec::H264, {0x78}},
        {"H.264 STAP-A half a length", NalCodec::H264, {0x78, 0x00}},
        {"H.264 STAP-A length past the end", NalCodec::H264, {0x78, 0x00, 0x05, 0x65}},
        {"H.264 STAP-A length 0", NalCodec::H264, {0x78, 0x00, 0x00, 0x00, 0x01, 0x65}},
        {"H.264 STAP-A byte left over", NalCodec::H264, {0x78, 0x00, 0x01, 0x09, 0x00}},
        {"H.264 STAP-B", NalCodec::H264, {0x79, 0x00, 0x00, 0x00, 0x02, 0x65, 0x00}},
        {"H.264 MTAP16", NalCodec::H264, {0x7a, 0x00, 0x00, 0x00, 0x02}},
        {"H.264 MTAP24", NalCodec::H264, {0x7b, 0x00, 0x00, 0x00, 0x02}},
        {"H.264 FU-B", NalCodec::H264, {0x7d, 0x85, 0x00, 0x00, 0x01}},
        {"H.264 type 0", NalCodec::H264, {0x00, 0x01, 0x02}},
        {"H.264 type 30", NalCodec::H264, {0x1e, 0x01, 0x02}},
        {"H.264 type 31", NalCodec::H264, {0x1f, 0x01, 0x02}},
        {"H.265 empty", NalCodec::H265, {}},
        {"H.265 one byte", NalCodec::H265, {0x02}},
        {"H.265 FU without its FU header", NalCodec::H265, {0x62, 0x01}},
        {"H.265 AP header alone", NalCodec::H265, {0x60, 0x01}},
        {"H.265 AP length past the end", NalCodec::H265, {0x60, 0x01, 0x00, 0x09, 0x02}},
        {"H.265 PACI", NalCodec::H265, {0x64, 0x01, 0x00, 0x02, 0x01}},
        {"H.265 type 63", NalCodec::H265, {0x7e, 0x01, 0x00}},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.name);
        NalDepacketizer depacketizer(row.codec);
        // The marker ends the unit in the same Push, so the drop shows up in this result and not
        // at the next packet.
        const Result result = Push(&depacketizer, 1, 1000, true, row.payload);
        EXPECT_EQ(result, Result::Dropped);
        EXPECT_EQ(depacketizer.DroppedUnits(), 1u);
        const Bytes good = row.codec == NalCodec::H264 ? kSlice : kTrail;
        // Sequence 2 follows the garbage packet's 1: a payload that cannot be used still counts as
        // received, so the good unit is not marked damaged.
        ASSERT_EQ(Push(&depacketizer, 2, 4000, true, good), Result::Complete);
        EXPECT_EQ(Unit(depacketizer), AnnexB({good}));
        EXPECT_FALSE(depacketizer.Damaged());
    }
}

// Feeds both codecs short random payloads with random gaps, markers and timestamps, and checks
// only what must hold for any unit handed out.
TEST(NalDepacketizerTest, RandomPacketsNeverCrashAndUnitsAreAnnexB) {
    // The seed is fixed and mt19937 yields the same numbers everywhere, so a failing packet comes
    // back on the next run.
    std::mt19937 random(20240611);
    for (NalCodec codec : {NalCodec::H264, NalCodec::H265}) {
        SCOPED_TRACE(codec == NalCodec::H264 ? "H.264" : "H.265");
        NalDepacketizer depacketizer(codec);
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        int complete = 0;
        for (int i = 0; i < 50000; ++i) {
            // 0 to 23 bytes, so empty payloads and ones cut off inside a header come up often.
            Bytes payload(random() % 24);
            for (uint8_t& byte : payload) {
                byte = static_cast<uint8_t>(random());
            }
            // Mostly the forms read here, so that the paths past the first byte are taken.
            if (!payload.empty() && random() % 2 == 0) {
                const uint8_t types[] = {24, 28, 1, 5};
                const uint8_t hevcTypes[] = {48, 49, 1, 19};
                // Only the first byte is forced, for example 0x60 | 28 = 0x7c or 19 << 1 = 0x26;
                // lengths, FU headers and the second H.265 header byte stay random.
                payload[0] = codec == NalCodec::H264 ? uint8_t(0x60 | types[random() % 4])
                                                     : uint8_t(hevcTypes[random() % 4] << 1);
            }
            // About one packet in eight skips a number, which the depacketizer sees as a single
            // lost packet.
            sequence = static_cast<uint16_t>(sequence + (random() % 8 == 0 ? 2 : 1));
            // About one packet in four starts a new timestamp. The marker is drawn separately, so
            // units also end without one and markers fall in the middle of a timestamp.
            timestamp += random() % 4 == 0 ? 3000 : 0;
            if (Push(&depacketizer, sequence, timestamp, random() % 3 == 0, payload) ==
                Result::Complete) {
                ++complete;
                // A four-byte start code and at least one byte of NAL unit. It has to be fatal and
                // come first, because the next line reads four bytes from Data().
                ASSERT_GE(depacketizer.Size(), 5u);
                ASSERT_EQ(Bytes(depacketizer.Data(), depacketizer.Data() + 4), (Bytes{0, 0, 0, 1}));
            }
        }
        // Without this, a depacketizer that never completed a unit would pass, as none of the
        // checks in the loop would have run.
        EXPECT_GT(complete, 0);
    }
}

}  // namespace
}  // namespace sluice::av::rtp
