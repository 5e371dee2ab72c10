// The plugin's own RTSP reader without its sockets: RTP payloads into access units, RTP and RTCP
// headers, session descriptions, RTSP responses and requests, the login and the URL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "rtp/NalDepacketizer.h"
#include "rtp/ReorderBuffer.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtspAuth.h"
#include "rtp/RtspMessage.h"
#include "rtp/RtspUrl.h"
#include "rtp/Sdp.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace sluice::av::rtp {

// Results by name in failure messages; found by argument lookup, so outside the anonymous
// namespace.
void PrintTo(NalDepacketizer::Result result, std::ostream* out) {
    switch (result) {
        case NalDepacketizer::Result::Pending:
            *out << "Pending";
            return;
        case NalDepacketizer::Result::Complete:
            *out << "Complete";
            return;
        case NalDepacketizer::Result::Dropped:
            *out << "Dropped";
            return;
    }
}

namespace {

using Bytes = std::vector<uint8_t>;
using Result = NalDepacketizer::Result;

Bytes Cat(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& p : pieces) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Annex-B: every NAL unit behind a four-byte start code.
Bytes AnnexB(std::initializer_list<Bytes> nals) {
    Bytes all;
    for (const Bytes& nal : nals) {
        all.insert(all.end(), {0, 0, 0, 1});
        all.insert(all.end(), nal.begin(), nal.end());
    }
    return all;
}

Bytes Len2(const Bytes& nal) {
    return Cat({{uint8_t(nal.size() >> 8), uint8_t(nal.size())}, nal});
}

// H.264 NAL units: F=0 and NRI as an encoder sets them.
const Bytes kSps = {0x67, 0x42, 0xc0, 0x1e, 0xaa, 0xbb};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0x10, 0x20, 0x30};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x04, 0x05};
const Bytes kSlice2 = {0x41, 0x9b, 0x11, 0x22};
const Bytes kEndOfSequence = {0x0a};  // a NAL unit that is its header alone

// H.265 NAL units: two-byte headers, type in bits 1..6 of the first, TID 1.
const Bytes kVps = {0x40, 0x01, 0x0c, 0x01, 0xff};
const Bytes kHevcSps = {0x42, 0x01, 0x01, 0x01, 0x60};
const Bytes kHevcPps = {0x44, 0x01, 0xc1, 0x72};
const Bytes kIdrWRadl = {0x26, 0x01, 0xaf, 0x00, 0x10, 0x20, 0x30, 0x40};
const Bytes kTrail = {0x02, 0x01, 0xd0, 0x11, 0x22};
const Bytes kHevcEndOfSequence = {0x48, 0x01};

// STAP-A: F and NRI the highest of the units it holds.
Bytes StapA(std::initializer_list<Bytes> nals) {
    uint8_t nri = 0;
    Bytes body;
    for (const Bytes& nal : nals) {
        nri = std::max<uint8_t>(nri, nal[0] & 0x60);
        const Bytes prefixed = Len2(nal);
        body.insert(body.end(), prefixed.begin(), prefixed.end());
    }
    return Cat({{uint8_t(nri | 24)}, body});
}

// H.265's aggregation packet, without DONL.
Bytes Ap(std::initializer_list<Bytes> nals) {
    Bytes all = {48 << 1, 0x01};
    for (const Bytes& nal : nals) {
        const Bytes prefixed = Len2(nal);
        all.insert(all.end(), prefixed.begin(), prefixed.end());
    }
    return all;
}

// The unit's payload (after its header) cut into `pieces` FU-A or FU packets.
std::vector<Bytes> Fragments(NalCodec codec, const Bytes& nal, size_t pieces) {
    const size_t headerSize = codec == NalCodec::H264 ? 1 : 2;
    Bytes head;
    uint8_t type = 0;
    if (codec == NalCodec::H264) {
        head = {uint8_t((nal[0] & 0xe0) | 28)};
        type = nal[0] & 0x1f;
    } else {
        head = {uint8_t((nal[0] & 0x81) | (49 << 1)), nal[1]};
        type = (nal[0] >> 1) & 0x3f;
    }
    const size_t body = nal.size() - headerSize;
    std::vector<Bytes> out;
    size_t at = headerSize;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t take = i + 1 == pieces ? nal.size() - at : body / pieces;
        uint8_t fu = type;
        fu |= i == 0 ? 0x80 : 0;
        fu |= i + 1 == pieces ? 0x40 : 0;
        Bytes packet = Cat({head, {fu}});
        packet.insert(packet.end(), nal.begin() + long(at), nal.begin() + long(at + take));
        out.push_back(packet);
        at += take;
    }
    return out;
}

