// The av plugin's pure parts: Annex-B and ADTS framing, options, the scheme table, the retry
// schedule and pacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Adts.h"
#include "AnnexB.h"
#include "Options.h"
#include "Pacer.h"
#include "ProtocolPolicy.h"
#include "Reconnect.h"
#include "sluice/SluiceMedia.h"

namespace sluice::av {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given. A braced list such as {0, 0, 1} inside the argument becomes
// a Bytes of its own, so framing bytes can be written beside named units.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
// The four-byte start code is what the converter tests expect in front of a written unit, even
// where the input used three bytes.
Bytes Start() {
    return {0, 0, 0, 1};
}
// Puts the unit's size in front of it as four big-endian bytes: kIdr, five bytes long, becomes 00
// 00 00 05 65 88 84 00 33. This is the sample framing that the records built here declare.
Bytes Len4(const Bytes& nal) {
    const size_t n = nal.size();
    return Cat({{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, nal});
}
// The two-byte big-endian length used inside the avcC and hvcC records, not in packets. Higher
// bits of the size are dropped, so a unit must stay below 65536 bytes.
Bytes Len2(const Bytes& nal) {
    return Cat({{uint8_t(nal.size() >> 8), uint8_t(nal.size())}, nal});
}

// In H.264 the low five bits of a unit's first byte give its type: 0x67 is 7 (SPS), 0x68 is 8
// (PPS), 0x65 is 5 (IDR slice), 0x41 is 1 (other slice) and 0x09 is 9 (access unit delimiter). The
// bytes after it only need to be recognisable in the output.
const Bytes kSps = {0x67, 0x42, 0xc0, 0x1e, 0xaa};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9a, 0x02};
const Bytes kAud = {0x09, 0xf0};

// A minimal avcC record of 20 bytes. After version 1 come profile, compatibility and level, equal
// to bytes 1 to 3 of kSps and to be kept so if it changes. The low two bits of 0xff give a length
// size of 3 + 1 = 4, matching Len4; the low five bits of 0xe1 count one SPS, and the lone 1 counts
// one PPS.
Bytes AvcC() {
    return Cat({{1, 0x42, 0xc0, 0x1e, 0xff, 0xe1}, Len2(kSps), {1}, Len2(kPps)});
}

class AnnexBTest : public ::testing::Test {
protected:
    // Starts from an empty buffer on each call, so a result holds one packet's output only. A
    // refusal is recorded without ending the test; a test that expects one calls the writer
    // directly.
    Bytes Convert(const Bytes& packet, bool key) {
        Bytes out;
        EXPECT_TRUE(writer.Convert(packet.data(), packet.size(), key, &out));
        return out;
    }
    // GoogleTest builds a new fixture for each test, so parameter sets learnt in one test do not
    // reach another. Within a test the writer keeps them from call to call, which makes the order
    // of the Convert calls matter.
    AnnexBWriter writer{NalCodec::H264};
};

// The sets come from the record alone here, since neither packet carries any. The second call
// shows that a frame not flagged as key gets its start code and nothing else.
TEST_F(AnnexBTest, LengthPrefixedKeyFramesGetTheRecordsParameterSetsInFront) {
    const Bytes avcc = AvcC();
    ASSERT_TRUE(writer.SetExtradata(avcc.data(), avcc.size()));
    EXPECT_EQ(Convert(Len4(kIdr), true), Cat({Start(), kSps, Start(), kPps, Start(), kIdr}));
    EXPECT_EQ(Convert(Len4(kSlice), false), Cat({Start(), kSlice}));
}

// A delimiter has to be the first unit of its access unit, so the sets are inserted behind it
// rather than at the very front of the packet.
TEST_F(AnnexBTest, ParameterSetsGoAfterALeadingDelimiterAndAreNotRepeated) {
    const Bytes avcc = AvcC();
    ASSERT_TRUE(writer.SetExtradata(avcc.data(), avcc.size()));
    EXPECT_EQ(Convert(Cat({Len4(kAud), Len4(kIdr)}), true),
              Cat({Start(), kAud, Start(), kSps, Start(), kPps, Start(), kIdr}));
    // This packet already brings both sets. Adding the stored ones as well would give a decoder
    // the same SPS and PPS twice.
    const Bytes inBand = Cat({Len4(kSps), Len4(kPps), Len4(kIdr)});
    EXPECT_EQ(Convert(inBand, true), Cat({Start(), kSps, Start(), kPps, Start(), kIdr}));
}

// With no SetExtradata call the writer takes its input as Annex-B and learns the sets from the
// packets. The first packet leaves sps2 and kPps behind, and the second, a bare IDR unit, gets
// them in front.
TEST_F(AnnexBTest, InBandParameterSetsReplaceTheCurrentOnes) {
    // Annex-B packets with no extradata, as MPEG-TS or a camera that repeats its sets.
    const Bytes sps2 = {0x67, 0x64, 0x00, 0x28};
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, sps2, {0, 0, 1}, kPps, {0, 0, 1}, kIdr}), true),
              Cat({Start(), sps2, Start(), kPps, Start(), kIdr}));
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, kIdr}), true),
              Cat({Start(), sps2, Start(), kPps, Start(), kIdr}));
}

