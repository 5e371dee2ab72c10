/*
 * SluiceUrl.h - a URL as it may be shown: in a log, a message or a report. C++17, header-only.
 *
 * Camera URLs often carry a login, as in rtsp://admin:secret@192.0.2.10/stream1. Whatever
 * writes a URL where others can read it writes RedactedUrl(url) instead: the password becomes
 * "***", and the rest (scheme, user, host, path) stays as it was, so the stream can still be
 * told apart:
 *     rtsp://admin:secret@192.0.2.10/stream1  ->  rtsp://admin:***@192.0.2.10/stream1
 * A URL without "//" after its scheme (testsrc:demo, file:/tmp/a.mp4), or without a password
 * before the host, comes back unchanged.
 */
#ifndef SLUICE_SLUICEURL_H
#define SLUICE_SLUICEURL_H

#include <string>
#include <string_view>

namespace sluice {

inline std::string RedactedUrl(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") {
        return std::string(url);
    }
    const size_t authority = colon + 3;
    const size_t end = url.find_first_of("/?#", authority);
    const std::string_view host = url.substr(authority, end - authority);
    // The last '@' ends the login, as FFmpeg reads it: a password may hold a raw '@'.
    const size_t at = host.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    const size_t passwordColon = host.substr(0, at).find(':');
    if (passwordColon == std::string_view::npos) {
        return std::string(url);
    }
    std::string shown(url.substr(0, authority + passwordColon + 1));
    shown += "***";
    shown += url.substr(authority + at);
    return shown;
}

}  // namespace sluice

#endif /* SLUICE_SLUICEURL_H */
