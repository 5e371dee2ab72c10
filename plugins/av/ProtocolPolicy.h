// ProtocolPolicy.h - what each URL scheme the av plugin serves may make FFmpeg do.
#ifndef SLUICE_AV_PROTOCOLPOLICY_H
#define SLUICE_AV_PROTOCOLPOLICY_H

#include <optional>
#include <string>
#include <string_view>

#include "Options.h"

namespace sluice::av {

struct ProtocolPolicy {
    // FFmpeg's protocol whitelist for the stream: exactly the protocols this scheme is built
    // on, so that a playlist, a redirect or an SDP cannot make the stream open anything else.
    std::string whitelist;
    // A network source: reconnected when it drops, if it is live (see SourceReader). A file
    // ends or loops.
    bool network = true;
    // Read at the plugin's own pace (a file, an http download): where such a source is
    // on-demand, rate, loop and ForceIFrame apply. Other sources come as the server sends.
    bool pulled = false;
    bool rtsp = false;  // takes the RTSP transport
    bool flv = false;   // carries FLV, which announces no streams: they show up as they come
    // The connection runs over TLS, and whether FFmpeg can check the server's certificate on
    // it. It cannot on rtsps: the RTSP demuxer opens its TLS connection without the stream's
    // options, so tls_verify never reaches it.
    bool tls = false;
    bool tlsCheckable = false;
};

// The schemes served, in the order of the shipped config.
inline constexpr std::string_view kServedSchemes[] = {"rtsp",  "rtsps", "rtmp", "http",
                                                      "https", "file",  "udp"};

// The policy for `url`'s scheme (compared without case), or nothing if the plugin does not
// serve it. With RTSP over HTTP tunnelling the whitelist also lets in "http".
std::optional<ProtocolPolicy> PolicyForUrl(std::string_view url, Transport transport);

// Why a URL of a scheme the plugin does not serve is refused, naming the scheme alone (the rest
// of a URL may hold a password) and the schemes it does serve.
std::string UnservedSchemeText(std::string_view url);

}  // namespace sluice::av

#endif  // SLUICE_AV_PROTOCOLPOLICY_H