TEST_F(AnnexBTest, AnInBandSetReplacesOnlyTheSetsOfItsOwnKind) {
    // A camera that sends a new PPS alone: the SPS it sent before still goes in front.
    const Bytes sps2 = {0x67, 0x64, 0x00, 0x28};
    const Bytes pps2 = {0x68, 0xee, 0x3c, 0xb0};
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, sps2, {0, 0, 1}, kPps, {0, 0, 1}, kIdr}), true),
              Cat({Start(), sps2, Start(), kPps, Start(), kIdr}));
    // Sets are picked up from frames that are not key frames too. This packet replaces kPps with
    // pps2 and leaves sps2 in place, so the next key frame must get sps2 with pps2.
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, pps2, {0, 0, 1}, kSlice}), false),
              Cat({Start(), pps2, Start(), kSlice}));
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, kIdr}), true),
              Cat({Start(), sps2, Start(), pps2, Start(), kIdr}));
    // A PPS ahead of its SPS in one packet is still written after it in front of a key frame.
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, kPps, {0, 0, 1}, kSps, {0, 0, 1}, kSlice}), false),
              Cat({Start(), kPps, Start(), kSps, Start(), kSlice}));
    // The previous packet replaced both sets, PPS first, and was written in its own order. Here
    // the stored sets go out by kind, SPS before PPS, because a PPS refers to an SPS.
    EXPECT_EQ(Convert(Cat({{0, 0, 1}, kIdr}), true),
              Cat({Start(), kSps, Start(), kPps, Start(), kIdr}));
}

// The framing must follow from the extradata, not from a look at the packet. 256 is 0x00000100, so
// the first three bytes read 00 00 01; taken for a start code, they would leave a unit beginning
// with the length's last byte.
TEST_F(AnnexBTest, ALengthThatLooksLikeAStartCodeIsStillALength) {
    const Bytes avcc = AvcC();
    ASSERT_TRUE(writer.SetExtradata(avcc.data(), avcc.size()));
    Bytes big(256, 0x11);  // its length prefix is 00 00 01 00
    big[0] = 0x41;
    EXPECT_EQ(Convert(Len4(big), false), Cat({Start(), big}));
}

TEST_F(AnnexBTest, DamagedInputIsRefused) {
    const Bytes avcc = AvcC();
    ASSERT_TRUE(writer.SetExtradata(avcc.data(), avcc.size()));
    Bytes out;
    // The prefix promises nine bytes and three follow. Trusting it would read past the end of the
    // packet.
    const Bytes truncated = {0, 0, 0, 9, 0x65, 1, 2};
    EXPECT_FALSE(writer.Convert(truncated.data(), truncated.size(), true, &out));
    // The record counts one SPS of 40 bytes (0, 40) but ends after the first of them, so
    // SetExtradata has to check lengths inside the record as well.
    const Bytes badRecord = {1, 0x42, 0xc0, 0x1e, 0xff, 0xe1, 0, 40, 0x67};
    EXPECT_FALSE(writer.SetExtradata(badRecord.data(), badRecord.size()));
}

