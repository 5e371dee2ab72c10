// RtpTestBytes.h - what the RTP reader's unit tests build their input from: bytes, NAL units of
// both codecs, the RTP payload forms (STAP-A, AP, FU-A, FU) and packets pushed into a
// depacketizer.
#ifndef SLUICE_TESTS_AV_RTP_RTPTESTBYTES_H
#define SLUICE_TESTS_AV_RTP_RTPTESTBYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "rtp/NalDepacketizer.h"
#include "rtp/RtpPacket.h"

namespace sluice::av::rtp {

// Results by name in failure messages; found by argument lookup, so in the class's namespace.
inline void PrintTo(NalDepacketizer::Result result, std::ostream* out) {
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

namespace test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& p : pieces) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

inline Bytes Be16(uint32_t value) {
    return {uint8_t(value >> 8), uint8_t(value)};
}

inline Bytes Be32(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Annex-B: every NAL unit behind a four-byte start code.
inline Bytes AnnexB(std::initializer_list<Bytes> nals) {
    Bytes all;
    for (const Bytes& nal : nals) {
        all.insert(all.end(), {0, 0, 0, 1});
        all.insert(all.end(), nal.begin(), nal.end());
    }
    return all;
}

inline Bytes Len2(const Bytes& nal) {
    return Cat({Be16(static_cast<uint32_t>(nal.size())), nal});
}

// H.264 NAL units: F=0 and NRI as an encoder sets them. The four IDR slices are one picture's.
inline const Bytes kSps = {0x67, 0x42, 0xc0, 0x1e, 0xaa, 0xbb};
inline const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
inline const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0x10, 0x20, 0x30};
inline const Bytes kIdr2 = {0x65, 0x00, 0x44, 0x01, 0x02, 0x03};
inline const Bytes kIdr3 = {0x65, 0x00, 0x55, 0x04, 0x05};
inline const Bytes kIdr4 = {0x65, 0x00, 0x66, 0x06, 0x07, 0x08, 0x09};
inline const Bytes kSlice = {0x41, 0x9a, 0x02, 0x04, 0x05};
inline const Bytes kSlice2 = {0x41, 0x9b, 0x11, 0x22};
inline const Bytes kEndOfSequence = {0x0a};  // a NAL unit that is its header alone

// H.265 NAL units: two-byte headers, type in bits 1..6 of the first, TID 1.
inline const Bytes kVps = {0x40, 0x01, 0x0c, 0x01, 0xff};
inline const Bytes kHevcSps = {0x42, 0x01, 0x01, 0x01, 0x60};
inline const Bytes kHevcPps = {0x44, 0x01, 0xc1, 0x72};
inline const Bytes kIdrWRadl = {0x26, 0x01, 0xaf, 0x00, 0x10, 0x20, 0x30, 0x40};
inline const Bytes kIdrWRadl2 = {0x26, 0x01, 0x00, 0x50, 0x60, 0x70};
inline const Bytes kIdrWRadl3 = {0x26, 0x01, 0x00, 0x80, 0x90};
inline const Bytes kTrail = {0x02, 0x01, 0xd0, 0x11, 0x22};
inline const Bytes kTrail2 = {0x02, 0x01, 0xd1, 0x33};
inline const Bytes kHevcEndOfSequence = {0x48, 0x01};

// STAP-A: F and NRI the highest of the units it holds.
inline Bytes StapA(std::initializer_list<Bytes> nals) {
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
inline Bytes Ap(std::initializer_list<Bytes> nals) {
    Bytes all = {48 << 1, 0x01};
    for (const Bytes& nal : nals) {
        const Bytes prefixed = Len2(nal);
        all.insert(all.end(), prefixed.begin(), prefixed.end());
    }
    return all;
}

// The unit's payload (after its header) cut into `pieces` FU-A or FU packets.
inline std::vector<Bytes> Fragments(NalCodec codec, const Bytes& nal, size_t pieces) {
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

// What the first `kept` of Fragments(codec, nal, pieces) carry of the NAL unit: its header and
// their pieces, as a loss after them leaves it.
inline Bytes Head(NalCodec codec, const Bytes& nal, size_t pieces, size_t kept) {
    const size_t headerSize = codec == NalCodec::H264 ? 1 : 2;
    const size_t body = nal.size() - headerSize;
    return Bytes(nal.begin(), nal.begin() + long(headerSize + kept * (body / pieces)));
}

// A parsed packet over `payload`, which must outlive it.
inline RtpPacket Packet(uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload) {
    RtpPacket packet;
    packet.payloadType = 96;
    packet.marker = marker;
    packet.sequence = sequence;
    packet.timestamp = timestamp;
    packet.ssrc = 0x1234;
    packet.payload = payload.data();
    packet.payloadSize = payload.size();
    return packet;
}

inline NalDepacketizer::Result Push(NalDepacketizer* depacketizer, uint16_t sequence,
                                    uint32_t timestamp, bool marker, const Bytes& payload) {
    // A copy of its own, gone after the call: the depacketizer must not keep pointers into it.
    const Bytes copy = payload;
    return depacketizer->Push(Packet(sequence, timestamp, marker, copy));
}

inline Bytes Unit(const NalDepacketizer& depacketizer) {
    return Bytes(depacketizer.Data(), depacketizer.Data() + depacketizer.Size());
}

}  // namespace test
}  // namespace sluice::av::rtp

#endif  // SLUICE_TESTS_AV_RTP_RTPTESTBYTES_H
