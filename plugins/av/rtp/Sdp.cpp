// Sdp.cpp - m=, a=rtpmap, a=fmtp, a=control and a=range.
#include "Sdp.h"

#include <algorithm>
#include <cstdlib>

#include "Text.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace sluice::av::rtp {
namespace {

// The next space-separated word of `*text`, which loses it.
std::string_view Word(std::string_view* text) {
    *text = Trim(*text);
    // At the end of the text the word is empty, and it is for the caller to refuse that.
    const size_t end = std::min(text->find(' '), text->size());
    const std::string_view word = text->substr(0, end);
    text->remove_prefix(end);
    return word;
}

// The whole word must be a number within low and high; `*value` is left alone otherwise. The copy
// is there because strtol needs a terminated string, which a view does not promise.
bool ToInt(std::string_view text, long low, long high, long* value) {
    const std::string digits(text);
    char* end = nullptr;
    const long parsed = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// Takes its words in order from its own copy of the view: "video 0 RTP/AVP 96 97" gives "video",
// "RTP/AVP" and 96, and 97 is not read. A line that ends early leaves an empty type, which ToInt
// refuses.
bool ParseMediaLine(std::string_view text, SdpMedia* media) {
    media->kind = std::string(Word(&text));
    Word(&text);  // the port: the transport says where the media goes
    media->protocol = std::string(Word(&text));
    long type = 0;
    if (media->kind.empty() || !ToInt(Word(&text), 0, 127, &type)) {
        return false;
    }
    media->payloadType = static_cast<int>(type);
    return true;
}

// "96 H264/90000" for the section's own payload type.
void ParseRtpmap(std::string_view text, SdpMedia* media) {
    long type = 0;
    // The m= line must have set payloadType first. Lines for the section's other types are
    // skipped, so they cannot replace this one's codec.
    if (!ToInt(Word(&text), 0, 127, &type) || type != media->payloadType) {
        return;
    }
    const std::string_view map = Trim(text);
    const size_t slash = map.find('/');
    media->encoding = Upper(map.substr(0, slash));
    long rate = 0;
    if (slash != std::string_view::npos) {
        std::string_view rest = map.substr(slash + 1);
        // "MPEG4-GENERIC/48000/2" leaves "48000/2" here, and then "48000". A rate that does not
        // parse leaves clockRate at 0.
        rest = rest.substr(0, rest.find('/'));  // audio adds its channels
        if (ToInt(rest, 1, 0x7fffffff, &rate)) {
            media->clockRate = static_cast<uint32_t>(rate);
        }
    }
}

// "96 packetization-mode=1;sprop-parameter-sets=Z0IA...,aM4..."
void ParseFmtp(std::string_view text, SdpMedia* media) {
    long type = 0;
    if (!ToInt(Word(&text), 0, 127, &type) || type != media->payloadType) {
        return;
    }
    while (!text.empty()) {
        const size_t end = std::min(text.find(';'), text.size());
        const std::string_view item = Trim(text.substr(0, end));
        // The last item has no ';', so end + 1 would go past the text, which remove_prefix does
        // not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Only the first '=' divides the item, so base64 padding at the end of a value is kept.
        const size_t equals = item.find('=');
        if (equals != std::string_view::npos && equals > 0) {
            // Lower-case keys let FormatValue find them by exact match; a repeated key keeps its
            // last value.
            media->format[Lower(Trim(item.substr(0, equals)))] =
                std::string(Trim(item.substr(equals + 1)));
        }
    }
}

// "npt=0-12.5" has an end; "npt=0-", "npt=now-" and clock ranges without an end do not.
bool RangeHasEnd(std::string_view text) {
    const size_t equals = text.find('=');
    // The search starts at the '=', so a dash in the unit's name does not count. In "npt=0-12.5"
    // the dash is at 5 and "12.5" follows.
    const size_t dash = text.find('-', equals == std::string_view::npos ? 0 : equals);
    return dash != std::string_view::npos && !Trim(text.substr(dash + 1)).empty();
}

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Comma-separated base64 parameter sets, each appended to `out` behind a start code.
void AppendParameterSets(const std::string& list, std::vector<uint8_t>* out) {
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        // After the last set this is one past the size, which ends the loop.
        at = end + 1;
        if (item.empty()) {
            continue;
        }
        // Base64 turns four characters into at most three bytes, so the item's own length is
        // always room enough.
        std::vector<uint8_t> bytes(item.size());
        const int size =
            av_base64_decode(bytes.data(), item.c_str(), static_cast<int>(bytes.size()));
        // A negative size is a decoding error; only this set is dropped, and those around it still
        // count.
        if (size <= 0) {
            continue;
        }
        out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
        out->insert(out->end(), bytes.begin(), bytes.begin() + size);
    }
}

}  // namespace

// The key is compared exactly, so it has to be given in lower case.
std::string FormatValue(const SdpMedia& media, const char* key) {
    const auto found = media.format.find(key);
    return found != media.format.end() ? found->second : std::string();
}

std::vector<uint8_t> ParameterSets(const SdpMedia& media) {
    std::vector<uint8_t> sets;
    // An exact comparison is enough because ParseRtpmap stores the name in upper case. Any other
    // codec, or a section without an rtpmap, gives an empty result.
    if (media.encoding == "H264") {
        AppendParameterSets(FormatValue(media, "sprop-parameter-sets"), &sets);
    } else if (media.encoding == "H265") {
        // The order matters to a decoder: an SPS refers to a VPS, and a PPS to an SPS.
        for (const char* key : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
            AppendParameterSets(FormatValue(media, key), &sets);
        }
    }
    return sets;
}

bool ParseSdp(std::string_view text, SdpDescription* description) {
    *description = SdpDescription{};
    // Null until the first m= line. Attributes before it belong to the session, later ones to the
    // section last opened.
    SdpMedia* media = nullptr;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        // Trim also takes the '\r' of a CRLF line end.
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() < 2 || line[1] != '=') {
            continue;
        }
        const std::string_view value = line.substr(2);
        if (line[0] == 'm') {
            description->media.emplace_back();
            // Taken anew for each section, since emplace_back may move the vector's elements and
            // leave the old pointer dangling.
            media = &description->media.back();
            if (!ParseMediaLine(value, media)) {
                // The description keeps what was read so far, so a caller must go by the result.
                return false;
            }
            continue;
        }
        if (line[0] != 'a') {
            continue;
        }
        const size_t colon = value.find(':');
        // A flag such as "a=recvonly" has no colon: the whole value is its name and the rest is
        // empty.
        const std::string name = Lower(value.substr(0, colon));
        const std::string_view rest =
            colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
        if (name == "control") {
            (media != nullptr ? media->control : description->control) = std::string(Trim(rest));
        } else if (name == "range") {  // the session's, or a section's
            // One range with an end is enough; a later open one does not clear it.
            description->hasEnd = description->hasEnd || RangeHasEnd(rest);
        } else if (name == "rtpmap" && media != nullptr) {
            ParseRtpmap(rest, media);
        } else if (name == "fmtp" && media != nullptr) {
            ParseFmtp(rest, media);
        }
    }
    return !description->media.empty();
}

}  // namespace sluice::av::rtp