// The reader hands a frame out in its packet's own bytes where it can. Each row: the packet, its
// framing, whether the reader may write to it, and whether the unit must be the packet itself.
TEST_F(AnnexBTest, AFrameIsItsOwnPacketWhereNothingGoesInFrontAndOnlyWritablePacketsChange) {
    // A four-byte length and a four-byte start code take the same room, so a length-prefixed
    // packet can be turned into Annex-B by overwriting its prefixes. The rows cover what rules
    // that out: no right to write, sets to insert, or a start code that has to grow.
    const Bytes avcc = AvcC();
    struct Row {
        const char* name;
        bool lengths;  // the avcC record: four-byte lengths; else Annex-B
        Bytes packet;
        bool writable;
        bool key;
        // Whether the result must point into the packet. The row with short start codes is
        // writable and still cannot: its 11 bytes become 13 once both codes have four.
        bool inPacket;
        Bytes unit;
    };
    const Bytes annexB = Cat({Start(), kAud, Start(), kSlice});
    const Bytes annexBKey = Cat({Start(), kSps, Start(), kPps, Start(), kIdr});
    const Row rows[] = {
        {"lengths, writable", true, Cat({Len4(kAud), Len4(kSlice)}), true, false, true, annexB},
        {"lengths, shared with another reference", true, Cat({Len4(kAud), Len4(kSlice)}), false,
         false, false, annexB},
        {"lengths, key frame lacking its sets", true, Len4(kIdr), true, true, false, annexBKey},
        {"lengths, key frame with its sets", true, Cat({Len4(kSps), Len4(kPps), Len4(kIdr)}), true,
         true, true, annexBKey},
        {"Annex-B with a long start code", false, annexB, false, false, true, annexB},
        {"Annex-B key frame with its sets", false, annexBKey, false, true, true, annexBKey},
        {"Annex-B with a short start code", false, Cat({{0, 0, 1}, kAud, {0, 0, 1}, kSlice}), true,
         false, false, annexB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new writer per row, so that sets carried by one row's packet cannot supply the next
        // row's key frame.
        AnnexBWriter w(NalCodec::H264);
        ASSERT_TRUE(row.lengths ? w.SetExtradata(avcc.data(), avcc.size())
                                : w.SetExtradata(annexBKey.data(), 18));  // its SPS and PPS
        // Convert may write into the bytes it gets, so it works on a copy and the row keeps the
        // original for the comparison below.
        Bytes packet = row.packet;
        Bytes scratch;
        Payload unit;
        ASSERT_TRUE(
            w.Convert(packet.data(), packet.size(), row.writable, row.key, &scratch, &unit));
        // The content is compared first, then the address: the bytes must be right wherever they
        // lie, and the pointer tells whether a copy was made.
        EXPECT_EQ(Bytes(unit.data, unit.data + unit.size), row.unit);
        EXPECT_EQ(unit.data == packet.data(), row.inPacket);
        // Left out for units in the packet, because a writable length-prefixed packet has had its
        // prefixes overwritten by then and rightly differs from the row.
        if (!row.inPacket) {
            EXPECT_EQ(packet, row.packet);  // read, never written
        }
    }
}

// A key frame must decode alone: each current kind of parameter set that it lacks goes in
// front, judged over every kind (a packet with its PPS still lacks an SPS), and where the packet
// carries sets of its own each missing kind goes where a decoder reads it: FFmpeg refuses a PPS
// before its SPS, and an H.265 SPS before its VPS. Each row's writer has had every set, from the
// record or from a key frame before; the row's key frame carries some of them.
TEST(AnnexBParameterSetsTest, AKeyFrameGetsEachKindItLacksWhereADecoderNeedsIt) {
    const Bytes sei = {0x06, 0x05, 0x01, 0x80};
    const Bytes vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01}, pps = {0x44, 0x01, 0xc1};
    const Bytes idr = {0x26, 0x01, 0xaf}, aud = {0x46, 0x01, 0x50};
    struct Row {
        const char* name;
        NalCodec codec;
        std::vector<Bytes> packet;
        std::vector<Bytes> unit;
    };
    const std::vector<Row> rows = {
        {"H.264 PPS without SPS", NalCodec::H264, {kPps, kIdr}, {kSps, kPps, kIdr}},
        {"H.264 SPS without PPS", NalCodec::H264, {kSps, kIdr}, {kSps, kPps, kIdr}},
        {"H.264 neither", NalCodec::H264, {kIdr}, {kSps, kPps, kIdr}},
        {"H.264 a delimiter, then PPS",
         NalCodec::H264,
         {kAud, kPps, kIdr},
         {kAud, kSps, kPps, kIdr}},
        {"H.264 SPS and SEI without PPS",
         NalCodec::H264,
         {kSps, sei, kIdr},
         {kSps, kPps, sei, kIdr}},
        {"H.264 both", NalCodec::H264, {kSps, kPps, kIdr}, {kSps, kPps, kIdr}},
        {"H.265 SPS and PPS without VPS", NalCodec::H265, {sps, pps, idr}, {vps, sps, pps, idr}},
        {"H.265 VPS and PPS without SPS", NalCodec::H265, {vps, pps, idr}, {vps, sps, pps, idr}},
        {"H.265 VPS and SPS without PPS", NalCodec::H265, {vps, sps, idr}, {vps, sps, pps, idr}},
        {"H.265 PPS alone", NalCodec::H265, {pps, idr}, {vps, sps, pps, idr}},
        {"H.265 a delimiter, VPS and PPS",
         NalCodec::H265,
         {aud, vps, pps, idr},
         {aud, vps, sps, pps, idr}},
    };
    const auto annexB = [](const std::vector<Bytes>& nals) {
        Bytes all;
        for (const Bytes& nal : nals) {
            all = Cat({all, Start(), nal});
        }
        return all;
    };
    const auto lengths = [](const std::vector<Bytes>& nals) {
        Bytes all;
        for (const Bytes& nal : nals) {
            all = Cat({all, Len4(nal)});
        }
        return all;
    };
    for (const Row& row : rows) {
        const bool h264 = row.codec == NalCodec::H264;
        // H.264 both ways: Annex-B with the sets in band, and four-byte lengths with an avcC.
        for (const bool prefixed : {false, true}) {
            if (prefixed && !h264) {
                continue;
            }
            SCOPED_TRACE(std::string(row.name) + (prefixed ? ", lengths" : ", Annex-B"));
            AnnexBWriter w(row.codec);
            const auto packet = prefixed ? lengths : annexB;
            if (prefixed) {
                const Bytes avcc = AvcC();
                ASSERT_TRUE(w.SetExtradata(avcc.data(), avcc.size()));
            } else {
                const std::vector<Bytes> all = h264 ? std::vector<Bytes>{kSps, kPps, kIdr}
                                                    : std::vector<Bytes>{vps, sps, pps, idr};
                Bytes unit;
                ASSERT_TRUE(w.Convert(annexB(all).data(), annexB(all).size(), true, &unit));
                ASSERT_EQ(unit, annexB(all));
            }
            const Bytes frame = packet(row.packet);
            Bytes unit;
            ASSERT_TRUE(w.Convert(frame.data(), frame.size(), true, &unit));
            EXPECT_EQ(unit, annexB(row.unit));
            // The same packet as a frame that is no key frame goes as it is.
            ASSERT_TRUE(w.Convert(frame.data(), frame.size(), false, &unit));
            EXPECT_EQ(unit, annexB(row.packet));
        }
    }
}

