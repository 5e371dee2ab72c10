/*
 * SluiceUrl.h - a URL as it may be shown: in a log, a message or a report. C++17, header-only.
 *
 * Camera URLs often carry a login, as in rtsp://admin:secret@192.0.2.10/stream1. Whatever
 * writes a URL where others can read it writes RedactedUrl(url) instead: the password becomes
 * "***", and the rest (scheme, user, host, path) stays as it was, so the stream can still be
 * told apart:
 *     rtsp://admin:secret@192.0.2.10/stream1  ->  rtsp://admin:***@192.0.2.10/stream1
 * What stands between the scheme's colon (and any number of '/' after it) and the last '@'
 * before the path's first '/' is a login, and what follows its first ':' is the password,
 * whatever characters it holds: '#', '?', '@', ':' or %-escapes. A raw '/' in a password ends
 * the host part early (rtsp://admin:pa/ss@host/x); a host part that holds a ':' but no '@' is
 * taken as the start of such a login when an '@' comes later, which ends at the URL's last '@'.
 * That hides more than it must where a path after a port holds an '@' (rtsp://cam:554/p@th),
 * and in a query that comes before any path (https://host?k=a:b@c): some text is lost, never a
 * password. A URL without a password (testsrc:demo, file:/tmp/a.mp4, rtsp://admin@cam/1)
 * comes back unchanged.
 */
#ifndef SLUICE_SLUICEURL_H
#define SLUICE_SLUICEURL_H

#include <string>
#include <string_view>

namespace sluice {

inline std::string RedactedUrl(std::string_view url) {
    constexpr size_t npos = std::string_view::npos;
    const size_t colon = url.find(':');
    if (colon == npos) {
        return std::string(url);
    }
    // FFmpeg reads a login after none, one or two '/'; after more, a reader still sees one.
    const size_t start = url.find_first_not_of('/', colon + 1);
    if (start == npos) {
        return std::string(url);
    }
    // '?' and '#' do not end the host part here: a password may hold them raw.
    const size_t hostEnd = url.find('/', start);
    const std::string_view host = url.substr(start, hostEnd == npos ? npos : hostEnd - start);
    size_t loginEnd = host.rfind('@');  // a password may hold a raw '@'
    if (loginEnd != npos) {
        loginEnd += start;
    } else {
        // "user:pa/ss@host": the user and the start of the password before the first '/'. An
        // IPv6 host's colons are inside its brackets.
        const size_t userColon = host.find(':');
        if (userColon == npos || host.substr(0, userColon).find('[') != npos || hostEnd == npos) {
            return std::string(url);
        }
        // Nothing tells where such a password ends: up to the last '@' of all hides it whole.
        loginEnd = url.rfind('@');
        if (loginEnd == npos || loginEnd < hostEnd) {
            return std::string(url);
        }
    }
    const size_t passwordColon = url.substr(start, loginEnd - start).find(':');
    if (passwordColon == npos) {
        return std::string(url);  // a user alone
    }
    std::string shown(url.substr(0, start + passwordColon + 1));
    shown += "***";
    shown += url.substr(loginEnd);
    return shown;
}

}  // namespace sluice

#endif /* SLUICE_SLUICEURL_H */
