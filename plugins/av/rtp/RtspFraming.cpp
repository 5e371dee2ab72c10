// RtspFraming.cpp - '$' frames, heads up to their blank line, bodies by Content-Length.
#include "RtspFraming.h"

#include <algorithm>
#include <string_view>

#include "Text.h"

namespace sluice::av::rtp {
namespace {

// Finds where the next item in a receive buffer ends, and keeps no state between calls. NextFramed
// tells a binary frame from a text message by the first byte; for text, HeadEnd finds the blank
// line and ContentLength gives the body's size. While an item is incomplete the answer is Partial,
// and the caller asks again from the same start once more bytes are in.
constexpr size_t kInterleavedHeader = 4;

// Where the head ends (past its blank line), or npos. Some servers end lines with a bare "\n".
size_t HeadEnd(std::string_view text) {
    // npos is the largest size_t, so min picks the terminator that was found, or the earlier of
    // two. "RTSP/1.0 200 OK\r\n\r\n" has its blank line at 15 and ends at 19.
    const size_t crlf = text.find("\r\n\r\n");
    const size_t lf = text.find("\n\n");
    return std::min(crlf == std::string_view::npos ? crlf : crlf + 4,
                    lf == std::string_view::npos ? lf : lf + 2);
}

// The head's Content-Length: 0 without one, SIZE_MAX for one that is no number or too large.
size_t ContentLength(std::string_view head) {
    size_t at = 0;
    while (at < head.size()) {
        const size_t end = std::min(head.find('\n', at), head.size());
        const std::string_view line = head.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !SameText(Trim(line.substr(0, colon)), "content-length")) {
            continue;
        }
        const std::string_view digits = Trim(line.substr(colon + 1));
        // Twelve digits fit a 64-bit size_t, so the sum below does not wrap there. SIZE_MAX
        // exceeds the body limit and comes out as BodyTooLong.
        if (digits.empty() || digits.size() > 12) {
            return SIZE_MAX;
        }
        size_t value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return SIZE_MAX;
            }
            value = value * 10 + static_cast<size_t>(c - '0');
        }
        return value;
    }
    return 0;
}

}  // namespace

Framed NextFramed(const uint8_t* data, size_t size, const FramingLimits& limits) {
    Framed framed;
    if (size == 0) {
        return framed;
    }
    if (data[0] == '$') {
        if (size < kInterleavedHeader) {
            return framed;
        }
        // The length is big-endian and leaves out the 4 header bytes: 0x05 0xDC is 1500, so the
        // item takes 1504.
        const size_t length = size_t{data[2]} << 8 | data[3];
        if (size < kInterleavedHeader + length) {
            return framed;
        }
        framed.kind = Framed::Kind::Interleaved;
        framed.channel = data[1];
        framed.size = kInterleavedHeader + length;
        return framed;
    }
    const std::string_view text(reinterpret_cast<const char*>(data),
                                std::min(size, limits.longestHead + 4));
    const size_t head = HeadEnd(text);
    if (head == std::string_view::npos) {
        // The search saw more than the limit without a blank line, so a head ending later would be
        // too long as well. At exactly the limit the answer is still Partial.
        if (size > limits.longestHead) {
            framed.kind = Framed::Kind::HeadTooLong;
        }
        return framed;
    }
    if (head > limits.longestHead) {
        framed.kind = Framed::Kind::HeadTooLong;
        return framed;
    }
    const size_t body = ContentLength(text.substr(0, head));
    if (body > limits.longestBody) {
        framed.kind = Framed::Kind::BodyTooLong;
        return framed;
    }
    // Both parts are within their limits by now, so the sum cannot overflow. A head of 100 bytes
    // with Content-Length 50 stays Partial until 150 bytes are in.
    if (size < head + body) {
        return framed;
    }
    framed.kind = Framed::Kind::Message;
    framed.headSize = head;
    framed.size = head + body;
    return framed;
}

}  // namespace sluice::av::rtp
