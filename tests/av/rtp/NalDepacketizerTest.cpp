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

struct FormRow {
    const char* name;
    NalCodec codec;
    std::vector<Bytes> payloads;  // one access unit, one timestamp
    Bytes expected;
    bool key;
};

std::vector<FormRow> FormRows() {
    const auto idrFu = Fragments(NalCodec::H264, kIdr, 3);
    const auto sliceFu = Fragments(NalCodec::H264, kSlice, 2);
    const auto hevcFu = Fragments(NalCodec::H265, kIdrWRadl, 3);
    // LayerId 33 (its high bit is in the first header byte) and TID 3 must come back as sent.
    const Bytes layered = {0x03, 0x0b, 0x55, 0x66, 0x77};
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

TEST(NalDepacketizerTest, EachFormLeavesAsAnnexBExactlyAtTheMarker) {
    for (const FormRow& row : FormRows()) {
        SCOPED_TRACE(row.name);
        NalDepacketizer depacketizer(row.codec);
        uint16_t sequence = 100;
        for (size_t i = 0; i < row.payloads.size(); ++i) {
            const bool last = i + 1 == row.payloads.size();
            const Result result = Push(&depacketizer, sequence++, 9000, last, row.payloads[i]);
            SCOPED_TRACE("packet " + std::to_string(i));
            EXPECT_EQ(result, last ? Result::Complete : Result::Pending);
        }
        EXPECT_EQ(Unit(depacketizer), row.expected);
        EXPECT_EQ(depacketizer.Timestamp(), 9000u);
        EXPECT_EQ(depacketizer.Key(), row.key);
    }
}

TEST(NalDepacketizerTest, WithoutMarkersEachFormLeavesWhenTheNextTimestampComes) {
    for (const FormRow& row : FormRows()) {
        SCOPED_TRACE(row.name);
        NalDepacketizer depacketizer(row.codec);
        uint16_t sequence = 7;
        for (const Bytes& payload : row.payloads) {
            EXPECT_EQ(Push(&depacketizer, sequence++, 9000, false, payload), Result::Pending);
        }
        const Bytes next = row.codec == NalCodec::H264 ? kSlice : kTrail;
        ASSERT_EQ(Push(&depacketizer, sequence++, 12000, false, next), Result::Complete);
        EXPECT_EQ(Unit(depacketizer), row.expected);
        EXPECT_EQ(depacketizer.Timestamp(), 9000u);
        EXPECT_EQ(depacketizer.Key(), row.key);
    }
}

TEST(NalDepacketizerTest, KeyIsH264IdrAndH265IrapOnly) {
    for (int type = 1; type <= 23; ++type) {
        SCOPED_TRACE("H.264 type " + std::to_string(type));
        NalDepacketizer depacketizer(NalCodec::H264);
        ASSERT_EQ(Push(&depacketizer, 1, 0, true, {uint8_t(0x60 | type), 0x80, 0x01}),
                  Result::Complete);
        EXPECT_EQ(depacketizer.Key(), type == 5);
    }
    for (int type = 0; type <= 47; ++type) {
        SCOPED_TRACE("H.265 type " + std::to_string(type));
        NalDepacketizer depacketizer(NalCodec::H265);
        ASSERT_EQ(Push(&depacketizer, 1, 0, true, {uint8_t(type << 1), 0x01, 0x80}),
                  Result::Complete);
        EXPECT_EQ(depacketizer.Key(), type >= 16 && type <= 21);
    }
    // The flag is the unit's own: a key frame's does not stay on the frame after it.
    NalDepacketizer depacketizer(NalCodec::H264);
    ASSERT_EQ(Push(&depacketizer, 1, 0, true, kIdr), Result::Complete);
    EXPECT_TRUE(depacketizer.Key());
    ASSERT_EQ(Push(&depacketizer, 2, 3000, true, kSlice), Result::Complete);
    EXPECT_FALSE(depacketizer.Key());
}

struct Step {
    uint16_t sequence;
    uint32_t timestamp;
    bool marker;
    Bytes payload;
    Result expect;
    Bytes unit = {};  // for Complete: the unit handed out, and its timestamp
    uint32_t unitTimestamp = 0;
};

struct Scenario {
    const char* name;
    NalCodec codec;
    std::vector<Step> steps;
};

std::vector<Scenario> Scenarios() {
    const auto fu = Fragments(NalCodec::H264, kIdr, 3);
    const auto hevc = Fragments(NalCodec::H265, kIdrWRadl, 3);
    const Result P = Result::Pending;
    const Result C = Result::Complete;
    const Result D = Result::Dropped;
    return {
        {"gap inside a fragmented unit",
         NalCodec::H264,
         {{10, 1000, false, fu[0], P},
          {12, 1000, true, fu[2], D},
          {13, 4000, true, kSlice, C, AnnexB({kSlice}), 4000}}},
        {"gap inside a unit of single NAL units",
         NalCodec::H264,
         {{10, 1000, false, kSps, P},
          {12, 1000, true, kIdr, D},
          {13, 4000, false, kSlice, P},
          {14, 4000, true, kSlice2, C, AnnexB({kSlice, kSlice2}), 4000}}},
        // After a marker the lost packets can only be the next unit's head.
        {"gap between units",
         NalCodec::H264,
         {{10, 1000, true, kIdr, C, AnnexB({kIdr}), 1000},
          {12, 4000, true, kSlice, D},
          {13, 7000, true, kSlice2, C, AnnexB({kSlice2}), 7000}}},
        // Without the marker the lost packets may be the old unit's tail or the new one's head.
        {"marker packet lost, timestamp changes",
         NalCodec::H264,
         {{10, 1000, false, fu[0], P},
          {11, 1000, false, fu[1], P},
          {13, 4000, false, kSlice, D},
          {14, 4000, true, kSlice2, D},
          {15, 7000, true, kIdr, C, AnnexB({kIdr}), 7000}}},
        {"server that never sets the marker",
         NalCodec::H264,
         {{10, 1000, false, kSps, P},
          {11, 1000, false, kIdr, P},
          {12, 4000, false, kSlice, C, AnnexB({kSps, kIdr}), 1000},
          {13, 7000, false, kSlice2, C, AnnexB({kSlice}), 4000},
          {14, 10000, false, kSlice, C, AnnexB({kSlice2}), 7000}}},
        // Its own unit waits for the next packet: one Push hands out one unit.
        {"marker on the packet that also ends the unit before",
         NalCodec::H264,
         {{10, 1000, false, kSlice, P},
          {11, 4000, true, kIdr, C, AnnexB({kSlice}), 1000},
          {12, 7000, false, kSlice, C, AnnexB({kIdr}), 4000},
          {13, 7000, true, kSlice2, C, AnnexB({kSlice, kSlice2}), 7000}}},
        {"gap while a finished unit waits to leave",
         NalCodec::H264,
         {{10, 1000, false, kSlice, P},
          {11, 4000, true, kIdr, C, AnnexB({kSlice}), 1000},
          {13, 7000, true, kSlice, C, AnnexB({kIdr}), 4000},
          {14, 10000, true, kSlice2, C, AnnexB({kSlice2}), 10000}}},
        {"fragment without its start",
         NalCodec::H264,
         {{10, 1000, false, fu[1], P},
          {11, 1000, true, fu[2], D},
          {12, 4000, true, kSlice, C, AnnexB({kSlice}), 4000}}},
        {"second start inside a fragment",
         NalCodec::H264,
         {{10, 1000, false, fu[0], P},
          {11, 1000, false, fu[0], P},
          {12, 1000, true, fu[2], D},
          {13, 4000, true, kSlice, C, AnnexB({kSlice}), 4000}}},
        {"single NAL unit inside an open fragment",
         NalCodec::H264,
         {{10, 1000, false, fu[0], P},
          {11, 1000, false, kSlice, P},
          {12, 1000, true, fu[2], D},
          {13, 4000, true, kSlice, C, AnnexB({kSlice}), 4000}}},
        {"marker before the fragment's end",
         NalCodec::H264,
         {{10, 1000, false, fu[0], P},
          {11, 1000, true, fu[1], D},
          {12, 4000, true, kSlice, C, AnnexB({kSlice}), 4000}}},
        {"sequence wraps inside a unit and between units",
         NalCodec::H264,
         {{65534, 1000, false, fu[0], P},
          {65535, 1000, false, fu[1], P},
          {0, 1000, true, fu[2], C, AnnexB({kIdr}), 1000},
          {1, 4000, true, kSlice, C, AnnexB({kSlice}), 4000}}},
        {"H.265 gap inside a fragment",
         NalCodec::H265,
         {{500, 1000, false, hevc[0], P},
          {502, 1000, true, hevc[2], D},
          {503, 4000, true, kTrail, C, AnnexB({kTrail}), 4000}}},
        {"H.265 sequence wraps",
         NalCodec::H265,
         {{65535, 1000, false, hevc[0], P},
          {0, 1000, false, hevc[1], P},
          {1, 1000, true, hevc[2], C, AnnexB({kIdrWRadl}), 1000}}},
        {"H.265 fragment without its start",
         NalCodec::H265,
         {{20, 1000, false, hevc[1], P},
          {21, 1000, true, hevc[2], D},
          {22, 4000, true, kTrail, C, AnnexB({kTrail}), 4000}}},
    };
}

TEST(NalDepacketizerTest, LossesDropTheDamagedUnitAndTheNextIsWhole) {
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        NalDepacketizer depacketizer(scenario.codec);
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("sequence " + std::to_string(step.sequence));
            const Result result =
                Push(&depacketizer, step.sequence, step.timestamp, step.marker, step.payload);
            ASSERT_EQ(result, step.expect);
            if (result == Result::Complete) {
                EXPECT_EQ(Unit(depacketizer), step.unit);
                EXPECT_EQ(depacketizer.Timestamp(), step.unitTimestamp);
            }
        }
    }
}

