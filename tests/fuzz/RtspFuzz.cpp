// Any bytes as what an RTSP server sends the av plugin's own reader: the first byte picks the
// part (a session description with the URL it came for, an answer's head with its headers, or a
// run of RTP packets, each behind a two-byte length, into the H.264 or H.265 depacketizer, with
// or without UDP's reordering in front).
// Asserted for every input: nothing reads out of bounds (the sanitizers); every unit handed
// out is Annex-B, starting with a four-byte start code, and no larger than the packets' bytes
// with a start code per NAL unit; a parsed payload lies inside its packet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtp/NalDepacketizer.h"
#include "rtp/ReorderBuffer.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtspAuth.h"
#include "rtp/RtspMessage.h"
#include "rtp/RtspSession.h"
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

void Answer(std::string_view text) {
    const size_t head = rtp::ResponseHeadSize(text, 4096);
    rtp::RtspResponse response;
    if (head == 0 || head == SIZE_MAX || !rtp::ParseResponseHead(text.substr(0, head), &response)) {
        return;
    }
    rtp::TransportReply reply;
    if (const std::string* transport = response.Header("Transport")) {
        rtp::ParseTransport(*transport, &reply);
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

void Packets(NalCodec codec, bool reorder, const uint8_t* data, size_t size) {
    rtp::NalDepacketizer depacketizer(codec);
    rtp::ReorderBuffer buffer;
    size_t fed = 0;  // payload bytes since the last unit
    size_t packets = 0;
    while (size >= 2) {
        const size_t length = std::min<size_t>(size_t{data[0]} << 8 | data[1], size - 2);
        const uint8_t* packet = data + 2;
        data += 2 + length;
        size -= 2 + length;
        rtp::RtpPacket parsed;
        Check(!rtp::RtcpSaysBye(packet, length) || length >= 4, "a BYE fits its packet");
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
                fed = one.payloadSize;
                packets = 1;
            }
        };
        if (!reorder) {
            push(parsed);
            continue;
        }
        if (buffer.Arrive(packet, length, parsed.sequence) == rtp::ReorderBuffer::Arrival::Take) {
            push(parsed);
        }
        const uint8_t* due = nullptr;
        size_t dueSize = 0;
        while (buffer.Due(&due, &dueSize)) {
            rtp::RtpPacket held;
            Check(rtp::ParseRtp(due, dueSize, &held), "a held packet is the packet that came");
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
            Answer(text);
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
