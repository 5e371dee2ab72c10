/*
 * SluiceUrl.h - a URL as it may be shown: in a log, a message or a report. C++17, header-only.
 *
 * Camera URLs often carry a login, as in rtsp://admin:secret@192.0.2.10/stream1. Whatever
 * writes a URL where others can read it writes RedactedUrl(url) instead: the password becomes
 * "***", and the rest (scheme, user, host, path) stays as it was, so the stream can still be
 * told apart:
 *     rtsp://admin:secret@192.0.2.10/stream1  ->  rtsp://admin:***@192.0.2.10/stream1
 * Every form that FFmpeg reads a login from is covered: it takes none, one or two '/' after the
 * scheme's colon, so rtsp:admin:secret@host/x and rtsp:/admin:secret@host/x log in as well. A
 * URL without a password before its host (testsrc:demo, file:/tmp/a.mp4) comes back unchanged.
 */
#ifndef SLUICE_SLUICEURL_H
#define SLUICE_SLUICEURL_H

#include <string>
#include <string_view>

namespace sluice {

inline std::string RedactedUrl(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return std::string(url);
    }
    // As FFmpeg's URL splitter reads it: up to two slashes, then the host part up to the path,
    // the query or the fragment.
    size_t authority = colon + 1;
    for (int slash = 0; slash < 2 && authority < url.size() && url[authority] == '/'; ++slash) {
        ++authority;
    }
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