// Every dropped unit counts, also the one a Push drops before it completes another: the reader
// flags the next frame as coming after lost data by the count.
TEST(NalDepacketizerTest, EveryDroppedUnitIsCountedEvenWhereAPushAlsoCompletesOne) {
    NalDepacketizer depacketizer(NalCodec::H264);
    ASSERT_EQ(Push(&depacketizer, 1, 0, false, kSlice), Result::Pending);
    // 2 is lost inside the unit of time 0, whose marker never comes; 4 ends it, and starts and
    // ends the next one at once.
    ASSERT_EQ(Push(&depacketizer, 3, 0, false, kSlice), Result::Pending);
    ASSERT_EQ(Push(&depacketizer, 4, 3600, true, kSlice2), Result::Complete);
    EXPECT_EQ(Unit(depacketizer), AnnexB({kSlice2}));
    EXPECT_EQ(depacketizer.DroppedUnits(), 1u);
    ASSERT_EQ(Push(&depacketizer, 5, 7200, true, kSlice), Result::Complete);
    EXPECT_EQ(depacketizer.DroppedUnits(), 1u);
}

TEST(NalDepacketizerTest, TheUnitHandedOutIsNotTheOneThatBeganInTheSamePush) {
    // The unit leaves at the next timestamp, whose first packet is large enough to move any
    // buffer it went into.
    NalDepacketizer depacketizer(NalCodec::H264);
    ASSERT_EQ(Push(&depacketizer, 1, 1000, false, kSps), Result::Pending);
    ASSERT_EQ(Push(&depacketizer, 2, 1000, false, kIdr), Result::Pending);
    Bytes big = {0x41};
    big.resize(200000, 0x5a);
    ASSERT_EQ(Push(&depacketizer, 3, 4000, false, big), Result::Complete);
    const uint8_t* data = depacketizer.Data();
    EXPECT_EQ(Bytes(data, data + depacketizer.Size()), AnnexB({kSps, kIdr}));
    EXPECT_EQ(depacketizer.Timestamp(), 1000u);
    EXPECT_TRUE(depacketizer.Key());

    ASSERT_EQ(Push(&depacketizer, 4, 7000, true, kSlice), Result::Complete);
    EXPECT_EQ(Unit(depacketizer), AnnexB({big}));
    EXPECT_FALSE(depacketizer.Key());
    ASSERT_EQ(Push(&depacketizer, 5, 10000, true, kSlice2), Result::Complete);
    EXPECT_EQ(Unit(depacketizer), AnnexB({kSlice}));
}

