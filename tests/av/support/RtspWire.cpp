// RtspWire.cpp - cutting and reading RTSP's text and frames.
#include "RtspWire.h"

#include <strings.h>

#include <cstdlib>

namespace sluice::avtest {
namespace {

std::string Trim(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    // Text of blanks only has no first character to cut from, and substr(npos) would throw.
    if (from == std::string::npos) {
        return {};
    }
    return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
}

// Where the value of header `name` starts and ends in `head`; false when missing.
bool FindHeader(const std::string& head, const std::string& name, size_t* from, size_t* to) {
    // The search begins at the first line break, so the request or status line is never taken for
    // a header, even with a colon in its URL.
    size_t line = head.find("\r\n");
    // A line break that ends the head has nothing after it, which stops the loop.
    while (line != std::string::npos && line + 2 < head.size()) {
        const size_t start = line + 2;
        const size_t end = head.find("\r\n", start);
        const size_t colon = head.find(':', start);
        // The colon found may belong to a later line, hence the check against `end`. The lengths
        // must be equal as well, so a longer header name that merely starts with `name` does not
        // match.
        if (colon != std::string::npos && (end == std::string::npos || colon < end) &&
            colon - start == name.size() &&
            strncasecmp(head.c_str() + start, name.c_str(), name.size()) == 0) {
            *from = colon + 1;
            *to = end == std::string::npos ? head.size() : end;
            return true;
        }
        line = end;
    }
    return false;
}

}  // namespace

// Takes nothing out of the buffer: the caller erases `size` bytes once it has used the piece. On
// kIncomplete it reads more and asks again with the same bytes still in front.
WirePiece NextPiece(const std::string& buffer) {
    WirePiece piece;
    if (buffer.empty()) {
        return piece;
    }
    if (buffer[0] == '$') {
        if (buffer.size() < 4) {
            return piece;
        }
        // The length is big-endian and leaves out the 4 bytes before the data: length bytes 01 02
        // give 4 + 258 = 262. The casts to uint8_t come first because a plain char may be signed,
        // and a byte from 0x80 up would widen to a negative number.
        const size_t size = 4 + (static_cast<size_t>(static_cast<uint8_t>(buffer[2])) << 8 |
                                 static_cast<uint8_t>(buffer[3]));
        if (buffer.size() < size) {
            return piece;
        }
        piece.kind = WirePiece::Kind::kFrame;
        piece.channel = static_cast<uint8_t>(buffer[1]);
        piece.size = size;
        return piece;
    }
    const size_t blank = buffer.find("\r\n\r\n");
    if (blank == std::string::npos) {
        return piece;
    }
    const size_t head = blank + 4;
    const std::string length = HeaderValue(buffer.substr(0, head), "Content-Length");
    // Without a Content-Length the message ends at its blank line. With a head of 100 bytes and a
    // length of 20, the piece is incomplete until 120 bytes are there.
    const size_t body = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
    if (buffer.size() < head + body) {
        return piece;
    }
    piece.kind = WirePiece::Kind::kMessage;
    piece.headSize = head;
    piece.size = head + body;
    return piece;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t from = 0;
    size_t to = 0;
    if (!FindHeader(head, name, &from, &to)) {
        return {};
    }
    return Trim(head.substr(from, to - from));
}

std::string WithHeader(const std::string& head, const std::string& name, const std::string& value) {
    size_t from = 0;
    size_t to = 0;
    if (!FindHeader(head, name, &from, &to)) {
        return head;
    }
    // `from` is just past the colon and `to` is before the line break, so the space is put back
    // and the line end is kept: "CSeq: 5" becomes "CSeq: 6".
    return head.substr(0, from) + " " + value + head.substr(to);
}

std::string FirstWord(const std::string& head) {
    return head.substr(0, head.find_first_of(" \r\n"));
}

int StatusOf(const std::string& head) {
    // Requests end here with 0, since they start with their method.
    if (head.rfind("RTSP/", 0) != 0) {
        return 0;
    }
    const size_t space = head.find(' ');
    // atoi stops at the space after the number, so "RTSP/1.0 404 Not Found" gives 404.
    return space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
}

std::string ParameterOf(const std::string& header, const std::string& name, bool* present) {
    if (present != nullptr) {
        *present = false;
    }
    size_t at = 0;
    // `at` may equal the size, which reads an empty last item; after the last item it is size + 1
    // and the loop ends.
    while (at <= header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        const std::string item = Trim(header.substr(at, end - at));
        const size_t equals = item.find('=');
        // With no '=' in the item, `equals` is npos and the whole item is the key, so a bare
        // "unicast" is found, with an empty value.
        const std::string key = item.substr(0, equals);
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            if (present != nullptr) {
                *present = true;
            }
            return equals == std::string::npos ? std::string() : item.substr(equals + 1);
        }
        at = end + 1;
    }
    return {};
}

std::string WithParameter(const std::string& header, const std::string& name,
                          const std::string& value) {
    size_t at = 0;
    while (at <= header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        const std::string item = Trim(header.substr(at, end - at));
        if (strcasecmp(item.substr(0, item.find('=')).c_str(), name.c_str()) == 0) {
            // The whole item is replaced, a bare name included, and its neighbours keep their
            // bytes: setting b to 2 in "a;b=1;c" gives "a;b=2;c".
            return header.substr(0, at) + name + "=" + value + header.substr(end);
        }
        at = end + 1;
    }
    return header + ";" + name + "=" + value;
}

// The outputs are written only when the whole pair holds; on false they keep what they had.
bool PortPair(const std::string& text, int* first, int* second) {
    char* end = nullptr;
    const long a = std::strtol(text.c_str(), &end, 10);
    // `end` still at the start means that no digits were read. Port 0 is refused too.
    if (end == text.c_str() || a <= 0 || a > 65535) {
        return false;
    }
    long b = a + 1;
    // "5000-5003" gives 5000 and 5003, while "5000" alone keeps the 5001 set above.
    if (*end == '-') {
        const char* from = end + 1;
        b = std::strtol(from, &end, 10);
        if (end == from || b <= 0 || b > 65535) {
            return false;
        }
    }
    *first = static_cast<int>(a);
    *second = static_cast<int>(b);
    return true;
}

}  // namespace sluice::avtest
