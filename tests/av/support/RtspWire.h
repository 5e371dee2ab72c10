// RtspWire.h - an RTSP connection's bytes cut into what they carry, as the av tests' servers,
// proxy and hand-made client read them: messages (a head up to the blank line, then a body of
// Content-Length bytes) and interleaved frames ('$', channel, 16-bit length, data); and the
// header lines of a message's head.
#ifndef SLUICE_TESTS_AV_RTSPWIRE_H
#define SLUICE_TESTS_AV_RTSPWIRE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sluice::avtest {

struct WirePiece {
    enum class Kind { kIncomplete, kMessage, kFrame };
    Kind kind = Kind::kIncomplete;
    size_t size = 0;      // bytes of the buffer it takes
    size_t headSize = 0;  // kMessage: the head, its blank line included
    uint8_t channel = 0;  // kFrame
};

// The piece at the start of `buffer`. Whatever does not start with '$' is taken for a message,
// junk included: it runs to the next blank line.
WirePiece NextPiece(const std::string& buffer);

// The value of header `name` (case-blind) in a message head, without the spaces around it, or
// "" when missing.
std::string HeaderValue(const std::string& head, const std::string& name);
// The head with header `name`'s value replaced (the first such line); unchanged when missing.
std::string WithHeader(const std::string& head, const std::string& name, const std::string& value);
// The first word of a head: a request's method, or "RTSP/1.0" in an answer.
std::string FirstWord(const std::string& head);
// An answer's status code, or 0.
int StatusOf(const std::string& head);

// `value` of "name=value" in a header such as Transport or Session (parameters split by ';'),
// or "" when missing; `*present` tells a bare name ("unicast") from a missing one.
std::string ParameterOf(const std::string& header, const std::string& name,
                        bool* present = nullptr);
// The header with parameter `name` set to `value`; the parameter is added at the end when missing.
std::string WithParameter(const std::string& header, const std::string& name,
                          const std::string& value);
// "a-b" (or "a" alone, b then a+1) as two ports; false when it is no such pair.
bool PortPair(const std::string& text, int* first, int* second);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_RTSPWIRE_H