TEST(NalDepacketizerTest, ResetForgetsTheUnitAndTheSequence) {
    const auto fu = Fragments(NalCodec::H264, kIdr, 3);
    NalDepacketizer depacketizer(NalCodec::H264);
    ASSERT_EQ(Push(&depacketizer, 100, 1000, false, fu[0]), Result::Pending);
    depacketizer.Reset();
    // A new session: sequence numbers start anywhere, and the old half unit is gone.
    ASSERT_EQ(Push(&depacketizer, 5, 1000, false, kSps), Result::Pending);
    ASSERT_EQ(Push(&depacketizer, 6, 1000, true, kIdr), Result::Complete);
    EXPECT_EQ(Unit(depacketizer), AnnexB({kSps, kIdr}));
}

struct BadRow {
    const char* name;
    NalCodec codec;
    Bytes payload;
    bool dropped;  // damaged for certain; else only never handed out as a unit
};

TEST(NalDepacketizerTest, GarbagePayloadsAreNeverHandedOut) {
    const std::vector<BadRow> rows = {
        {"H.264 empty", NalCodec::H264, {}, true},
        {"H.264 FU-A indicator alone", NalCodec::H264, {0x7c}, true},
        {"H.264 STAP-A header alone", NalCodec::H264, {0x78}, true},
        {"H.264 STAP-A half a length", NalCodec::H264, {0x78, 0x00}, true},
        {"H.264 STAP-A length past the end", NalCodec::H264, {0x78, 0x00, 0x05, 0x65}, true},
        {"H.264 STAP-A length 0", NalCodec::H264, {0x78, 0x00, 0x00, 0x00, 0x01, 0x65}, true},
        {"H.264 STAP-A byte left over", NalCodec::H264, {0x78, 0x00, 0x01, 0x09, 0x00}, true},
        {"H.264 STAP-B", NalCodec::H264, {0x79, 0x00, 0x00, 0x00, 0x02, 0x65, 0x00}, false},
        {"H.264 MTAP16", NalCodec::H264, {0x7a, 0x00, 0x00, 0x00, 0x02}, false},
        {"H.264 MTAP24", NalCodec::H264, {0x7b, 0x00, 0x00, 0x00, 0x02}, false},
        {"H.264 FU-B", NalCodec::H264, {0x7d, 0x85, 0x00, 0x00, 0x01}, false},
        {"H.264 type 0", NalCodec::H264, {0x00, 0x01, 0x02}, false},
        {"H.264 type 30", NalCodec::H264, {0x1e, 0x01, 0x02}, false},
        {"H.264 type 31", NalCodec::H264, {0x1f, 0x01, 0x02}, false},
        {"H.265 empty", NalCodec::H265, {}, true},
        {"H.265 one byte", NalCodec::H265, {0x02}, true},
        {"H.265 FU without its FU header", NalCodec::H265, {0x62, 0x01}, true},
        {"H.265 AP header alone", NalCodec::H265, {0x60, 0x01}, true},
        {"H.265 AP length past the end", NalCodec::H265, {0x60, 0x01, 0x00, 0x09, 0x02}, true},
        {"H.265 PACI", NalCodec::H265, {0x64, 0x01, 0x00, 0x02, 0x01}, false},
        {"H.265 type 63", NalCodec::H265, {0x7e, 0x01, 0x00}, false},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.name);
        NalDepacketizer depacketizer(row.codec);
        const Result result = Push(&depacketizer, 1, 1000, true, row.payload);
        if (row.dropped) {
            EXPECT_EQ(result, Result::Dropped);
        } else {
            EXPECT_NE(result, Result::Complete);
        }
        const Bytes good = row.codec == NalCodec::H264 ? kSlice : kTrail;
        ASSERT_EQ(Push(&depacketizer, 2, 4000, true, good), Result::Complete);
        EXPECT_EQ(Unit(depacketizer), AnnexB({good}));
    }
}