// H.265 units have a two-byte header with the type in bits 1 to 6 of the first byte, so 0x40, 0x42
// and 0x44 are types 32, 33 and 34 (VPS, SPS, PPS), and 0x26 is an IDR slice of type 19.
TEST(AnnexBHevcTest, HvcCRecordsGiveVpsSpsAndPpsInFrontOfKeyFrames) {
    const Bytes vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01}, pps = {0x44, 0x01, 0xc1};
    const Bytes idr = {0x26, 0x01, 0xaf}, trail = {0x02, 0x01, 0xd0};
    // The fixed part of an hvcC record up to its array count. Fields left at zero here do not stop
    // the record from being accepted.
    Bytes hvcc(22, 0);
    hvcc[0] = 1;
    hvcc[21] = 0x03;  // four-byte lengths
    // The number of arrays that follow, one for each kind of set.
    hvcc.push_back(3);
    for (const Bytes& nal : {vps, sps, pps}) {
        // An array's first byte is a completeness flag, 0x80, over the unit type: for the VPS,
        // 0x80 | 32 = 0xa0. A 16-bit count of one unit follows, then the unit behind its two-byte
        // length.
        hvcc.push_back(static_cast<uint8_t>(0x80 | (nal[0] >> 1)));
        hvcc.insert(hvcc.end(), {0, 1});
        const Bytes with = Len2(nal);
        hvcc.insert(hvcc.end(), with.begin(), with.end());
    }
    AnnexBWriter writer(NalCodec::H265);
    ASSERT_TRUE(writer.SetExtradata(hvcc.data(), hvcc.size()));
    Bytes out;
    const Bytes key = Len4(idr), other = Len4(trail);
    ASSERT_TRUE(writer.Convert(key.data(), key.size(), true, &out));
    EXPECT_EQ(out, Cat({Start(), vps, Start(), sps, Start(), pps, Start(), idr}));
    // The buffer still holds the key frame from the call before. The comparison below passes only
    // if Convert replaces the contents instead of appending to them.
    ASSERT_TRUE(writer.Convert(other.data(), other.size(), false, &out));
    EXPECT_EQ(out, Cat({Start(), trail}));
}

