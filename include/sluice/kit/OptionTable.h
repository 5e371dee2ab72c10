// kit/OptionTable.h - a plugin's options, each declared once: the key, the field of the
// plugin's settings it sets, what it takes (a range or words) and a line of help. The table
// reads StartStream's options into the settings and describes every option for
// SluicePlugin_Describe (kit/Description.h), so the parser and the description never differ.
//
//     struct Settings {
//         int64_t fps = 25;      // the defaults are the fields' initial values
//         bool maxRate = false;
//         std::string label;     // an empty text: no default
//     };
//     const sluice::kit::OptionTable<Settings> kOptions = {
//         sluice::kit::IntOption("fps", &Settings::fps, 1, 10000, "frames a second"),
//         sluice::kit::ChoiceOption("rate", &Settings::maxRate, {{"real", false}, {"max", true}},
//                                   "real: fps frames a second; max: as fast as it goes"),
//         sluice::kit::TextOption("label", &Settings::label, "written into each frame"),
//     };
//     ...
//     Settings s;
//     const intptr_t result = kOptions.Read(options, &s);  // in Start
//
// Reading follows kit::Options: the first thing wrong wins, a key no row declares is refused,
// and the error names the key and what it takes ("fps=0: fps must be 1 to 10000"). Declare
// tables at namespace scope: the description points into them.
#ifndef SLUICE_KIT_OPTIONTABLE_H
#define SLUICE_KIT_OPTIONTABLE_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sluice/SluiceDescribe.h"
#include "sluice/SluiceMedia.h"
#include "sluice/kit/Options.h"
#include "sluice/kit/detail/OptionRow.h"

namespace sluice::kit {

template <typename S>
class OptionTable;

// One option of a plugin whose settings are an `S`; made by IntOption, FlagOption, TextOption
// or ChoiceOption below.
template <typename S>
class Option {
public:
    // For an IntOption: `word` is taken as well, and stands for `value` ("all" for every
    // stream). A default equal to `value` is shown as the word.
    Option& Or(std::string word, int64_t value) {
        m_row.words.push_back(std::move(word));
        m_row.wordValues.push_back(value);
        return *this;
    }

private:
    template <typename>
    friend class OptionTable;
    template <typename T, typename Int>
    friend Option<T> IntOption(const char*, Int T::*, int64_t, int64_t, const char*);
    template <typename T>
    friend Option<T> FlagOption(const char*, bool T::*, const char*);
    template <typename T>
    friend Option<T> TextOption(const char*, std::string T::*, const char*);
    template <typename T, typename V>
    friend Option<T> ChoiceOption(const char*, V T::*, std::initializer_list<Options::Choice<V>>,
                                  const char*);

    Option(const char* key, uint32_t type, const char* help) {
        m_row.key = key;
        m_row.type = type;
        m_row.help = help;
    }

    detail::OptionRow m_row;
    std::function<void(S&, const S&)> m_reset;              // the field from the defaults
    std::function<void(S&, int64_t)> m_setNumber;           // INT, BOOL, ENUM (a word's index)
    std::function<int64_t(const S&)> m_getNumber;           // ENUM: -1 for a value of no word
    std::function<void(S&, const std::string&)> m_setText;  // STRING
    std::function<std::string(const S&)> m_getText;         // STRING
};

// A whole number from `min` to `max` (narrowed to what the field holds), into an integer field.
template <typename S, typename Int>
Option<S> IntOption(const char* key, Int S::*field, int64_t min, int64_t max, const char* help) {
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>,
                  "IntOption sets an integer field; FlagOption sets a bool");
    static_assert(std::is_signed_v<Int> || sizeof(Int) < sizeof(int64_t),
                  "IntOption reads numbers that fit int64_t");
    Option<S> option(key, SLUICE_OPTION_INT, help);
    option.m_row.min = std::max(min, static_cast<int64_t>(std::numeric_limits<Int>::min()));
    option.m_row.max = std::min(max, static_cast<int64_t>(std::numeric_limits<Int>::max()));
    option.m_reset = [field](S& to, const S& from) { to.*field = from.*field; };
    option.m_setNumber = [field](S& s, int64_t n) { s.*field = static_cast<Int>(n); };
    option.m_getNumber = [field](const S& s) { return static_cast<int64_t>(s.*field); };
    return option;
}