TEST(NalDepacketizerTest, RandomPacketsNeverCrashAndUnitsAreAnnexB) {
    std::mt19937 random(20240611);
    for (NalCodec codec : {NalCodec::H264, NalCodec::H265}) {
        SCOPED_TRACE(codec == NalCodec::H264 ? "H.264" : "H.265");
        NalDepacketizer depacketizer(codec);
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        int complete = 0;
        for (int i = 0; i < 50000; ++i) {
            Bytes payload(random() % 24);
            for (uint8_t& byte : payload) {
                byte = static_cast<uint8_t>(random());
            }
            // Mostly the forms read here, so that the paths past the first byte are taken.
            if (!payload.empty() && random() % 2 == 0) {
                const uint8_t types[] = {24, 28, 1, 5};
                const uint8_t hevcTypes[] = {48, 49, 1, 19};
                payload[0] = codec == NalCodec::H264 ? uint8_t(0x60 | types[random() % 4])
                                                     : uint8_t(hevcTypes[random() % 4] << 1);
            }
            sequence = static_cast<uint16_t>(sequence + (random() % 8 == 0 ? 2 : 1));
            timestamp += random() % 4 == 0 ? 3000 : 0;
            if (Push(&depacketizer, sequence, timestamp, random() % 3 == 0, payload) ==
                Result::Complete) {
                ++complete;
                ASSERT_GE(depacketizer.Size(), 5u);
                ASSERT_EQ(Bytes(depacketizer.Data(), depacketizer.Data() + 4), (Bytes{0, 0, 0, 1}));
            }
        }
        EXPECT_GT(complete, 0);
    }
}

}  // namespace
}  // namespace sluice::av::rtp