Result Push(NalDepacketizer* depacketizer, uint16_t sequence, uint32_t timestamp, bool marker,
            const Bytes& payload) {
    RtpPacket packet;
    packet.payloadType = 96;
    packet.marker = marker;
    packet.sequence = sequence;
    packet.timestamp = timestamp;
    packet.ssrc = 0x1234;
    // A copy of its own, gone after the call: the depacketizer must not keep pointers into it.
    const Bytes copy = payload;
    packet.payload = copy.data();
    packet.payloadSize = copy.size();
    return depacketizer->Push(packet);
}

Bytes Unit(const NalDepacketizer& depacketizer) {
    return Bytes(depacketizer.Data(), depacketizer.Data() + depacketizer.Size());
}

// ---- NalDepacketizer: the payload forms ----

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

// ---- NalDepacketizer: losses and odd servers, packet by packet ----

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

// ---- ParseRtp and RtcpSaysBye ----

Bytes RtpHeader(uint8_t first, uint8_t second) {
    return {first, second, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
}

struct RtpRow {
    const char* name;
    Bytes packet;
    bool ok;
    Bytes payload = {};
    bool marker = false;
};

TEST(RtpPacketTest, CsrcExtensionAndPaddingAreSteppedOverAndBrokenPacketsRefused) {
    const Bytes body = {0x65, 0x01, 0x02, 0x03};
    const Bytes csrc = {0xa0, 0xa1, 0xa2, 0xa3, 0xb0, 0xb1, 0xb2, 0xb3};
    const Bytes extension = {0xbe, 0xde, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes header = RtpHeader(0x80, 0xe0);
    const std::vector<RtpRow> rows = {
        {"plain, marker", Cat({RtpHeader(0x80, 0xe0), body}), true, body, true},
        {"no marker", Cat({RtpHeader(0x80, 0x60), body}), true, body, false},
        {"two CSRC", Cat({RtpHeader(0x82, 0xe0), csrc, body}), true, body, true},
        {"extension", Cat({RtpHeader(0x90, 0xe0), extension, body}), true, body, true},
        {"CSRC and extension", Cat({RtpHeader(0x92, 0xe0), csrc, extension, body}), true, body,
         true},
        {"padding", Cat({RtpHeader(0xa0, 0xe0), body, {0, 0, 3}}), true, body, true},
        {"padding, CSRC, extension", Cat({RtpHeader(0xb2, 0xe0), csrc, extension, body, {1}}), true,
         body, true},
        {"padding is the whole payload",
         Cat({RtpHeader(0xa0, 0xe0), {0, 0, 0, 4}}),
         true,
         {},
         true},
        {"header alone", RtpHeader(0x80, 0xe0), true, {}, true},
        {"version 0", Cat({RtpHeader(0x00, 0xe0), body}), false},
        {"version 1", Cat({RtpHeader(0x40, 0xe0), body}), false},
        {"version 3", Cat({RtpHeader(0xc0, 0xe0), body}), false},
        {"shorter than the fixed header", Bytes(header.begin(), header.begin() + 11), false},
        {"empty", {}, false},
        {"CSRC list cut", Cat({RtpHeader(0x83, 0xe0), csrc}), false},
        {"extension header cut", Cat({RtpHeader(0x90, 0xe0), {0xbe, 0xde}}), false},
        {"extension longer than the packet",
         Cat({RtpHeader(0x90, 0xe0), {0xbe, 0xde, 0x00, 0x04, 1, 2, 3, 4}}), false},
        {"padding count 0", Cat({RtpHeader(0xa0, 0xe0), body, {0}}), false},
        {"padding past the payload", Cat({RtpHeader(0xa0, 0xe0), {0x65, 9}}), false},
        {"padding into the extension", Cat({RtpHeader(0xb0, 0xe0), extension, {0x65, 4}}), false},
    };
    for (const RtpRow& row : rows) {
        SCOPED_TRACE(row.name);
        RtpPacket packet;
        ASSERT_EQ(ParseRtp(row.packet.data(), row.packet.size(), &packet), row.ok);
        if (!row.ok) {
            continue;
        }
        EXPECT_EQ(packet.payloadType, 96);
        EXPECT_EQ(packet.marker, row.marker);
        EXPECT_EQ(packet.sequence, 0x1234);
        EXPECT_EQ(packet.timestamp, 0xdeadbeefu);
        EXPECT_EQ(packet.ssrc, 0x01020304u);
        EXPECT_EQ(Bytes(packet.payload, packet.payload + packet.payloadSize), row.payload);
        EXPECT_GE(packet.payload, row.packet.data());
        EXPECT_LE(packet.payload + packet.payloadSize, row.packet.data() + row.packet.size());
    }
}

// RTCP: SR (200) with no report blocks is 28 bytes, length 6; SDES (202); BYE (203).
const Bytes kSenderReport = {0x80, 200, 0x00, 0x06, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0,
                             0,    0,   0,    0,    0,    0,    0,    9,    0, 0, 0, 1, 0, 0};
const Bytes kSdes = {0x81, 202, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04, 1, 2, 'a', 'b', 0, 0, 0, 0};
const Bytes kBye = {0x81, 203, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04};
const Bytes kReceiverReport = {0x80, 201, 0x00, 0x01, 0x05, 0x06, 0x07, 0x08};

// ---- ParseSdp ----

TEST(SdpTest, ACamerasDescriptionWithVideoAndAudio) {
    const std::string text =
        "v=0\r\n"
        "o=- 1700000000000000 1 IN IP4 192.168.1.64\r\n"
        "s=Media Presentation\r\n"
        "e=NONE\r\n"
        "b=AS:5050\r\n"
        "t=0 0\r\n"
        "a=control:rtsp://192.168.1.64:554/Streaming/Channels/101/\r\n"
        "a=range:npt=0-\r\n"
        "m=video 0 RTP/AVP 96\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "b=AS:5000\r\n"
        "a=recvonly\r\n"
        "a=x-dimensions:1920,1080\r\n"
        "a=control:rtsp://192.168.1.64:554/Streaming/Channels/101/trackID=1\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 profile-level-id=420029; packetization-mode=1; "
        "sprop-parameter-sets=Z00AKp2oHgCJ+WbgICAoAAADAAgAAAMBlCA=,aO48gA==\r\n"
        "a=Media_header:MEDIAINFO=494D4B48;\r\n"
        "m=audio 0 RTP/AVP 97\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "a=rtpmap:97 mpeg4-generic/16000/1\r\n"
        "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1408; "
        "SizeLength=13; IndexLength=3; IndexDeltaLength=3\r\n"
        "a=control:trackID=2\r\n";
    SdpDescription sdp;
    ASSERT_TRUE(ParseSdp(text, &sdp));
    EXPECT_EQ(sdp.control, "rtsp://192.168.1.64:554/Streaming/Channels/101/");
    EXPECT_FALSE(sdp.hasEnd);
    ASSERT_EQ(sdp.media.size(), 2u);

    const SdpMedia& video = sdp.media[0];
    EXPECT_EQ(video.kind, "video");
    EXPECT_EQ(video.protocol, "RTP/AVP");
    EXPECT_EQ(video.payloadType, 96);
    EXPECT_EQ(video.encoding, "H264");
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.control, "rtsp://192.168.1.64:554/Streaming/Channels/101/trackID=1");
    EXPECT_EQ(video.format.size(), 3u);
    EXPECT_EQ(video.format.at("packetization-mode"), "1");
    EXPECT_EQ(video.format.at("profile-level-id"), "420029");
    // The base64's own '=' stays in the value.
    EXPECT_EQ(video.format.at("sprop-parameter-sets"),
              "Z00AKp2oHgCJ+WbgICAoAAADAAgAAAMBlCA=,aO48gA==");

    const SdpMedia& audio = sdp.media[1];
    EXPECT_EQ(audio.kind, "audio");
    EXPECT_EQ(audio.payloadType, 97);
    EXPECT_EQ(audio.encoding, "MPEG4-GENERIC");
    EXPECT_EQ(audio.clockRate, 16000u);
    EXPECT_EQ(audio.control, "trackID=2");
    EXPECT_EQ(audio.format.at("mode"), "AAC-hbr");
    EXPECT_EQ(audio.format.at("sizelength"), "13");
    EXPECT_EQ(audio.format.at("config"), "1408");
    EXPECT_EQ(audio.format.count("SizeLength"), 0u);
}

TEST(SdpTest, H265WithBareLineFeedsReplacesAnEarlierDescription) {
    SdpDescription sdp;
    ASSERT_TRUE(
        ParseSdp("v=0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\nm=audio 0 RTP/AVP 0\r\n", &sdp));
    ASSERT_EQ(sdp.media.size(), 2u);

    const std::string text =
        "v=0\n"
        "o=- 0 0 IN IP4 127.0.0.1\n"
        "s=Stream\n"
        "t=0 0\n"
        "m=video 0 RTP/AVP 98\n"
        "a=rtpmap:98 h265/90000\n"
        "a=fmtp:98 sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwB4lZgJ; "
        "sprop-sps=QgEBAWAAAAMAkAAAAwAAAwB4oAPA"
        "gBDllmZpJMrgEAAAAwAQAAADAeCA; sprop-pps=RAHBcrRiQA==\n"
        "a=control:stream=0\n"
        "a=range:npt=0-10.5\n";
    ASSERT_TRUE(ParseSdp(text, &sdp));
    EXPECT_EQ(sdp.control, "");
    EXPECT_TRUE(sdp.hasEnd);
    ASSERT_EQ(sdp.media.size(), 1u);
    const SdpMedia& video = sdp.media[0];
    EXPECT_EQ(video.payloadType, 98);
    EXPECT_EQ(video.encoding, "H265");
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.control, "stream=0");
    EXPECT_EQ(video.format.at("sprop-vps"), "QAEMAf//AWAAAAMAkAAAAwAAAwB4lZgJ");
    EXPECT_EQ(video.format.at("sprop-sps"),
              "QgEBAWAAAAMAkAAAAwAAAwB4oAPAgBDllmZpJMrgEAAAAwAQAAADAeCA");
    EXPECT_EQ(video.format.at("sprop-pps"), "RAHBcrRiQA==");
}

