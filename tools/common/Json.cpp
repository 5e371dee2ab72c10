// Json.cpp - JSON strings and objects for the tools' --json output.
#include "Json.h"

#include <cmath>
#include <cstdio>

namespace sluice::tools {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte alone sets the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1
    // could only start overlong forms, and leads above 0xF4 would pass U+10FFFF.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // Checked before any following byte is read, so a sequence cut off at the end of the text
    // counts as invalid.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong three- and four-byte forms, surrogates and code points past U+10FFFF.
    if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) > 0x9F) ||
        (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) > 0x8F)) {
        // For example, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000.
        return 0;
    }
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8Length(text, i);
        if (length == 0) {
            out += "\\ufffd";
            // Advancing a single byte lets a valid character right after a bad byte survive. A
            // text ending in the cut-off pair E2 82 gets two replacements.
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            // Copies the whole sequence at once, so multi-byte characters go out unescaped.
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out + "\"";
}

void JsonObject::Key(std::string_view key) {
    // m_text starts as "{", so anything longer already holds a member and needs a comma. Repeated
    // keys are not detected.
    if (m_text.size() > 1) {
        m_text += ',';
    }
    m_text += JsonString(key);
    m_text += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    Key(key);
    m_text += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const char* value) {
    // The explicit string_view picks the other overload; passing the pointer on would call this
    // one again without end.
    return value != nullptr ? Add(key, std::string_view(value)) : AddNull(key);
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value) {
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, uint64_t value) {
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
    Key(key);
    if (!std::isfinite(value)) {
        m_text += "null";  // JSON has no infinity
        return *this;
    }
    char number[32];
    // Three decimals, rounded: 1.23456 is written as 1.235, and 0.0004 as 0.000.
    std::snprintf(number, sizeof number, "%.3f", value);
    m_text += number;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key) {
    Key(key);
    m_text += "null";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    // Not checked or escaped: the caller must pass one complete JSON value, since an empty or
    // broken one spoils the whole object.
    m_text.append(json);
    return *this;
}

}  // namespace sluice::tools
