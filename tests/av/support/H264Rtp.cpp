// H264Rtp.cpp - splitting Annex B, and single NAL unit and FU-A packets.
#include "H264Rtp.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "TestPaths.h"

namespace sluice::avtest {

// A file that cannot be opened gives empty bytes, not an error, and SplitNals then returns no
// units.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks for 00 00 01 only; the extra zero of a four-byte code is cut from the end of the unit
// before it. In 00 00 01 65 AA 00 00 00 01 41 the second match is at 6, the end moves back to 5,
// and the units are 65 AA and 41. Bytes before the first start code are dropped.
std::vector<Bytes> SplitNals(const Bytes& stream) {
    std::vector<Bytes> nals;
    size_t at = 0;
    size_t start = std::string::npos;
    while (at + 3 <= stream.size()) {
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = at;
                // Cutting zeros loses no content, because a NAL unit does not end in a zero byte.
                while (end > start && stream[end - 1] == 0) {
                    --end;
                }
                nals.emplace_back(stream.begin() + static_cast<long>(start),
                                  stream.begin() + static_cast<long>(end));
            }
            at += 3;
            start = at;
        } else {
            ++at;
        }
    }
    if (start != std::string::npos) {
        nals.emplace_back(stream.begin() + static_cast<long>(start), stream.end());
    }
    return nals;
}

std::vector<Bytes> KeyFrameNals() {
    return SplitNals(ReadBytes(MediaPath("first-key.h264")));
}

// `header` is a copy that serves as the running state: its sequence grows with each packet, and
// its other fields repeat unchanged, as the packets of one access unit share their time and
// source.
std::vector<Bytes> Packetize(const std::vector<Bytes>& nals, RtpHeader header) {
    std::vector<Bytes> packets;
    const auto next = [&](bool marker, const Bytes& payload) {
        RtpHeader one = header;
        one.marker = marker;
        packets.push_back(RtpPacket(one, payload));
        ++header.sequence;
    };
    for (size_t n = 0; n < nals.size(); ++n) {
        const Bytes& nal = nals[n];
        const bool lastNal = n + 1 == nals.size();
        if (nal.size() <= 1400) {
            next(lastNal, nal);
            continue;
        }
        // Starts at 1 because the NAL header byte is not sent; its bits travel in the two FU
        // bytes. A unit of 3000 bytes gives pieces of 1398, 1398 and 203. The smallest unit that
        // gets here, 1401 bytes, still makes two pieces, so the start and end bits do not meet in
        // one packet.
        for (size_t at = 1; at < nal.size();) {
            const size_t chunk = std::min<size_t>(1398, nal.size() - at);
            const bool last = at + chunk == nal.size();
            // The FU indicator and header, then the piece.
            Bytes payload(2 + chunk);
            // For a NAL header of 0x65 the indicator is 0x7c, and the FU header is 0x85 on the
            // first piece, 0x05 in between and 0x45 on the last.
            payload[0] = static_cast<uint8_t>((nal[0] & 0xe0) | 28);
            payload[1] =
                static_cast<uint8_t>((at == 1 ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1f));
            std::copy(nal.begin() + static_cast<long>(at),
                      nal.begin() + static_cast<long>(at + chunk), payload.begin() + 2);
            next(last && lastNal, payload);
            at += chunk;
        }
    }
    return packets;
}

std::vector<Bytes> Packetize(const std::vector<Bytes>& nals, uint16_t firstSequence) {
    RtpHeader header;
    header.sequence = firstSequence;
    return Packetize(nals, header);
}

}  // namespace sluice::avtest
