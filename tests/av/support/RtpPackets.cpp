// RtpPackets.cpp - the bytes of RTP (RFC 3550 section 5) and RTCP (section 6) packets.
#include "RtpPackets.h"

namespace sluice::avtest {
namespace {

void Put16(Bytes* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

void Put32(Bytes* out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value);
}

uint32_t Get32(const Bytes& in, size_t at) {
    return static_cast<uint32_t>(in[at]) << 24 | static_cast<uint32_t>(in[at + 1]) << 16 |
           static_cast<uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

// The common header: version 2, `count` in the low five bits, the length in 32-bit words less
// one, which `Finish` fills in once the body is there.
size_t Begin(Bytes* out, uint8_t count, uint8_t type) {
    const size_t at = out->size();
    out->push_back(static_cast<uint8_t>(0x80 | (count & 0x1f)));
    out->push_back(type);
    Put16(out, 0);
    return at;
}

void Finish(Bytes* out, size_t at) {
    const size_t words = (out->size() - at) / 4 - 1;
    (*out)[at + 2] = static_cast<uint8_t>(words >> 8);
    (*out)[at + 3] = static_cast<uint8_t>(words);
}

void PutBlocks(Bytes* out, const std::vector<ReportBlock>& blocks) {
    for (const ReportBlock& block : blocks) {
        Put32(out, block.ssrc);
        Put32(out,
              static_cast<uint32_t>(block.fractionLost) << 24 | (block.cumulativeLost & 0xffffff));
        Put32(out, block.highestSequence);
        Put32(out, block.jitter);
        Put32(out, block.lastSr);
        Put32(out, block.delaySinceLastSr);
    }
}

}  // namespace

Bytes RtpPacket(const RtpHeader& header, const Bytes& payload) {
    Bytes packet = {0x80,
                    static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7f))};
    Put16(&packet, header.sequence);
    Put32(&packet, header.timestamp);
    Put32(&packet, header.ssrc);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

bool ReadRtpHeader(const Bytes& packet, RtpHeader* header) {
    if (packet.size() < 12 || (packet[0] >> 6) != 2) {
        return false;
    }
    header->marker = (packet[1] & 0x80) != 0;
    header->payloadType = packet[1] & 0x7f;
    header->sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    header->timestamp = Get32(packet, 4);
    header->ssrc = Get32(packet, 8);
    return true;
}

Bytes RtcpSenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtpTime, uint32_t packets,
                       uint32_t octets, const std::vector<ReportBlock>& blocks) {
    Bytes out;
    const size_t at = Begin(&out, static_cast<uint8_t>(blocks.size()), 200);
    Put32(&out, ssrc);
    Put32(&out, static_cast<uint32_t>(ntp >> 32));
    Put32(&out, static_cast<uint32_t>(ntp));
    Put32(&out, rtpTime);
    Put32(&out, packets);
    Put32(&out, octets);
    PutBlocks(&out, blocks);
    Finish(&out, at);
    return out;
}

Bytes RtcpReceiverReport(uint32_t ssrc, const std::vector<ReportBlock>& blocks) {
    Bytes out;
    const size_t at = Begin(&out, static_cast<uint8_t>(blocks.size()), 201);
    Put32(&out, ssrc);
    PutBlocks(&out, blocks);
    Finish(&out, at);
    return out;
}

Bytes RtcpBye(const std::vector<uint32_t>& ssrcs) {
    Bytes out;
    const size_t at = Begin(&out, static_cast<uint8_t>(ssrcs.size()), 203);
    for (uint32_t ssrc : ssrcs) {
        Put32(&out, ssrc);
    }
    Finish(&out, at);
    return out;
}

std::vector<RtcpPart> ReadRtcp(const Bytes& compound) {
    std::vector<RtcpPart> parts;
    size_t at = 0;
    while (at < compound.size()) {
        if (compound.size() - at < 4 || (compound[at] >> 6) != 2) {
            return {};
        }
        const size_t size = (static_cast<size_t>(compound[at + 2] << 8 | compound[at + 3]) + 1) * 4;
        if (size > compound.size() - at) {
            return {};
        }
        RtcpPart part;
        part.count = compound[at] & 0x1f;
        part.type = compound[at + 1];
        if (size >= 8) {
            part.ssrc = Get32(compound, at + 4);
        }
        // Report blocks follow the sender's SSRC, and in an SR its 20 bytes of sender info.
        const size_t first = part.type == 200 ? 28 : part.type == 201 ? 8 : size;
        for (size_t b = at + first;
             part.type <= 201 && b + 24 <= at + size && part.blocks.size() < part.count; b += 24) {
            ReportBlock block;
            block.ssrc = Get32(compound, b);
            block.fractionLost = compound[b + 4];
            block.cumulativeLost = Get32(compound, b + 4) & 0xffffff;
            block.highestSequence = Get32(compound, b + 8);
            block.jitter = Get32(compound, b + 12);
            block.lastSr = Get32(compound, b + 16);
            block.delaySinceLastSr = Get32(compound, b + 20);
            part.blocks.push_back(block);
        }
        parts.push_back(part);
        at += size;
    }
    return parts;
}

Bytes InterleavedFrame(uint8_t channel, const Bytes& packet) {
    Bytes frame = {'$', channel};
    Put16(&frame, static_cast<uint32_t>(packet.size()));
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

}  // namespace sluice::avtest
