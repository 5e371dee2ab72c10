// RtpFrame.cpp - RTP headers, single NAL unit packets and FU-A fragments.
#include "RtpFrame.h"

#include <algorithm>

#include "NalTypes.h"

namespace sluice_bench {
namespace {

// Payload per packet: what fits an Ethernet MTU with IP, UDP and RTP headers.
constexpr size_t kLargestPayload = 1400;
// Must match the 96 in the SDP's m=, rtpmap and fmtp lines (Sdp in RtspServer.cpp).
constexpr uint8_t kPayloadType = 96;

// Appends packets to one frame's buffer, each as Begin, any number of Adds, then End. It borrows
// the frame and the stream, which must outlive it.
class Packer {
public:
    Packer(RtpFrame* frame, uint32_t rtpTime, RtpStream* stream)
        : m_frame(frame), m_rtpTime(rtpTime), m_stream(stream) {}

    // Starts a packet; `last` sets the marker.
    void Begin(bool last) {
        std::vector<uint8_t>& out = m_frame->framed;
        // An index, not a pointer, because later inserts may reallocate the buffer. End fills in
        // the two length bytes.
        m_lengthAt = out.size() + 2;
        out.insert(out.end(), {'$', 0, 0, 0});
        m_frame->packets.push_back(out.size());
        // Sixteen bits wide, so 65535 is followed by 0, as RTP expects.
        const uint16_t seq = m_stream->sequence++;
        const uint32_t ssrc = m_stream->ssrc;
        // 0x80 is RTP version 2 with no padding, extension or CSRC; multi-byte fields are
        // big-endian.
        const uint8_t header[12] = {0x80,
                                    static_cast<uint8_t>((last ? 0x80 : 0) | kPayloadType),
                                    static_cast<uint8_t>(seq >> 8),
                                    static_cast<uint8_t>(seq),
                                    static_cast<uint8_t>(m_rtpTime >> 24),
                                    static_cast<uint8_t>(m_rtpTime >> 16),
                                    static_cast<uint8_t>(m_rtpTime >> 8),
                                    static_cast<uint8_t>(m_rtpTime),
                                    static_cast<uint8_t>(ssrc >> 24),
                                    static_cast<uint8_t>(ssrc >> 16),
                                    static_cast<uint8_t>(ssrc >> 8),
                                    static_cast<uint8_t>(ssrc)};
        out.insert(out.end(), header, header + sizeof header);
    }

    void Add(const uint8_t* data, size_t size) {
        m_frame->framed.insert(m_frame->framed.end(), data, data + size);
    }

    void End() {
        std::vector<uint8_t>& out = m_frame->framed;
        // Counts the RTP header and payload but not the four framing bytes: a 1400-byte NAL gives
        // 1412, written as 05 84. Session::Send reads it back for UDP.
        const size_t length = out.size() - (m_lengthAt + 2);
        out[m_lengthAt] = static_cast<uint8_t>(length >> 8);
        out[m_lengthAt + 1] = static_cast<uint8_t>(length);
    }

    void Nal(const uint8_t* nal, size_t size, bool lastOfUnit) {
        if (size <= kLargestPayload) {
            Begin(lastOfUnit);
            Add(nal, size);
            End();
            return;
        }
        // Keeps the top three bits of the NAL header and replaces its type with FU-A; the real
        // type goes into the FU header.
        const uint8_t indicator = static_cast<uint8_t>((nal[0] & 0xe0) | sluice::nal::h264::kFuA);
        const auto type = static_cast<uint8_t>(sluice::nal::Type(sluice::nal::Codec::H264, nal));
        size_t at = 1;  // the NAL header travels in the FU header
        while (at < size) {
            // Two bytes go to the FU indicator and header. A 3000-byte NAL is sent as chunks of
            // 1398, 1398 and 203, its header byte left out.
            const size_t chunk = std::min(kLargestPayload - 2, size - at);
            const bool first = at == 1;
            const bool last = at + chunk == size;
            Begin(last && lastOfUnit);
            // The start and end bits never meet in one fragment: a NAL over 1400 bytes has at
            // least 1400 after its header, more than one chunk holds.
            const uint8_t fu[2] = {
                indicator, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
            Add(fu, sizeof fu);
            Add(nal + at, chunk);
            End();
            at += chunk;
        }
    }

private:
    RtpFrame* m_frame;
    uint32_t m_rtpTime;
    RtpStream* m_stream;
    size_t m_lengthAt = 0;
};

}  // namespace

RtpFrame PackFrame(const AccessUnit& unit, const uint8_t* stamp, size_t stampSize, uint64_t number,
                   uint32_t rtpTime, RtpStream* stream) {
    RtpFrame frame;
    frame.number = number;
    frame.key = unit.key;
    Packer packer(&frame, rtpTime, stream);
    // The stamp takes the marker itself when the unit has no NALs. At 54 bytes it fits one packet,
    // which RunClock relies on when it rewrites the stamp 12 bytes into the first packet.
    packer.Nal(stamp, stampSize, unit.nals.empty());
    for (size_t i = 0; i < unit.nals.size(); ++i) {
        packer.Nal(unit.nals[i].data(), unit.nals[i].size(), i + 1 == unit.nals.size());
    }
    return frame;
}

}  // namespace sluice_bench
