// RtpPacket.cpp - the RTP header, its CSRC list, extension and padding.
#include "RtpPacket.h"

namespace sluice::av::rtp {
namespace {

constexpr size_t kFixedHeader = 12;

uint16_t Read16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t Read32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

}  // namespace

bool ParseRtp(const uint8_t* data, size_t size, RtpPacket* packet) {
    if (size < kFixedHeader || (data[0] >> 6) != 2) {
        return false;
    }
    // The low four bits count CSRC entries of 4 bytes: a first byte of 0x82 gives 12 + 8 = 20
    // bytes of header.
    size_t header = kFixedHeader + size_t{4} * (data[0] & 0x0f);
    if (size < header) {
        return false;
    }
    if ((data[0] & 0x10) != 0) {  // extension: 4 bytes, then its length in 32-bit words
        if (size < header + 4) {
            return false;
        }
        header += 4 + size_t{4} * Read16(data + header + 2);
        if (size < header) {
            return false;
        }
    }
    size_t end = size;
    if ((data[0] & 0x20) != 0) {  // padding: its count is the last byte
        const size_t padding = data[size - 1];
        // The count includes its own byte, so zero is invalid; a count equal to the room left
        // gives an empty payload.
        if (padding == 0 || padding > size - header) {
            return false;
        }
        end -= padding;
    }
    packet->payloadType = data[1] & 0x7f;
    packet->marker = (data[1] & 0x80) != 0;
    packet->sequence = Read16(data + 2);
    packet->timestamp = Read32(data + 4);
    packet->ssrc = Read32(data + 8);
    packet->payload = data + header;
    packet->payloadSize = end - header;
    return true;
}

}  // namespace sluice::av::rtp
