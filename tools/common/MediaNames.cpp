// MediaNames.cpp - names of results, codecs, media kinds and transport methods.
#include "MediaNames.h"

#include "sluice/SluiceMedia.h"

namespace sluice::tools {

namespace {

// Whether `text` is `code`'s four characters without the trailing blanks: the name that
// CodecName prints for a code is the one SLUICE_CODEC_MAP gives it.
constexpr bool SpellsCode(uint32_t code, std::string_view text) {
    size_t length = 4;
    while (length > 0 && ((code >> (8 * (length - 1))) & 0xFF) == ' ') {
        --length;
    }
    if (text.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<uint32_t>(static_cast<unsigned char>(text[i])) !=
            ((code >> (8 * i)) & 0xFF)) {
            return false;
        }
    }
    return true;
}

#define SLUICE_CODEC_SPELLED_(NAME, text, description)   \
    static_assert(SpellsCode(SLUICE_CODEC_##NAME, text), \
                  "SLUICE_CODEC_MAP: " #NAME "'s name is not its code");
SLUICE_CODEC_MAP(SLUICE_CODEC_SPELLED_)
#undef SLUICE_CODEC_SPELLED_

}  // namespace

std::string ErrorName(intptr_t code) {
    switch (code) {
        case SLUICE_OK:
            return "ok";
        case SLUICE_E_NOT_SUPPORTED:
            return "not supported";
        case SLUICE_E_INVALID_ARGUMENT:
            return "invalid argument";
        case SLUICE_E_NOT_FOUND:
            return "not found";
        case SLUICE_E_IO:
            return "I/O error";
        case SLUICE_E_TIMEOUT:
            return "timed out";
        case SLUICE_E_BUSY:
            return "busy";
        case SLUICE_E_STATE:
            return "wrong state";
        case SLUICE_E_NO_MEMORY:
            return "out of memory";
        case SLUICE_E_INTERNAL:
            return "internal error";
        default:
            return "error " + std::to_string(code);
    }
}

std::string CodecName(uint32_t codec) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((codec >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '.';
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string KindName(uint32_t kind) {
    switch (kind) {
        case SLUICE_MEDIA_VIDEO:
            return "video";
        case SLUICE_MEDIA_AUDIO:
            return "audio";
        case SLUICE_MEDIA_DATA:
            return "data";
        default:
            return "kind " + std::to_string(kind);
    }
}

std::string TrackName(uint32_t kind, uint32_t codec, uint32_t stream) {
    return CodecName(codec) + " " + KindName(kind) +
           (stream > 1 ? " " + std::to_string(stream) : std::string());
}

bool ParseTransMethod(std::string_view word, int32_t* method) {
    struct Name {
        std::string_view word;
        int32_t method;
    };
    static constexpr Name kNames[] = {{"auto", SLUICE_TRANS_AUTO},
                                      {"udp", SLUICE_TRANS_UDP},
                                      {"tcp", SLUICE_TRANS_TCP},
                                      {"http", SLUICE_TRANS_HTTP}};
    for (const Name& name : kNames) {
        if (name.word == word) {
            *method = name.method;
            return true;
        }
    }
    return false;
}

}  // namespace sluice::tools
