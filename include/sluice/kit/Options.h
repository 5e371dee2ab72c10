// kit/Options.h - the `options` string of StartStream, read key by key, first error kept.
//
// A plugin lists the keys it knows and returns one result:
//
//     sluice::kit::Options o(options);
//     o.TakeInt("fps", 1, 10000, &s->fps);
//     o.TakeChoice("rate", {{"real", false}, {"max", true}}, &s->maxRate);
//     o.TakeFlag("audio", &s->audio);
//     return o.Finish();
//
// A read leaves its value alone when the key is not given, so what the value holds beforehand is
// the default. The first thing found wrong is kept: a malformed pair or a key given twice (found
// by the constructor), a bad value (found by its read), a key that no read took (found by
// Finish). Reads after it do nothing, and Finish gives SLUICE_E_INVALID_ARGUMENT, with
// ErrorText() saying in a line which key was wrong and what it takes ("fps=0: fps must be 1 to
// 10000"). Values are never written on failure. Inside a kit plugin's Start, the first error is
// also what the kit sends the client with SLUICE_MSG_START_REFUSED when Start gives an error.
//
// A plugin that declares its options in an OptionTable (kit/OptionTable.h) reads them through
// the table, which uses this reader and also describes them.
#ifndef SLUICE_KIT_OPTIONS_H
#define SLUICE_KIT_OPTIONS_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sluice/SluiceMedia.h"
#include "sluice/kit/detail/StartRefusal.h"
#include "sluice/kit/detail/Words.h"

namespace sluice::kit {

class Options {
public:
    // One accepted word of TakeChoice and the value it stands for.
    template <typename T>
    struct Choice {
        std::string_view name;
        T value;
    };

    // No options at all.
    Options() = default;

    // Splits `text` (null or empty: no options) into "key=value" pairs separated by ';'. Blanks
    // around keys and values are trimmed; empty pairs ("a=1;;b=2", a trailing ';') are skipped.
    // A pair without '=', an empty key or a key given twice is the first error.
    explicit Options(const char* text) { Split(text); }

    // The value of `key` as given: any text but an empty one.
    void TakeString(std::string_view key, std::string* value) {
        const Pair* pair = Read(key);
        if (pair != nullptr) {
            *value = pair->value;
        }
    }

    // A whole decimal number ("-12", "300") from `min` to `max`, which are narrowed to what
    // `Int` holds. No '+', no blanks inside.
    template <typename Int>
    void TakeInt(std::string_view key, int64_t min, int64_t max, Int* value) {
        static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>,
                      "TakeInt reads into an integer; TakeFlag reads a bool");
        static_assert(std::is_signed_v<Int> || sizeof(Int) < sizeof(int64_t),
                      "TakeInt reads numbers that fit int64_t");
        const Pair* pair = Read(key);
        if (pair == nullptr) {
            return;
        }
        const int64_t low = std::max(min, static_cast<int64_t>(std::numeric_limits<Int>::min()));
        const int64_t high = std::min(max, static_cast<int64_t>(std::numeric_limits<Int>::max()));
        int64_t number = 0;
        if (!ParseInt(pair->value, &number) || number < low || number > high) {
            Fail(pair->key + "=" + pair->value + ": " + pair->key + " must be " +
                 std::to_string(low) + " to " + std::to_string(high));
            return;
        }
        *value = static_cast<Int>(number);
    }

    // 0 or 1.
    void TakeFlag(std::string_view key, bool* value) {
        TakeChoice(key, {{"0", false}, {"1", true}}, value);
    }

    // One of the words of `choices`, as its value: e.g. {{"real", false}, {"max", true}}.
    template <typename T>
    void TakeChoice(std::string_view key, std::initializer_list<Choice<T>> choices, T* value) {
        const Pair* pair = Read(key);
        if (pair == nullptr) {
            return;
        }
        std::vector<std::string> names;
        for (const Choice<T>& choice : choices) {
            if (choice.name == pair->value) {
                *value = choice.value;
                return;
            }
            names.emplace_back(choice.name);
        }
        Fail(pair->key + "=" + pair->value + ": " + pair->key + " must be " +
             detail::Alternatives(names));
    }

    // SLUICE_OK, or SLUICE_E_INVALID_ARGUMENT for the first error, which is also a given key
    // that no read took (a misspelt key is refused, not ignored, and the error lists the keys
    // that were read). Call it after the last read.
    intptr_t Finish() {
        if (m_result == SLUICE_OK) {
            for (const Pair& pair : m_pairs) {
                if (!pair.taken) {
                    Fail(pair.key + ": unknown key; " +
                         (m_known.empty() ? std::string("no key is taken")
                                          : "the keys are " + detail::Listing(m_known)));
                    break;
                }
            }
        }
        return m_result;
    }

    // Keeps `text` as the first error, unless one came first: for a reader of its own that
    // found a value wrong. The text names the key and what it takes, "fps=0: fps must be 1 to
    // 10000".
    void Reject(std::string text) { Fail(std::move(text)); }

