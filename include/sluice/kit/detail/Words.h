// kit/detail/Words.h - lists of accepted values in words, for the option errors.
#ifndef SLUICE_KIT_DETAIL_WORDS_H
#define SLUICE_KIT_DETAIL_WORDS_H

#include <string>
#include <vector>

namespace sluice::kit::detail {

// "a", "a or b", "a, b or c": what a value may be.
inline std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            text += i + 1 == words.size() ? " or " : ", ";
        }
        text += words[i];
    }
    return text;
}

// "a, b, c": the keys a plugin takes.
inline std::string Listing(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_WORDS_H