TEST(SdpTest, RangeHasAnEndOnlyWhenItSaysOne) {
    struct Row {
        const char* range;  // null: none
        bool hasEnd;
    };
    const Row rows[] = {
        {nullptr, false},
        {"a=range:npt=0-", false},
        {"a=range:npt=now-", false},
        {"a=range:npt=0.000-", false},
        {"a=range:clock=20240101T000000Z-", false},
        {"a=range:npt=0-10.5", true},
        {"a=range:npt=5-20", true},
        {"a=range:npt=0.000-3600.000", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range != nullptr ? row.range : "no range");
        // Once at the session's level, once in the media section.
        for (bool inMedia : {false, true}) {
            std::string text = "v=0\r\n";
            const std::string range = row.range != nullptr ? row.range + std::string("\r\n") : "";
            text += inMedia ? "" : range;
            text += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
            text += inMedia ? range : "";
            SdpDescription sdp;
            ASSERT_TRUE(ParseSdp(text, &sdp));
            EXPECT_EQ(sdp.hasEnd, row.hasEnd) << (inMedia ? "in the media section" : "session");
        }
    }
}

TEST(SdpTest, OnlyTheFirstPayloadTypesMapAndParametersCount) {
    const char* const orders[] = {
        "m=video 0 RTP/AVP 96 97\r\n"
        "a=rtpmap:97 H265/90000\r\na=fmtp:97 sprop-vps=AAAA\r\n"
        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n",
        "m=video 0 RTP/AVP 96 97\r\n"
        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
        "a=rtpmap:97 H265/48000\r\na=fmtp:97 sprop-vps=AAAA\r\n",
    };
    for (const char* media : orders) {
        SCOPED_TRACE(media);
        SdpDescription sdp;
        ASSERT_TRUE(ParseSdp(std::string("v=0\r\n") + media, &sdp));
        ASSERT_EQ(sdp.media.size(), 1u);
        EXPECT_EQ(sdp.media[0].payloadType, 96);
        EXPECT_EQ(sdp.media[0].encoding, "H264");
        EXPECT_EQ(sdp.media[0].clockRate, 90000u);
        EXPECT_EQ(sdp.media[0].format.size(), 1u);
        EXPECT_EQ(sdp.media[0].format.count("packetization-mode"), 1u);
    }
}

