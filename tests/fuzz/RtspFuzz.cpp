// Any bytes as what an RTSP server sends the av plugin's own reader: the first byte picks the
// part (a session description with the URL it came for, the bytes of a connection framed item by
// item into answers and interleaved packets, or a run of RTP packets, each behind a two-byte
// length, into the H.264 or H.265 depacketizer, with or without UDP's reordering in front).
// Asserted for every input: nothing reads out of bounds (the sanitizers); every framed item lies
// inside the bytes and within the limits; every unit handed out is Annex-B, starting with a
// four-byte start code, and no larger than the packets' bytes with a start code per NAL unit,
// and no larger than the depacketizer's cap; a parsed payload lies inside its packet.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rtp/NalDepacketizer.h"
#include "rtp/RelayText.h"
#include "rtp/RelayWatch.h"
#include "rtp/ReorderBuffer.h"
#include "rtp/Rtcp.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtspAuth.h"
#include "rtp/RtspFraming.h"
#include "rtp/RtspMessage.h"
#include "rtp/RtspUrl.h"
#include "rtp/Sdp.h"

namespace {

using namespace sluice::av;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

void Describe(std::string_view text) {
    rtp::SdpDescription sdp;
    rtp::ParseSdp(text, &sdp);
    rtp::RtspTarget target;
    const std::string url(text.substr(0, text.find('\n')));
    if (rtp::SplitRtspUrl(url, &target)) {
        Check(target.port >= 1 && target.port <= 65535, "port in range");
        const std::string_view request = std::string_view(target.requestUrl).substr(7);
        Check(request.substr(0, request.find('/')).find('@') == std::string_view::npos,
              "no login in the request URL's authority");
    }
}

void Answer(std::string_view head) {
    rtp::RtspResponse response;
    if (!rtp::ParseResponseHead(head, &response)) {
        return;
    }
    // What the relay in front of FFmpeg makes of a server's answer goes on as RTSP text: one
    // head, every header one line.
    const std::string relayed = rtp::AnswerText(response, 7);
    Check(relayed.size() >= 4 && relayed.compare(relayed.size() - 4, 4, "\r\n\r\n") == 0 &&
              relayed.find("\r\n\r\n") == relayed.size() - 4,
          "a relayed answer is one head");
    rtp::TransportReply reply;
    if (const std::string* transport = response.Header("Transport")) {
        const std::string answered = rtp::AnsweredTransport(*transport, 5000, 5001, 6000, 6001);
        Check(answered.find_first_of("\r\n") == std::string::npos,
              "a relayed Transport is one line");
        if (rtp::ParseTransport(*transport, &reply) && reply.tcp) {
            Check(reply.channel >= 0 && reply.channel < 256 && reply.rtcpChannel >= 0 &&
                      reply.rtcpChannel < 256,
                  "interleaved channels are bytes");
        }
    }
    if (const std::string* session = response.Header("Session")) {
        int timeout = 0;
        rtp::SessionId(*session, &timeout);
        Check(timeout > 0, "a session timeout is positive");
    }
    rtp::RtspAuth auth("user", "password");
    if (auth.Challenge(response.Headers("WWW-Authenticate"))) {
        const std::string header = auth.HeaderFor("DESCRIBE", "rtsp://host/x");
        Check(header.find('\r') == std::string::npos && header.find('\n') == std::string::npos,
              "an Authorization header is one line");
    }
}

// The bytes of a connection, item by item, as the client and the relay step through them.
void Connection(const uint8_t* data, size_t size) {
    rtp::FramingLimits limits;
    limits.longestHead = 2048;  // small, so that the fuzzer reaches the limits
    limits.longestBody = 4096;
    while (size > 0) {
        const rtp::Framed item = rtp::NextFramed(data, size, limits);
        if (item.kind == rtp::Framed::Kind::Partial ||
            item.kind == rtp::Framed::Kind::HeadTooLong ||
            item.kind == rtp::Framed::Kind::BodyTooLong) {
            Check(item.kind != rtp::Framed::Kind::HeadTooLong || size > limits.longestHead ||
                      item.headSize == 0,
                  "a head is too long only past the limit");
            return;
        }
        Check(item.size > 0 && item.size <= size, "an item lies inside the bytes");
        if (item.kind == rtp::Framed::Kind::Interleaved) {
            Check(item.size >= 4 && item.size - 4 == (size_t{data[2]} << 8 | data[3]),
                  "an interleaved frame is its length");
            const rtp::RtcpNews news = rtp::ReadRtcp(data + 4, item.size - 4, 0x12345678);
            Check(!news.bye || item.size >= 12, "a BYE names a source");
            // The relay strips the BYEs FFmpeg may not see, in place: what is left fits.
            std::vector<uint8_t> packet(data + 4, data + item.size);
            rtp::TrackWatch watch(1 << 20);
            watch.Named(0x12345678);
            bool bye = false;
            const size_t kept = watch.Rtcp(packet.data(), packet.size(), true, &bye);
            Check(kept <= packet.size(), "a stripped RTCP packet is no longer than it was");
            Check(!bye || news.bye, "the relay passes a BYE only of its own source");
        } else {
            Check(item.headSize > 0 && item.headSize <= item.size &&
                      item.headSize <= limits.longestHead &&
                      item.size - item.headSize <= limits.longestBody,
                  "a message's head and body lie within the limits");
            Answer(std::string_view(reinterpret_cast<const char*>(data), item.headSize));
        }
        data += item.size;
        size -= item.size;
    }
}

void Packets(NalCodec codec, bool reorder, const uint8_t* data, size_t size) {
    rtp::NalDepacketizer depacketizer(codec);
    rtp::ReorderBuffer buffer(std::chrono::milliseconds(5));
    rtp::ReorderBuffer::Clock::time_point now{};
    size_t fed = 0;  // payload bytes since the last unit
    size_t packets = 0;
    while (size >= 2) {
        const size_t length = std::min<size_t>(size_t{data[0]} << 8 | data[1], size - 2);
        const uint8_t* packet = data + 2;
        data += 2 + length;
        size -= 2 + length;
        rtp::RtpPacket parsed;
        if (!rtp::ParseRtp(packet, length, &parsed)) {
            continue;
        }
        Check(parsed.payload >= packet && parsed.payload + parsed.payloadSize <= packet + length,
              "the payload lies inside its packet");
        const auto push = [&](const rtp::RtpPacket& one) {
            fed += one.payloadSize;
            ++packets;
            if (depacketizer.Push(one) == rtp::NalDepacketizer::Result::Complete) {
                Check(depacketizer.Size() >= 5, "a unit holds a start code and a NAL unit");
                const uint8_t* unit = depacketizer.Data();
                Check(unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1,
                      "a unit starts with a four-byte start code");
                // Each payload byte lands once at most, with a start code and a header per NAL
                // unit, and no NAL unit is shorter than its header.
                Check(depacketizer.Size() <= 6 * (fed + packets), "a unit holds only what came");
                Check(depacketizer.Size() <= rtp::NalDepacketizer::kLongestUnit + 65536,
                      "a unit is no longer than the cap");
                fed = one.payloadSize;
                packets = 1;
            }
        };
        if (!reorder) {
            push(parsed);
            continue;
        }
        // Each packet a millisecond after the one before: the wait for a missing one runs out
        // now and then.
        now += std::chrono::milliseconds(1);
        if (buffer.Arrive(parsed, now) == rtp::ReorderBuffer::Arrival::Take) {
            push(parsed);
        }
        rtp::RtpPacket held;
        while (buffer.Due(now, &held)) {
            push(held);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool reorder = (data[0] & 4) != 0;  // the packets go through UDP's reordering
    switch (data[0] % 4) {
        case 0:
            Describe(text);
            break;
        case 1:
            Connection(data + 1, size - 1);
            break;
        case 2:
            Packets(NalCodec::H264, reorder, data + 1, size - 1);
            break;
        default:
            Packets(NalCodec::H265, reorder, data + 1, size - 1);
            break;
    }
    return 0;
}
