// MediaNames.cpp - names of results, codecs, media kinds and transport methods.
#include "MediaNames.h"

#include <iterator>

#include "sluice/SluiceMedia.h"

namespace sluice::tools {

namespace {

// The error table and the codec checks are built at compile time from the maps in SluiceMedia.h,
// so a map that breaks their rules stops the build. At run time ErrorName and ErrorSentence both
// search the table through ErrorOf, and TrackName joins the results of CodecName and KindName.
// Nothing here keeps changing state, so the functions can be called in any order.
struct ErrorText {
    intptr_t code;
    const char* name;
    const char* sentence;
};

constexpr ErrorText kErrors[] = {
#define SLUICE_ERROR_ROW_(NAME, name, sentence) {SLUICE_E_##NAME, name, sentence},
    SLUICE_ERROR_MAP(SLUICE_ERROR_ROW_)
#undef SLUICE_ERROR_ROW_
};

// The codes run from -1 down without a gap, so that a code added to SluiceMedia.h without its
// line in SLUICE_ERROR_MAP breaks the build here.
constexpr bool ErrorsInOrder() {
    intptr_t expected = -1;
    for (const ErrorText& error : kErrors) {
        // The comparison uses the value before the decrement: the first row is checked against -1,
        // the second against -2.
        if (error.code != expected--) {
            return false;
        }
    }
    return true;
}
static_assert(ErrorsInOrder(), "SLUICE_ERROR_MAP: the codes are not -1, -2, ... in order");
// A row missing at the end leaves no gap for ErrorsInOrder to find, so the row count must also
// equal the negated SLUICE_E_INTERNAL.
static_assert(SLUICE_E_INTERNAL == -static_cast<intptr_t>(std::size(kErrors)),
              "SLUICE_ERROR_MAP lacks a code");

// Null for a code without a row, which includes 0, as the rows start at -1; callers deal with
// SLUICE_OK first.
const ErrorText* ErrorOf(intptr_t code) {
    for (const ErrorText& error : kErrors) {
        if (error.code == code) {
            return &error;
        }
    }
    return nullptr;
}

// Whether `text` is `code`'s four characters without the trailing blanks: the name that
// CodecName prints for a code is the one SLUICE_CODEC_MAP gives it.
constexpr bool SpellsCode(uint32_t code, std::string_view text) {
    size_t length = 4;
    // The first character is in the lowest byte, so trailing blanks are at the top: 0x20434141
    // loses its 0x20 and leaves length 3, "AAC".
    while (length > 0 && ((code >> (8 * (length - 1))) & 0xFF) == ' ') {
        --length;
    }
    if (text.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // Without the cast to unsigned char, a character above 0x7F would sign-extend where char
        // is signed and never equal the masked byte.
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
    if (code == SLUICE_OK) {
        return "ok";
    }
    const ErrorText* error = ErrorOf(code);
    return error != nullptr ? error->name : "error " + std::to_string(code);
}

std::string ErrorSentence(intptr_t code) {
    if (code == SLUICE_OK) {
        return "No error.";
    }
    const ErrorText* error = ErrorOf(code);
    return error != nullptr
               ? error->sentence
               : "Error " + std::to_string(code) + ", a code SluiceMedia.h does not define.";
}

std::string CodecName(uint32_t codec) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((codec >> (8 * i)) & 0xFF);
        // Bytes from 0x80 up fail one of the two bounds whether char is signed or not.
        text += c >= 0x20 && c < 0x7F ? c : '.';
    }
    // Zero bytes are dots by now and stay, so code 0 gives "....", while four blanks give an empty
    // string.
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
    // Streams 0 and 1 both leave the number out.
    return CodecName(codec) + " " + KindName(kind) +
           (stream > 1 ? " " + std::to_string(stream) : std::string());
}

// The match is exact, case included; on false, *method keeps its old value.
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