TEST(SdpTest, NoMediaOrABrokenMediaLineIsRefused) {
    const char* const texts[] = {
        "",
        "v=0\r\ns=nothing\r\nt=0 0\r\n",
        "v=0\r\nm=video 0 RTP/AVP\r\n",
        "v=0\r\nm=video 0 RTP/AVP x96\r\n",
        "v=0\r\nm=video 0 RTP/AVP 128\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\nm=\r\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SdpDescription sdp;
        EXPECT_FALSE(ParseSdp(text, &sdp));
    }
}

// ---- RtspMessage ----

TEST(RtspMessageTest, ResponseHeadStatusReasonAndHeadersWithoutCase) {
    for (const char* end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CRLF" : "LF");
        const std::string e = end;
        const std::string head = "RTSP/1.0 401 Unauthorized" + e + "CSeq: 3" + e +
                                 "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\"" + e +
                                 "www-authenticate: Basic realm=\"cam\"" + e +
                                 "Session:   4711;timeout=30  " + e + "X-Empty:" + e + e;
        RtspResponse response;
        ASSERT_TRUE(ParseResponseHead(head, &response));
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(response.reason, "Unauthorized");
        ASSERT_EQ(response.headers.size(), 5u);
        EXPECT_EQ(response.headers[1].first, "WWW-Authenticate");
        EXPECT_EQ(response.headers[2].first, "www-authenticate");
        ASSERT_NE(response.Header("cseq"), nullptr);
        EXPECT_EQ(*response.Header("CSEQ"), "3");
        EXPECT_EQ(*response.Header("session"), "4711;timeout=30");
        ASSERT_NE(response.Header("x-empty"), nullptr);
        EXPECT_EQ(*response.Header("x-empty"), "");
        EXPECT_EQ(response.Header("Content-Length"), nullptr);
        EXPECT_EQ(response.Header("CSeq:"), nullptr);
        EXPECT_EQ(response.Headers("Www-Authenticate"),
                  (std::vector<std::string>{"Digest realm=\"cam\", nonce=\"abc\"",
                                            "Basic realm=\"cam\""}));
        EXPECT_TRUE(response.Headers("Transport").empty());
    }
    RtspResponse response;
    ASSERT_TRUE(ParseResponseHead("RTSP/1.0 454 Session Not Found\r\n\r\n", &response));
    EXPECT_EQ(response.status, 454);
    EXPECT_EQ(response.reason, "Session Not Found");
    EXPECT_TRUE(response.headers.empty());
    // A parse starts afresh: nothing of the one before stays.
    ASSERT_TRUE(ParseResponseHead("RTSP/1.0 200\r\n\r\n", &response));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "");
}

