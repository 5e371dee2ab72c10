// Sdp.h - what the plugin's own RTSP reader takes from a DESCRIBE's session description: each
// media section's kind, payload type, codec, clock, control URL and format parameters, and the
// session's range (an on-demand source has an end).
#ifndef SLUICE_AV_RTP_SDP_H
#define SLUICE_AV_RTP_SDP_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sluice::av::rtp {

struct SdpMedia {
    std::string kind;      // "video", "audio", ...
    std::string protocol;  // "RTP/AVP", "RTP/SAVP", ...
    int payloadType = -1;  // the first the section offers
    std::string encoding;  // its rtpmap name, upper case ("H264", "H265", "MPEG4-GENERIC")
    uint32_t clockRate = 0;
    std::string control;
    std::map<std::string, std::string> format;  // a=fmtp's parameters, keys in lower case
};

struct SdpDescription {
    std::string control;  // the session's own a=control, if any
    bool hasEnd = false;  // a=range with an end: the media is on demand
    std::vector<SdpMedia> media;
};

// Reads the lines the reader needs and steps over the rest. False when there is no media
// section at all, or a media line does not parse.
bool ParseSdp(std::string_view text, SdpDescription* description);

// The parameter sets an H.264 or H.265 section carries in its format parameters
// (sprop-parameter-sets; sprop-vps, sprop-sps and sprop-pps), as Annex B with four-byte start
// codes, for AnnexBWriter::SetExtradata. Sets that do not decode are left out.
std::vector<uint8_t> ParameterSets(const SdpMedia& media);

// A format parameter of the section, or "".
std::string FormatValue(const SdpMedia& media, const char* key);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_SDP_H