TEST(AdtsTest, RawFramesGetAHeaderFromTheConfigAndAdtsPassesThrough) {
    AdtsWriter writer;
    const Bytes lc48kStereo = {0x11, 0x90};  // AAC-LC, 48 kHz, two channels
    ASSERT_TRUE(writer.SetConfig(lc48kStereo.data(), lc48kStereo.size()));
    const Bytes raw(10, 0x21);
    Bytes out;
    ASSERT_TRUE(writer.Convert(raw.data(), raw.size(), &out));
    // Seven header bytes and ten of payload. The 17 is also coded in the header: 17 >> 3 = 0x02 in
    // byte 4, and (17 & 7) << 5 = 0x20 in the top of byte 5, which the set bits below it make
    // 0x3f.
    ASSERT_EQ(out.size(), 17u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7),
              (Bytes{0xff, 0xf1, 0x4c, 0x80, 0x02, 0x3f, 0xfc}));
    Bytes again;
    // The input now begins with the ADTS sync word, so it must come back unchanged; a second
    // header would make the frame unplayable.
    ASSERT_TRUE(writer.Convert(out.data(), out.size(), &again));
    EXPECT_EQ(again, out);

    // Raw AAC does not say its own profile, rate or channels, so without a config there is nothing
    // to build a header from.
    AdtsWriter unconfigured;
    EXPECT_FALSE(unconfigured.Convert(raw.data(), raw.size(), &out));
    // The frame length field of ADTS has 13 bits and counts the header, so the largest frame is
    // 8191 bytes. 8190 + 7 = 8197 does not fit and must be refused, not cut to its low bits.
    const Bytes tooLong(8190, 0x21);
    EXPECT_FALSE(writer.Convert(tooLong.data(), tooLong.size(), &out));
}