TEST(RtspMessageTest, OtherFirstLinesAreRefused) {
    const char* const heads[] = {
        "",
        "HTTP/1.1 200 OK\r\n\r\n",
        "RTSP/1.0\r\n\r\n",
        "RTSP/1.0 20 OK\r\n\r\n",
        "RTSP/1.0 2000 OK\r\n\r\n",
        "RTSP/1.0 abc OK\r\n\r\n",
        "RTSP/1.0 099 Low\r\n\r\n",
        "CSeq: 1\r\nRTSP/1.0 200 OK\r\n\r\n",
    };
    for (const char* head : heads) {
        SCOPED_TRACE(head);
        RtspResponse response;
        EXPECT_FALSE(ParseResponseHead(head, &response));
    }
}

TEST(RtspMessageTest, RequestTextLinesInOrder) {
    EXPECT_EQ(RequestText("SETUP", "rtsp://cam/live/trackID=1", 4,
                          {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1", "Session: 4711"}),
              "SETUP rtsp://cam/live/trackID=1 RTSP/1.0\r\n"
              "CSeq: 4\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
              "Session: 4711\r\n"
              "\r\n");
    EXPECT_EQ(RequestText("OPTIONS", "*", 1, {}), "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
}

TEST(RtspMessageTest, SessionIdWithoutItsTimeout) {
    struct Row {
        const char* value;
        const char* id;
        int timeout;
    };
    const Row rows[] = {
        {"12345678", "12345678", 60},
        {"12345678;timeout=30", "12345678", 30},
        {"  AbCd09$-_.+ ; timeout=45", "AbCd09$-_.+", 45},
        {"4711;timeout=0", "4711", 60},
        {"4711;timeout=abc", "4711", 60},
        {"4711;timeout=", "4711", 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        int timeout = -1;
        EXPECT_EQ(SessionId(row.value, &timeout), row.id);
        EXPECT_EQ(timeout, row.timeout);
    }
}

TEST(RtspMessageTest, TransportAnswers) {
    struct Row {
        const char* value;
        bool ok;
        bool tcp = false;
        int channel = -1;
        int serverPort = -1;
    };
    const std::vector<Row> rows = {
        {"RTP/AVP/TCP;unicast;interleaved=0-1", true, true, 0, -1},
        {"RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=5E2B1A90;mode=\"PLAY\"", true, true, 2, -1},
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A2B", true, false, -1,
         6970},
        {"RTP/AVP/UDP;unicast;client_port=5000-5001;server_port=40000-40001", true, false, -1,
         40000},
        {"RTP/AVP;unicast;server_port=6970", true, false, -1, 6970},
        {"RTP/AVP/TCP;unicast", false},
        {"RTP/AVP/TCP;unicast;interleaved=x-y", false},
        {"RTP/AVP/TCP;unicast;interleaved=255-256", false},
        {"RTP/AVP/TCP;unicast;interleaved=-1", false},
        {"garbage", false},
        {";;;", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        TransportReply reply;
        ASSERT_EQ(ParseTransport(row.value, &reply), row.ok);
        if (row.ok) {
            EXPECT_EQ(reply.tcp, row.tcp);
            EXPECT_EQ(reply.channel, row.channel);
            EXPECT_EQ(reply.serverPort, row.serverPort);
        }
    }
}

// ---- RtspAuth ----

std::string Md5Hex(const std::string& text) {
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    std::string hex;
    for (uint8_t byte : sum) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// A parameter of an Authorization header, quoted or not.
std::string Param(const std::string& header, const std::string& name) {
    const std::string quoted = " " + name + "=\"";
    size_t at = header.find(quoted);
    if (at != std::string::npos) {
        at += quoted.size();
        return header.substr(at, header.find('"', at) - at);
    }
    const std::string bare = " " + name + "=";
    at = header.find(bare);
    if (at == std::string::npos) {
        return "<none>";
    }
    at += bare.size();
    return header.substr(at, std::min(header.find(',', at), header.size()) - at);
}

const char* const kRfcNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
const char* const kRfcOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

TEST(RtspAuthTest, TheTestsOwnDigestMatchesTheRfcExample) {
    const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = Md5Hex("GET:/dir/index.html");
    EXPECT_EQ(Md5Hex(ha1 + ":" + kRfcNonce + ":00000001:0a4f113b:auth:" + ha2),
              "6629fae49393a05397450978507c4ef1");
}

// qop=auth-int alone protects the body too, which is not answered here: the plain answer goes
// out instead of one that claims a protection it does not give.
TEST(RtspAuthTest, AuthIntAloneIsAnsweredWithoutQop) {
    RtspAuth auth("Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.Challenge({std::string("Digest realm=\"testrealm@host.com\", "
                                            "qop=\"auth-int\", nonce=\"") +
                                kRfcNonce + "\""}));
    const std::string header = auth.HeaderFor("GET", "/dir/index.html");
    EXPECT_EQ(header.find("qop="), std::string::npos) << header;
    const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    EXPECT_EQ(Param(header, "response"),
              Md5Hex(ha1 + ":" + kRfcNonce + ":" + Md5Hex("GET:/dir/index.html")));
}

TEST(RtspAuthTest, DigestWithQopAuthAnswersWithItsOwnCnonceAndCount) {
    RtspAuth auth("Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.Challenge({std::string("Digest realm=\"testrealm@host.com\", "
                                            "qop=\"auth,auth-int\", nonce=\"") +
                                kRfcNonce + "\", opaque=\"" + kRfcOpaque + "\""}));
    ASSERT_TRUE(auth.Ready());
    const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = Md5Hex("GET:/dir/index.html");
    for (const char* count : {"00000001", "00000002"}) {
        SCOPED_TRACE(count);
        const std::string header = auth.HeaderFor("GET", "/dir/index.html");
        ASSERT_EQ(header.rfind("Authorization: Digest ", 0), 0u) << header;
        EXPECT_EQ(Param(header, "username"), "Mufasa");
        EXPECT_EQ(Param(header, "realm"), "testrealm@host.com");
        EXPECT_EQ(Param(header, "nonce"), kRfcNonce);
        EXPECT_EQ(Param(header, "uri"), "/dir/index.html");
        EXPECT_EQ(Param(header, "opaque"), kRfcOpaque);
        EXPECT_EQ(Param(header, "qop"), "auth");
        EXPECT_EQ(Param(header, "nc"), count);
        const std::string cnonce = Param(header, "cnonce");
        ASSERT_NE(cnonce, "<none>");
        ASSERT_FALSE(cnonce.empty());
        EXPECT_EQ(Param(header, "response"),
                  Md5Hex(ha1 + ":" + kRfcNonce + ":" + count + ":" + cnonce + ":auth:" + ha2))
            << header;
    }
    // A new challenge (a new nonce) counts from one again.
    ASSERT_TRUE(auth.Challenge(
        {"Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"0123456789abcdef\""}));
    const std::string header = auth.HeaderFor("DESCRIBE", "rtsp://cam/live");
    EXPECT_EQ(Param(header, "nc"), "00000001");
    EXPECT_EQ(Param(header, "opaque"), "<none>");
    EXPECT_EQ(Param(header, "response"),
              Md5Hex(ha1 + ":0123456789abcdef:00000001:" + Param(header, "cnonce") +
                     ":auth:" + Md5Hex("DESCRIBE:rtsp://cam/live")));
}

