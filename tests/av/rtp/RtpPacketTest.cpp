// ParseRtp: the fixed header, the CSRC list, the extension and padding, and what is refused.
#include <gtest/gtest.h>

#include <vector>

#include "RtpTestBytes.h"
#include "rtp/RtpPacket.h"

namespace sluice::av::rtp {
namespace {

using namespace test;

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

}  // namespace
}  // namespace sluice::av::rtp
