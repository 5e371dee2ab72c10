// RtspAuth.cpp - Basic and Digest.
#include "RtspAuth.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "Text.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

namespace sluice::av::rtp {
namespace {

// `text` begins with the scheme name `word`, alone or before a space.
bool StartsWithWord(std::string_view text, std::string_view word) {
    // The size test comes first so that text[word.size()] is in range; the space test keeps a
    // longer scheme name that merely begins with the word from matching.
    return text.size() >= word.size() && SameText(text.substr(0, word.size()), word) &&
           (text.size() == word.size() || text[word.size()] == ' ');
}

// The value of `name` in a list of name=value and name="value" items.
std::string Parameter(std::string_view text, std::string_view name) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',')) {
            ++at;
        }
        const size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) {
            return {};
        }
        // The key is lowered here, so callers must pass `name` in lower case.
        const std::string key = Lower(text.substr(at, equals - at));
        std::string value;
        at = equals + 1;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                // A backslash makes the next byte literal, so an escaped quote becomes part of the
                // value and does not end it.
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                }
                value += text[at++];
            }
            // Steps over the closing quote; when there is none, `at` ends one past the size and
            // the outer loop stops.
            ++at;
        } else {
            const size_t end = std::min(text.find(',', at), text.size());
            value = std::string(text.substr(at, end - at));
            while (!value.empty() && value.back() == ' ') {
                value.pop_back();
            }
            at = end;
        }
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool Quotable(const std::string& value) {
    return !HasControlBytes(value) && value.find_first_of("\"\\") == std::string::npos;
}

std::string Md5Hex(const std::string& text) {
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        // Each call writes two digits and a terminator that the next call overwrites; the last
        // terminator lands in hex[32]. The digits are lower case, which matters because HeaderFor
        // hashes this text again.
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    }
    return std::string(hex, 32);
}

}  // namespace

// The first acceptable Digest offer wins at once, even behind a Basic one; Basic is remembered and
// taken after the loop has found no Digest. When nothing fits, the previous scheme and values
// stay.
bool RtspAuth::Challenge(const std::vector<std::string>& offers) {
    const std::string* basic = nullptr;
    for (const std::string& offer : offers) {
        if (StartsWithWord(offer, "digest")) {
            const std::string_view rest = std::string_view(offer).substr(6);
            const std::string algorithm = Parameter(rest, "algorithm");
            // An absent algorithm means MD5.
            if (!algorithm.empty() && algorithm != "MD5" && algorithm != "md5") {
                continue;
            }
            const std::string realm = Parameter(rest, "realm");
            const std::string nonce = Parameter(rest, "nonce");
            const std::string opaque = Parameter(rest, "opaque");
            // The values go back in a header line of ours: a server's control bytes or quotes
            // in them would break the line, so such an offer is not taken.
            if (!Quotable(realm) || !Quotable(nonce) || !Quotable(opaque)) {
                continue;
            }
            m_scheme = Scheme::Digest;
            m_realm = realm;
            m_nonce = nonce;
            m_opaque = opaque;
            const std::string qop = Parameter(rest, "qop");
            // "auth" among the offered protections; "auth-int" alone is not answered here.
            m_qopAuth = false;
            // Splits qop at commas and trims spaces: "auth-int, auth" gives the tokens auth-int
            // and auth, so m_qopAuth becomes true. The <= lets an empty qop through once, as an
            // empty token, after which `at` is 1 and the loop ends.
            for (size_t at = 0; at <= qop.size();) {
                const size_t end = std::min(qop.find(',', at), qop.size());
                std::string token = qop.substr(at, end - at);
                token.erase(0, token.find_first_not_of(' '));
                token.erase(token.find_last_not_of(' ') + 1);
                m_qopAuth = m_qopAuth || token == "auth";
                at = end + 1;
            }
            // A new challenge starts its own count, so the first answer to it carries nc=00000001.
            m_count = 0;
            return true;
        }
        if (StartsWithWord(offer, "basic") && basic == nullptr) {
            basic = &offer;
        }
    }
    if (basic != nullptr) {
        m_scheme = Scheme::Basic;
        return true;
    }
    return false;
}

std::string RtspAuth::HeaderFor(std::string_view method, std::string_view uri) {
    if (m_scheme == Scheme::Basic) {
        const std::string login = m_user + ":" + m_password;
        // AV_BASE64_SIZE counts the terminating zero, so the string is cut back to the encoded
        // text afterwards.
        std::string encoded(AV_BASE64_SIZE(login.size()), '\0');
        av_base64_encode(encoded.data(), static_cast<int>(encoded.size()),
                         reinterpret_cast<const uint8_t*>(login.data()),
                         static_cast<int>(login.size()));
        encoded.resize(std::char_traits<char>::length(encoded.c_str()));
        return "Authorization: Basic " + encoded;
    }
    if (m_scheme != Scheme::Digest) {
        return {};
    }
    // One hash covers the login and realm, the other the method and URI. Both arguments must match
    // the request line, or the server computes a different response.
    const std::string ha1 = Md5Hex(m_user + ":" + m_realm + ":" + m_password);
    const std::string ha2 = Md5Hex(std::string(method) + ":" + std::string(uri));
    std::string header = "Authorization: Digest username=\"" + m_user + "\", realm=\"" + m_realm +
                         "\", nonce=\"" + m_nonce + "\", uri=\"" + std::string(uri) + "\"";
    if (m_qopAuth) {
        char count[9];
        // The same eight digits go into the hash and into nc=, since the server hashes the text it
        // reads.
        std::snprintf(count, sizeof count, "%08x", ++m_count);
        char cnonce[17];
        // Two random draws side by side make the 16 hex digits of a fresh client nonce for each
        // request.
        std::snprintf(
            cnonce, sizeof cnonce, "%016llx",
            static_cast<unsigned long long>(std::random_device{}()) << 32 | std::random_device{}());
        const std::string response =
            Md5Hex(ha1 + ":" + m_nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        header += ", response=\"" + response + "\", qop=auth, nc=" + count + ", cnonce=\"" +
                  cnonce + "\"";
    } else {
        // Without qop the older form applies: neither the count nor a client nonce is hashed.
        header += ", response=\"" + Md5Hex(ha1 + ":" + m_nonce + ":" + ha2) + "\"";
    }
    if (!m_opaque.empty()) {
        header += ", opaque=\"" + m_opaque + "\"";
    }
    return header + ", algorithm=MD5";
}

}  // namespace sluice::av::rtp