TEST(RtspAuthTest, DigestWithoutQop) {
    RtspAuth auth("Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.Challenge({std::string("Digest realm=\"testrealm@host.com\", nonce=\"") +
                                kRfcNonce + "\", algorithm=MD5"}));
    const std::string header = auth.HeaderFor("GET", "/dir/index.html");
    ASSERT_EQ(header.rfind("Authorization: Digest ", 0), 0u) << header;
    // MD5(HA1:nonce:HA2), computed separately.
    EXPECT_EQ(Param(header, "response"), "670fd8c2df070c60b045671b8b24ff02");
    EXPECT_EQ(Param(header, "qop"), "<none>");
    EXPECT_EQ(Param(header, "nc"), "<none>");
    EXPECT_EQ(Param(header, "cnonce"), "<none>");
    EXPECT_EQ(Param(header, "uri"), "/dir/index.html");

    // A realm with a comma in its quotes, and another method and URI.
    ASSERT_TRUE(auth.Challenge({"Digest nonce=\"n1\", realm=\"Camera, Inc.\""}));
    const std::string other = auth.HeaderFor("DESCRIBE", "rtsp://cam/live");
    EXPECT_EQ(Param(other, "realm"), "Camera, Inc.");
    EXPECT_EQ(Param(other, "response"), Md5Hex(Md5Hex("Mufasa:Camera, Inc.:Circle Of Life") +
                                               ":n1:" + Md5Hex("DESCRIBE:rtsp://cam/live")));
}