// The header of each AudioSpecificConfig, as the bytes 2 and 3 of ADTS carry them: profile
// (object type - 1), rate index and channels. HE-AAC's header is its AAC-LC core's.
TEST(AdtsTest, EachConfigGetsTheHeaderPlayersExpectOrIsRefused) {
    struct Row {
        const char* name;
        Bytes config;
        bool ready;
        uint8_t byte2 = 0;  // profile << 6 | rate index << 2 | channels >> 2
        uint8_t byte3 = 0;  // (channels & 3) << 6 | length >> 11
    };
    // A config is read as bits: five of object type, four of rate index, four of channels. 0x11
    // 0x90 gives 2, 3 and 2, hence byte 2 = (1 << 6) | (3 << 2) = 0x4c and byte 3 = 2 << 6 = 0x80.
    // The HE-AAC rows have core rate index 6, giving 0x40 | 0x18 = 0x58.
    const Row rows[] = {
        {"AAC-LC, 48 kHz, stereo", {0x11, 0x90}, true, 0x4c, 0x80},
        // 5, core rate 24 kHz (6), stereo, extension 48 kHz (3), core AAC-LC (2)
        {"HE-AAC, 24 kHz core, stereo", {0x2b, 0x11, 0x88}, true, 0x58, 0x80},
        // 29, core rate 24 kHz, mono, extension 48 kHz, core AAC-LC
        {"HE-AAC v2, 24 kHz core, mono", {0xeb, 0x09, 0x88}, true, 0x58, 0x40},
        // 5 with an explicit 24-bit extension rate, then core AAC-LC
        {"HE-AAC, explicit extension rate", {0x2b, 0x17, 0x80, 0x5d, 0xc0, 0x08}, true, 0x58, 0x80},
        {"AAC Main, 44.1 kHz, mono", {0x0a, 0x08}, true, 0x10, 0x40},
        {"ER AAC-LD (23): no ADTS profile", {0xb9, 0x90}, false},
        {"object type 34, through the escape (32 + 2)", {0xf8, 0x44, 0x40}, false},
        {"an explicit rate", {0x17, 0x80, 0x5d, 0xc0, 0x10}, false},
        {"a channel table (0)", {0x11, 0x80}, false},
        {"cut short", {0x2b, 0x11}, false},
        {"one byte", {0x11}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AdtsWriter writer;
        EXPECT_EQ(writer.SetConfig(row.config.data(), row.config.size()), row.ready);
        const Bytes raw(10, 0x21);
        Bytes out;
        // A refused config must also leave the writer unable to convert, so that a caller who
        // ignores SetConfig's result gets no frames with a wrong header.
        ASSERT_EQ(writer.Convert(raw.data(), raw.size(), &out), row.ready);
        if (row.ready) {
            // Checked before the header bytes are read. At 17 bytes the length adds nothing to
            // byte 3 (17 >> 11 is 0), so the row's value is the channel bits alone.
            ASSERT_EQ(out.size(), 17u);
            EXPECT_EQ(out[2], row.byte2);
            EXPECT_EQ(out[3], row.byte3);
        }
    }
}

TEST(OptionsTest, KeysAndValuesAsStartStreamGivesThem) {
    struct Row {
        const char* text;
        // Compared as a part of the message, so the parser may put more text around it. The key
        // and its allowed range still have to appear as written.
        const char* error;  // null: valid; else what the error text says
    };
    const Row rows[] = {
        {"", nullptr},
        {"connect_timeout=1500; read_timeout = 2500 ;retries=0;retry_delay=10", nullptr},
        {"audio=0;loop=1;rate=max", nullptr},
        {"rate=real", nullptr},
        {"rate=fast", "rate=fast: rate must be real or max"},
        {"audio=2;video=all", nullptr},
        {"video=0;audio=all;from_key=0", nullptr},
        {"audio=two", "audio=two: audio must be 0 to 64 or all"},
        {"video=65", "video=65: video must be 0 to 64 or all"},
        {"video=-1", "video=-1: video must be 0 to 64 or all"},
        {"from_key=2", "from_key=2: from_key must be 0 or 1"},
        {"retries=-1", "retries=-1: retries must be 0 to 3600000"},
        {"read_timeout=0", "read_timeout=0: read_timeout must be 1 to 3600000"},
        {"connect_timeout=5s", "connect_timeout=5s: connect_timeout must be 1 to 3600000"},
        {"transport=tcp", "transport: unknown key"},  // SetTransMethod's business
        {"audio", "no '='"},
        {"audio=0;audio=1", "audio: given twice"},
        {"tls_verify=0", nullptr},
        {"tls_verify=2", "tls_verify=2: tls_verify must be 0 or 1"},
        {"ca_file=/etc/ssl/certs/ca-certificates.crt", nullptr},
        {"ca_file=", "ca_file: no value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // New options for each row, so "given twice" can only come from a repeat within one text.
        StreamOptions options;
        std::string error;
        EXPECT_EQ(ParseOptions(row.text, &options, &error) == SLUICE_OK, row.error == nullptr);
        if (row.error != nullptr) {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
    // The rows above check only acceptance. This part checks that values reach their fields, and
    // that keys not named keep their defaults.
    StreamOptions options;
    std::string error;
    ASSERT_EQ(ParseOptions("read_timeout = 2500;retries=0;audio=0;rate=max;retry_delay=9000",
                           &options, &error),
              SLUICE_OK);
    EXPECT_EQ(options.readTimeoutMs, 2500);
    EXPECT_EQ(options.retries, 0);
    EXPECT_EQ(options.audio, 0);
    EXPECT_EQ(options.video, 1) << "the first video stream unless the client says otherwise";
    EXPECT_TRUE(options.fromKey) << "a run starts at a key frame unless the client says otherwise";
    EXPECT_FALSE(options.paced);
    EXPECT_EQ(options.retryDelayMaxMs, 9000);  // never below the first delay
    // Compared with a default-built StreamOptions rather than a number, so changing the default
    // does not break this test.
    EXPECT_EQ(options.connectTimeoutMs, StreamOptions{}.connectTimeoutMs);
    EXPECT_TRUE(options.tlsVerify) << "certificates are checked unless the client says not to";
}

TEST(ProtocolPolicyTest, EachSchemeMayUseOnlyWhatItIsBuiltOn) {
    struct Row {
        const char* url;
        Transport transport;
        // The comparison below is exact, order included, so adding a protocol to a list or
        // reordering it has to be matched here.
        const char* whitelist;  // null: not served
        bool network;
        bool pulled;
        bool flv = false;
        bool tls = false;
        bool tlsCheckable = false;
    };
    // An upper-case scheme gets the same policy as a lower-case one. Asking for HTTP transport
    // adds http to the rtsp list, and without it http is absent. The last three rows, a bare path
    // among them, get no policy at all.
    const Row rows[] = {
        {"rtsp://cam/1", Transport::Auto, "rtsp,rtp,udp,tcp", true, false},
        {"RTSP://cam/1", Transport::Tcp, "rtsp,rtp,udp,tcp", true, false},
        {"rtsp://cam/1", Transport::Http, "rtsp,rtp,udp,tcp,http", true, false},
        {"rtsps://cam/1", Transport::Auto, "rtsps,rtsp,rtp,udp,tcp,tls", true, false, false, true,
         false},
        {"rtmp://host/app/key", Transport::Auto, "rtmp,tcp", true, false, true},
        {"http://host/a.ts", Transport::Http, "http,tcp", true, true},
        {"https://host/a.ts", Transport::Auto, "https,tls,tcp", true, true, false, true, true},
        {"file:/tmp/a.mp4", Transport::Auto, "file", false, true},
        {"udp://127.0.0.1:5000", Transport::Auto, "udp", true, false},
        {"hls://host/a.m3u8", Transport::Auto, nullptr, false, false},
        {"concat:a|b", Transport::Auto, nullptr, false, false},
        {"/tmp/a.mp4", Transport::Auto, nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const auto policy = PolicyForUrl(row.url, row.transport);
        // Ends the test on a mismatch, so the policy is not dereferenced below when a row expected
        // one and none came.
        ASSERT_EQ(policy.has_value(), row.whitelist != nullptr);
        if (!policy) {
            continue;
        }
        EXPECT_EQ(policy->whitelist, row.whitelist);
        EXPECT_EQ(policy->network, row.network);
        EXPECT_EQ(policy->pulled, row.pulled);
        EXPECT_EQ(policy->flv, row.flv);
        EXPECT_EQ(policy->tls, row.tls);
        // Separate from tls because the two can differ: rtsps runs over TLS with this false, while
        // https has both true.
        EXPECT_EQ(policy->tlsCheckable, row.tlsCheckable);
    }
}

TEST(BackoffTest, DelaysDoubleUpToTheLargestAndStopAfterTheCount) {
    using std::chrono::milliseconds;
    // Five tries from 100 ms: 100, 200, then 400 cut to the 350 ms limit, which holds for the
    // remaining two.
    Backoff backoff(5, milliseconds(100), milliseconds(350));
    std::vector<long> delays;
    milliseconds delay{};
    // The loop relies on Next returning false once the count is used up.
    while (backoff.Next(&delay)) {
        delays.push_back(static_cast<long>(delay.count()));
    }
    EXPECT_EQ(delays, (std::vector<long>{100, 200, 350, 350, 350}));
    // With a count of zero the very first call says no, so there is no retry.
    Backoff none(0, milliseconds(100), milliseconds(100));
    EXPECT_FALSE(none.Next(&delay));
}

TEST(PacerTest, FramesAreDueAtTheirMediaTimeAndJumpsStartANewTimeline) {
    using namespace std::chrono;
    Pacer pacer;
    const auto t0 = Pacer::Clock::now();
    // The first time given ties media time to the clock: 1,000,000 microseconds is due at t0, and
    // later times are placed by their distance from it.
    EXPECT_EQ(pacer.Due(1'000'000, t0), t0);
    EXPECT_EQ(pacer.Due(1'040'000, t0), t0 + microseconds(40'000));
    // Earlier than the frame before it but still on the same timeline: 20 ms after the first one.
    // A small step back must not restart the timeline, or audio and video would drift apart.
    EXPECT_EQ(pacer.Due(1'020'000, t0), t0 + microseconds(20'000));  // interleaved audio
    // A clock value other than t0 shows that a new timeline starts at the moment of the call, not
    // at the old start.
    const auto later = t0 + seconds(1);
    EXPECT_EQ(pacer.Due(0, later), later);           // back in time: a seek or a loop
    EXPECT_EQ(pacer.Due(60'000'000, later), later);  // far ahead: a damaged time stamp
    pacer.Reset();
    EXPECT_EQ(pacer.Due(5'000, t0), t0);
}

// A source's times may sit anywhere in int64_t's range; UndefinedBehaviorSanitizer stops the
// test at a signed overflow. A time that no difference reaches starts a new timeline.
TEST(PacerTest, TimesAtTheEndsOfTheRangeStartNewTimelinesWithoutOverflow) {
    using namespace std::chrono;
    Pacer pacer;
    const auto t0 = Pacer::Clock::now();
    EXPECT_EQ(pacer.Due(INT64_MAX - 10, t0), t0);
    // Ten microseconds on, at the largest value there is, the distance is still exact.
    EXPECT_EQ(pacer.Due(INT64_MAX, t0), t0 + microseconds(10));
    EXPECT_EQ(pacer.Due(INT64_MIN + 1, t0), t0);  // back by the whole range
    // Measured from the timeline the line above began: 40,001 - 1 = 40,000 microseconds.
    EXPECT_EQ(pacer.Due(INT64_MIN + 40'001, t0), t0 + microseconds(40'000));
    EXPECT_EQ(pacer.Due(INT64_MAX, t0), t0);  // ahead by the whole range
    // A step back of 400 ms keeps the timeline, so the frame is due before the present moment. A
    // due time in the past is a valid result that callers must expect.
    EXPECT_EQ(pacer.Due(INT64_MAX - 400'000, t0), t0 - microseconds(400'000));  // interleaved
}

}  // namespace
}  // namespace sluice::av
