// RtspUrl.cpp - splitting an rtsp:// URL; %XX escapes in the login undone.
#include "RtspUrl.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "Text.h"

namespace sluice::av::rtp {
namespace {

// %XX escapes undone; false for a broken one.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        // The digit test comes before stoi, which would throw on "zz" and accept a sign as in
        // "+4". The bound refuses an escape cut short: in "a%4" the '%' is at 1, and 1 + 2 reaches
        // the size of 3.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return false;
        }
        *out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        // Decoding runs once only: "%2541" becomes "%41" and stays so.
        i += 2;
    }
    return true;
}

}  // namespace

bool SplitRtspUrl(const std::string& url, RtspTarget* target) {
    constexpr std::string_view kScheme = "rtsp://";
    if (url.size() <= kScheme.size() || !SameText(url.substr(0, kScheme.size()), kScheme) ||
        std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f;
        })) {
        return false;
    }
    const std::string_view rest = std::string_view(url).substr(kScheme.size());
    // Without a slash, find gives npos and the minimum makes the whole rest the authority, with an
    // empty path.
    const size_t slash = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, slash);
    // A query or fragment right after the host, or a '?' or '#' in a login: which of the two
    // it is, is FFmpeg's to read, as it was before this reader.
    if (authority.find_first_of("?#") != std::string_view::npos) {
        return false;
    }
    const std::string_view path = rest.substr(slash);
    *target = RtspTarget{};
    // The last '@' ends the login, so "u:p@ss@cam" gives the password "p@ss" and the host "cam". A
    // '/' in a password has to come as %2F, since the first slash has already ended the authority.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view login = authority.substr(0, at);
        const size_t colon = login.find(':');
        // Control bytes are looked for again after decoding, because "%0D%0A" passes the raw check
        // above. A failure from here on leaves the target partly filled.
        if (!Unescape(login.substr(0, colon), &target->user) ||
            (colon != std::string_view::npos &&
             !Unescape(login.substr(colon + 1), &target->password)) ||
            HasControlBytes(target->user) || HasControlBytes(target->password) ||
            target->user.find('"') != std::string::npos) {
            return false;
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    // An IPv6 address has colons of its own, so the brackets must be read before a colon can mean
    // a port: "[::1]:8554" gives "::1" and "8554".
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        target->host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        target->host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (target->host.empty()) {
        return false;
    }
    // An empty port, as in "cam:", keeps the default of 554.
    if (!port.empty()) {
        // At most five digits keeps stoi within an int; 99999 gets through here and fails the
        // range check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return false;
        }
        target->port = std::stoi(std::string(port));
        if (target->port < 1 || target->port > 65535) {
            return false;
        }
    }
    target->requestUrl =
        "rtsp://" +
        std::string(rest.substr(at == std::string_view::npos ? 0 : at + 1,
                                slash - (at == std::string_view::npos ? 0 : at + 1))) +
        std::string(path);
    return true;
}

}  // namespace sluice::av::rtp
