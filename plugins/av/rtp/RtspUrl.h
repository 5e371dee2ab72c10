// RtspUrl.h - an rtsp:// URL in the parts the plugin's own RTSP client needs: where to connect,
// the login, and the URL its requests name, which never carries the login (that goes in the
// Authorization header, so the password is never on a request line).
#ifndef SLUICE_AV_RTP_RTSPURL_H
#define SLUICE_AV_RTP_RTSPURL_H

#include <string>

namespace sluice::av::rtp {

struct RtspTarget {
    std::string host;
    int port = 554;
    std::string user;
    std::string password;
    std::string requestUrl;
};

// False for anything but rtsp://[user[:password]@]host[:port][/path], or for bytes that have no
// place in a request line or header. A '?' or '#' before the path is refused too: whether it
// starts a query or belongs to a password is FFmpeg's to read.
bool SplitRtspUrl(const std::string& url, RtspTarget* target);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPURL_H