// 0 or 1, into a bool field.
template <typename S>
Option<S> FlagOption(const char* key, bool S::*field, const char* help) {
    Option<S> option(key, SLUICE_OPTION_BOOL, help);
    option.m_row.max = 1;
    option.m_reset = [field](S& to, const S& from) { to.*field = from.*field; };
    option.m_setNumber = [field](S& s, int64_t n) { s.*field = n != 0; };
    option.m_getNumber = [field](const S& s) { return int64_t{s.*field ? 1 : 0}; };
    return option;
}

// Any text but an empty one, into a string field; an empty default shows as none.
template <typename S>
Option<S> TextOption(const char* key, std::string S::*field, const char* help) {
    Option<S> option(key, SLUICE_OPTION_STRING, help);
    option.m_reset = [field](S& to, const S& from) { to.*field = from.*field; };
    option.m_setText = [field](S& s, const std::string& text) { s.*field = text; };
    option.m_getText = [field](const S& s) { return s.*field; };
    return option;
}

// One of the words of `choices`, as the value it stands for: {{"real", false}, {"max", true}}.
template <typename S, typename V>
Option<S> ChoiceOption(const char* key, V S::*field,
                       std::initializer_list<Options::Choice<V>> choices, const char* help) {
    Option<S> option(key, SLUICE_OPTION_ENUM, help);
    std::vector<V> values;
    for (const Options::Choice<V>& choice : choices) {
        option.m_row.words.emplace_back(choice.name);
        values.push_back(choice.value);
    }
    option.m_reset = [field](S& to, const S& from) { to.*field = from.*field; };
    option.m_setNumber = [field, values](S& s, int64_t index) {
        s.*field = values[static_cast<size_t>(index)];
    };
    option.m_getNumber = [field, values](const S& s) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == s.*field) {
                return static_cast<int64_t>(i);
            }
        }
        return int64_t{-1};
    };
    return option;
}

// The options of a plugin whose settings are an `S` (default-constructible: its initial values
// are the defaults). Not copyable: the description points into it.
template <typename S>
class OptionTable : public detail::OptionList {
public:
    OptionTable(std::initializer_list<Option<S>> options) : m_options(options) {
        std::vector<const detail::OptionRow*> rows;
        std::vector<std::optional<std::string>> defaults;
        for (const Option<S>& option : m_options) {
            rows.push_back(&option.m_row);
            if (option.m_row.type == SLUICE_OPTION_STRING) {
                const std::string text = option.m_getText(m_defaults);
                defaults.push_back(text.empty() ? std::nullopt : std::optional<std::string>(text));
            } else {
                defaults.push_back(option.m_row.Show(option.m_getNumber(m_defaults)));
            }
        }
        Describe(rows, std::move(defaults));
    }

    // Sets every declared field of *settings to its default, then reads `text` (StartStream's
    // options; null or empty: none) into them; fields of S that no row declares are left
    // alone. SLUICE_OK, or SLUICE_E_INVALID_ARGUMENT for the first error, with *error (when
    // given) saying which key and what it takes; inside Start, the kit sends the client that
    // line too (SLUICE_MSG_START_REFUSED).
    intptr_t Read(const char* text, S* settings, std::string* error = nullptr) const {
        for (const Option<S>& option : m_options) {
            option.m_reset(*settings, m_defaults);
        }
        Options reader(text);
        for (const Option<S>& option : m_options) {
            const detail::OptionRow& row = option.m_row;
            std::string value;
            if (!reader.Take(row.key, &value)) {
                continue;  // not given, or an error came first
            }
            int64_t number = 0;
            if (value.empty()) {
                reader.Reject(row.key + ": no value after '='");
            } else if (row.type == SLUICE_OPTION_STRING) {
                option.m_setText(*settings, value);
            } else if (row.Parse(value, &number)) {
                option.m_setNumber(*settings, number);
            } else {
                reader.Reject(row.key + "=" + value + ": " + row.key + " must be " + row.Accepts());
            }
        }
        const intptr_t result = reader.Finish();
        if (error != nullptr) {
            *error = reader.ErrorText();
        }
        return result;
    }

    // The defaults: an S as Read leaves it for an empty text.
    const S& Defaults() const { return m_defaults; }

private:
    const S m_defaults{};
    const std::vector<Option<S>> m_options;
};

}  // namespace sluice::kit

#endif  // SLUICE_KIT_OPTIONTABLE_H
