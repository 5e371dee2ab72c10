// ProtocolPolicy.cpp - the scheme table.
#include "ProtocolPolicy.h"

#include <cctype>
#include <iterator>

namespace sluice::av {
namespace {

// The five flags stand in the same order as ProtocolPolicy's members, because PolicyForUrl copies
// them over by position. All are bool, so a swapped pair would still compile and give a scheme the
// wrong behaviour.
struct Row {
    std::string_view scheme;
    const char* whitelist;
    bool network;
    bool pulled;
    bool rtsp;
    bool flv;
    bool tls;
    bool tlsCheckable;
};

// "rtp" and "udp" carry RTSP's media over UDP, "tcp" its control connection; "tls" sits under
// every secure scheme.
constexpr Row kRows[] = {
    {"rtsp", "rtsp,rtp,udp,tcp", true, false, true, false, false, false},
    {"rtsps", "rtsps,rtsp,rtp,udp,tcp,tls", true, false, true, false, true, false},
    {"rtmp", "rtmp,tcp", true, false, false, true, false, false},
    {"http", "http,tcp", true, true, false, false, false, false},
    {"https", "https,tls,tcp", true, true, false, false, true, true},
    {"file", "file", false, true, false, false, false, false},
    {"udp", "udp", true, false, false, false, false, false},
};

// Folds only `a` to lower case, so `b` must be lower case already, as every scheme in kRows is:
// "RTSP" matches "rtsp".
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values, which a plain char above 0x7F can be,
        // hence the cast.
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The whole text before the first colon must match, so "rtsps" never falls into the "rtsp" row. A
// URL without a colon gets no policy.
std::optional<ProtocolPolicy> PolicyForUrl(std::string_view url, Transport transport) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view scheme = url.substr(0, colon);
    for (const Row& row : kRows) {
        if (!SameLetters(scheme, row.scheme)) {
            continue;
        }
        ProtocolPolicy policy{row.whitelist, row.network, row.pulled,      row.rtsp,
                              row.flv,       row.tls,     row.tlsCheckable};
        // Taken by the rtsp and rtsps rows alone; plain rtsp becomes "rtsp,rtp,udp,tcp,http".
        if (row.rtsp && transport == Transport::Http) {
            policy.whitelist += ",http";
        }
        return policy;
    }
    return std::nullopt;
}

std::string UnservedSchemeText(std::string_view url) {
    const size_t colon = url.find(':');
    std::string text = colon == std::string_view::npos ? std::string("the URL has no scheme")
                                                       : "'" + std::string(url.substr(0, colon)) +
                                                             "' is no scheme of the av plugin";
    text += "; it serves ";
    // This list is separate from kRows, which decides what is served, so a new scheme has to go
    // into both.
    for (const std::string_view scheme : kServedSchemes) {
        text += std::string(scheme) +
                (scheme == kServedSchemes[std::size(kServedSchemes) - 1] ? "" : ", ");
    }
    return text + " (the config lists it under a name it does not serve)";
}

}  // namespace sluice::av