    // The first error in a line ("fps=0: fps must be 1 to 10000"); empty while there is none.
    // It names a value only for a key that was read, so an unknown key's value (which may be a
    // secret) never shows.
    const std::string& ErrorText() const { return m_errorText; }

    // Whole decimal numbers only ("-12", "300"); no blanks, signs other than '-', or overflow.
    static bool ParseInt(std::string_view text, int64_t* value) {
        const bool negative = !text.empty() && text.front() == '-';
        if (negative) {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            return false;
        }
        // Gathered as the magnitude, unsigned, so that INT64_MIN reads too.
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        uint64_t result = 0;
        for (char c : text) {
            const auto digit = static_cast<uint64_t>(c - '0');
            if (c < '0' || c > '9' || result > (limit - digit) / 10) {
                return false;
            }
            result = result * 10 + digit;
        }
        *value = negative ? static_cast<int64_t>(0 - result) : static_cast<int64_t>(result);
        return true;
    }

    // ---- Calls with a result each ----------------------------------------------------------
    // The form in which every call gives a result of its own. They share the first-error state
    // above, so the two forms mix.

    // Starts over with `text`, as the constructor does; gives the first error or SLUICE_OK.
    intptr_t Parse(const char* text) {
        *this = Options();
        Split(text);
        return m_result;
    }

    // The value of `key` as given, empty included; false when it is not given or an error came
    // first.
    bool Take(std::string_view key, std::string* value) {
        Know(key);
        Pair* pair = m_result == SLUICE_OK ? Find(key) : nullptr;
        if (pair == nullptr) {
            return false;
        }
        pair->taken = true;
        *value = pair->value;
        return true;
    }

    // `*value` is `fallback`, or the number given for `key` as TakeInt above reads it; gives the
    // first error or SLUICE_OK.
    intptr_t TakeInt(std::string_view key, int64_t fallback, int64_t min, int64_t max,
                     int64_t* value) {
        *value = fallback;
        TakeInt(key, min, max, value);
        return m_result;
    }

private:
    struct Pair {
        std::string key;
        std::string value;
        bool taken;
    };

    void Split(const char* text) {
        std::string_view rest = text != nullptr ? text : "";
        int number = 0;  // of the pair, counted from 1 as a reader counts them
        while (!rest.empty() && m_result == SLUICE_OK) {
            const size_t end = rest.find(SLUICE_OPTION_SEPARATOR);
            const std::string_view pair = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (Trim(pair).empty()) {
                continue;
            }
            ++number;
            // The pair itself is not shown: without its '=' it may be a value, even a secret.
            const size_t equals = pair.find('=');
            if (equals == std::string_view::npos) {
                Fail("option " + std::to_string(number) + ": no '=' between key and value");
                return;
            }
            std::string key(Trim(pair.substr(0, equals)));
            if (key.empty()) {
                Fail("option " + std::to_string(number) + ": no key before '='");
                return;
            }
            if (Find(key) != nullptr) {
                Fail(key + ": given twice");
                return;
            }
            m_pairs.push_back(
                Pair{std::move(key), std::string(Trim(pair.substr(equals + 1))), false});
        }
    }

    // The pair of `key` for a read, marked as taken; null when the key is not given or an error
    // came first. An empty value is an error of its own: "fps=" is no number, and for a text it
    // would silently replace the default with nothing.
    const Pair* Read(std::string_view key) {
        Know(key);
        Pair* pair = m_result == SLUICE_OK ? Find(key) : nullptr;
        if (pair == nullptr) {
            return nullptr;
        }
        pair->taken = true;
        if (pair->value.empty()) {
            Fail(pair->key + ": no value after '='");
            return nullptr;
        }
        return pair;
    }

    void Fail(std::string text) {
        if (m_result != SLUICE_OK) {
            return;  // the first error stays
        }
        m_result = SLUICE_E_INVALID_ARGUMENT;
        m_errorText = std::move(text);
        detail::RecordStartRefusal(m_errorText);
    }

    // A key some read asked for, for the unknown-key error; each once, in the order read.
    void Know(std::string_view key) {
        if (std::find(m_known.begin(), m_known.end(), key) == m_known.end()) {
            m_known.emplace_back(key);
        }
    }

    static std::string_view Trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        return text;
    }

    Pair* Find(std::string_view key) {
        for (Pair& pair : m_pairs) {
            if (pair.key == key) {
                return &pair;
            }
        }
        return nullptr;
    }

    std::vector<Pair> m_pairs;
    std::vector<std::string> m_known;  // the keys the reads asked for
    intptr_t m_result = SLUICE_OK;     // SLUICE_OK until the first error
    std::string m_errorText;           // the first error in words
};

}  // namespace sluice::kit

#endif  // SLUICE_KIT_OPTIONS_H