TEST(RtspAuthTest, BasicEncodesTheLogin) {
    struct Row {
        const char* user;
        const char* password;
        const char* header;
    };
    const Row rows[] = {
        {"Aladdin", "open sesame", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"admin", "", "Authorization: Basic YWRtaW46"},
        {"a", "p@ss:w0rd", "Authorization: Basic YTpwQHNzOncwcmQ="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        RtspAuth auth(row.user, row.password);
        EXPECT_FALSE(auth.Ready());
        EXPECT_EQ(auth.HeaderFor("DESCRIBE", "rtsp://cam/"), "");
        ASSERT_TRUE(auth.Challenge({"Basic realm=\"cam\""}));
        EXPECT_TRUE(auth.Ready());
        EXPECT_EQ(auth.HeaderFor("DESCRIBE", "rtsp://cam/"), row.header);
    }
}

TEST(RtspAuthTest, SchemeChoice) {
    struct Row {
        const char* name;
        std::vector<std::string> offers;
        bool ok;
        const char* scheme;  // the header's start
    };
    const std::string digest = "Digest realm=\"cam\", nonce=\"abc\"";
    const std::vector<Row> rows = {
        {"Digest after Basic", {"Basic realm=\"cam\"", digest}, true, "Authorization: Digest "},
        {"Digest before Basic", {digest, "Basic realm=\"cam\""}, true, "Authorization: Digest "},
        {"scheme in capitals",
         {"DIGEST realm=\"cam\", nonce=\"abc\""},
         true,
         "Authorization: Digest "},
        {"MD5 after SHA-256",
         {"Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256",
          "Digest realm=\"cam\", nonce=\"abc\", algorithm=MD5"},
         true,
         "Authorization: Digest "},
        {"SHA-256 alone", {"Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256"}, false, ""},
        {"MD5-sess", {"Digest realm=\"cam\", nonce=\"abc\", algorithm=MD5-sess"}, false, ""},
        {"a control byte in the nonce", {"Digest realm=\"cam\", nonce=\"a\rb\""}, false, ""},
        {"unknown schemes", {"Bearer realm=\"cam\"", "NTLM", "Negotiate"}, false, ""},
        {"a word that only begins like Digest",
         {"Digests realm=\"cam\", nonce=\"abc\""},
         false,
         ""},
        {"nothing offered", {}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtspAuth auth("user", "pass");
        EXPECT_EQ(auth.Challenge(row.offers), row.ok);
        EXPECT_EQ(auth.Ready(), row.ok);
        const std::string header = auth.HeaderFor("OPTIONS", "rtsp://cam/");
        EXPECT_EQ(header.rfind(row.scheme, 0), 0u) << header;
        if (!row.ok) {
            EXPECT_EQ(header, "");
        }
    }
}

// ---- SplitRtspUrl ----

TEST(RtspUrlTest, HostPortLoginAndRequestUrl) {
    struct Row {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* requestUrl;
    };
    const Row rows[] = {
        {"rtsp://cam.local/stream", "cam.local", 554, "", "", "rtsp://cam.local/stream"},
        {"rtsp://cam.local", "cam.local", 554, "", "", "rtsp://cam.local"},
        {"rtsp://10.0.0.5:8554/live?channel=1&subtype=0", "10.0.0.5", 8554, "", "",
         "rtsp://10.0.0.5:8554/live?channel=1&subtype=0"},
        {"rtsp://admin:p%40ss%3Aw0rd@192.168.1.10:8554/Streaming/Channels/101", "192.168.1.10",
         8554, "admin", "p@ss:w0rd", "rtsp://192.168.1.10:8554/Streaming/Channels/101"},
        {"rtsp://user@host/x", "host", 554, "user", "", "rtsp://host/x"},
        {"rtsp://us%65r:%2Fpw%2f@host/x", "host", 554, "user", "/pw/", "rtsp://host/x"},
        // An '@' left unescaped in the password: the last one ends the login.
        {"rtsp://u:p@ss@host:1000/x", "host", 1000, "u", "p@ss", "rtsp://host:1000/x"},
        {"rtsp://host/path@with:colon", "host", 554, "", "", "rtsp://host/path@with:colon"},
        {"rtsp://[::1]:8554/live", "::1", 8554, "", "", "rtsp://[::1]:8554/live"},
        {"rtsp://u:p@[fe80::1]/live", "fe80::1", 554, "u", "p", "rtsp://[fe80::1]/live"},
        {"rtsp://host:65535/", "host", 65535, "", "", "rtsp://host:65535/"},
        {"RTSP://Host:1/", "Host", 1, "", "", "rtsp://Host:1/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        RtspTarget target;
        ASSERT_TRUE(SplitRtspUrl(row.url, &target));
        EXPECT_EQ(target.host, row.host);
        EXPECT_EQ(target.port, row.port);
        EXPECT_EQ(target.user, row.user);
        EXPECT_EQ(target.password, row.password);
        EXPECT_EQ(target.requestUrl, row.requestUrl);
    }
}

TEST(RtspUrlTest, RefusedForms) {
    const char* const urls[] = {
        "",
        "rtsp://",
        "rtsp:/host/x",
        "rtsp:host/x",
        "http://host/x",
        "rtsps://host/x",
        "rtsp:///x",
        "rtsp://:554/x",
        "rtsp://user:pw@/x",
        "rtsp://[]/x",
        "rtsp://[::1/x",
        "rtsp://[::1]8554/x",
        "rtsp://host:0/x",
        "rtsp://host:65536/x",
        "rtsp://host:123456/x",
        "rtsp://host:-1/x",
        "rtsp://host:http/x",
        "rtsp://host:+80/x",
        "rtsp://ho st/x",
        "rtsp://host/a b",
        "rtsp://host/a\tb",
        "rtsp://host/x\r\nX-Injected: 1",
        "rtsp://host/x\x01",
        "rtsp://host?channel=1",  // FFmpeg reads these: a query, or a "?" in a login
        "rtsp://admin:pa?ss@host/x",
        "rtsp://admin:pa#ss@host/x",
        "rtsp://host/x\x7f",
        "rtsp://u%0d%0aX-Injected:%201:pw@host/x",
        "rtsp://u:p%0aw@host/x",
        "rtsp://u:p%00w@host/x",
        "rtsp://u%22:pw@host/x",
        "rtsp://u:p%2@host/x",
        "rtsp://u:p%zz@host/x",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        RtspTarget target;
        EXPECT_FALSE(SplitRtspUrl(url, &target));
    }
}

}  // namespace
}  // namespace sluice::av::rtp
