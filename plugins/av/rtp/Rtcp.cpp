// Rtcp.cpp - SR and BYE read, RR and SDES written.
#include "Rtcp.h"

#include <algorithm>

namespace sluice::av::rtp {
namespace {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kBye = 203;
constexpr uint8_t kCname = 1;

uint32_t Read32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value >> 24));
    out->push_back(static_cast<uint8_t>(value >> 16));
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

// Writes the length field of the packet that starts at `start`: its 32-bit words less one.
void SetLength(std::vector<uint8_t>* out, size_t start) {
    const size_t words = (out->size() - start) / 4 - 1;
    (*out)[start + 2] = static_cast<uint8_t>(words >> 8);
    (*out)[start + 3] = static_cast<uint8_t>(words);
}

}  // namespace

RtcpNews ReadRtcp(const uint8_t* data, size_t size, uint32_t ssrc) {
    RtcpNews news;
    size_t at = 0;
    while (size - at >= 4) {
        const uint8_t* packet = data + at;
        if ((packet[0] >> 6) != 2) {
            break;
        }
        const size_t length = 4 + size_t{4} * (size_t{packet[2]} << 8 | packet[3]);
        if (length > size - at) {
            break;
        }
        const unsigned count = packet[0] & 0x1f;
        if (packet[1] == kBye) {
            for (unsigned i = 0; i < count && 4 + 4 * (i + 1) <= length; ++i) {
                news.bye = news.bye || Read32(packet + 4 + 4 * i) == ssrc;
            }
        } else if (packet[1] == kSenderReport && length >= 28 && Read32(packet + 4) == ssrc) {
            news.report = true;
            news.ntp = uint64_t{Read32(packet + 8)} << 32 | Read32(packet + 12);
            news.rtpTime = Read32(packet + 16);
        }
        at += length;
    }
    return news;
}

std::vector<uint8_t> ReceiverReport(uint32_t ownSsrc, const ReportBlock* block,
                                    const std::string& cname) {
    std::vector<uint8_t> out;
    out.reserve(64 + cname.size());
    out.push_back(static_cast<uint8_t>(0x80 | (block != nullptr ? 1 : 0)));
    out.push_back(kReceiverReport);
    out.push_back(0);
    out.push_back(0);
    Put32(&out, ownSsrc);
    if (block != nullptr) {
        Put32(&out, block->ssrc);
        const int32_t lost = std::clamp<int32_t>(block->cumulativeLost, -0x800000, 0x7fffff);
        Put32(&out, uint32_t{block->fractionLost} << 24 | (static_cast<uint32_t>(lost) & 0xffffff));
        Put32(&out, block->highestSequence);
        Put32(&out, block->jitter);
        Put32(&out, block->lastReport);
        Put32(&out, block->sinceReport);
    }
    SetLength(&out, 0);

    const size_t sdes = out.size();
    out.push_back(0x81);  // one chunk
    out.push_back(kSourceDescription);
    out.push_back(0);
    out.push_back(0);
    Put32(&out, ownSsrc);
    const size_t name = std::min<size_t>(cname.size(), 255);
    out.push_back(kCname);
    out.push_back(static_cast<uint8_t>(name));
    out.insert(out.end(), cname.begin(), cname.begin() + static_cast<std::ptrdiff_t>(name));
    // The item list ends with a zero byte, then zeros up to the next 32-bit boundary.
    do {
        out.push_back(0);
    } while ((out.size() - sdes) % 4 != 0);
    SetLength(&out, sdes);
    return out;
}

}  // namespace sluice::av::rtp
