// kit/detail/OptionRow.h - one declared option apart from the settings it sets: its key, what
// it takes and how a value reads and shows; and a table's rows as SluiceDescribe.h records.
#ifndef SLUICE_KIT_DETAIL_OPTIONROW_H
#define SLUICE_KIT_DETAIL_OPTIONROW_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sluice/SluiceDescribe.h"
#include "sluice/kit/Options.h"
#include "sluice/kit/detail/Words.h"

namespace sluice::kit::detail {

struct OptionRow {
    std::string key;
    uint32_t type = SLUICE_OPTION_INT;
    int64_t min = 0;  // INT: the range, both ends taken
    int64_t max = 0;
    std::vector<std::string> words;   // ENUM: the choices; INT: words taken besides numbers
    std::vector<int64_t> wordValues;  // INT: the number each word stands for
    std::string help;

    // What a value may be: "1 to 10000", "0 to 64 or all", "real or max", "0 or 1".
    std::string Accepts() const {
        switch (type) {
            case SLUICE_OPTION_INT: {
                std::vector<std::string> all{std::to_string(min) + " to " + std::to_string(max)};
                all.insert(all.end(), words.begin(), words.end());
                return Alternatives(all);
            }
            case SLUICE_OPTION_BOOL:
                return "0 or 1";
            case SLUICE_OPTION_ENUM:
                return Alternatives(words);
            default:
                return "any text";
        }
    }

    // `text` as a number of this option: INT the number (or the word's), BOOL 0 or 1, ENUM the
    // word's index. False when the option does not take it; text options take no number.
    bool Parse(std::string_view text, int64_t* number) const {
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] == text) {
                *number = type == SLUICE_OPTION_INT ? wordValues[i] : static_cast<int64_t>(i);
                return type == SLUICE_OPTION_INT || type == SLUICE_OPTION_ENUM;
            }
        }
        if (type == SLUICE_OPTION_BOOL) {
            *number = text == "1" ? 1 : 0;
            return text == "0" || text == "1";
        }
        int64_t value = 0;
        if (type != SLUICE_OPTION_INT || !Options::ParseInt(text, &value) || value < min ||
            value > max) {
            return false;
        }
        *number = value;
        return true;
    }

    // A number of this option as it is written: the word that stands for it, or the digits;
    // nothing for an ENUM index that names no word.
    std::optional<std::string> Show(int64_t number) const {
        if (type == SLUICE_OPTION_ENUM) {
            if (number < 0 || static_cast<size_t>(number) >= words.size()) {
                return std::nullopt;
            }
            return words[static_cast<size_t>(number)];
        }
        for (size_t i = 0; i < wordValues.size(); ++i) {
            if (wordValues[i] == number) {
                return words[i];
            }
        }
        return std::to_string(number);
    }
};

// The rows of a table as SluiceOptionDescription records, and the texts they point to. Made
// once and never changed, so the pointers stay good for as long as the list lives.
class OptionList {
public:
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;

    // The records, in the order the table declares them; null when there are none.
    const SluiceOptionDescription* Records() const {
        return m_records.empty() ? nullptr : m_records.data();
    }
    uint32_t Count() const { return static_cast<uint32_t>(m_records.size()); }

protected:
    OptionList() = default;
    ~OptionList() = default;

    // Builds the records of `rows`, each with its default as written (or none). Called once,
    // by the table's constructor, after its rows are in place for good.
    void Describe(const std::vector<const OptionRow*>& rows,
                  std::vector<std::optional<std::string>> defaults) {
        m_defaults = std::move(defaults);
        m_words.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            for (const std::string& word : rows[i]->words) {
                m_words[i].push_back(word.c_str());
            }
            m_words[i].push_back(nullptr);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            const OptionRow& row = *rows[i];
            SluiceOptionDescription record{};
            record.key = row.key.c_str();
            record.type = row.type;
            record.min = row.min;
            record.max = row.max;
            record.words = row.words.empty() ? nullptr : m_words[i].data();
            record.defaultValue = m_defaults[i] ? m_defaults[i]->c_str() : nullptr;
            record.help = row.help.c_str();
            m_records.push_back(record);
        }
    }

private:
    std::vector<std::optional<std::string>> m_defaults;  // one per row
    std::vector<std::vector<const char*>> m_words;       // one null-terminated list per row
    std::vector<SluiceOptionDescription> m_records;
};

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_OPTIONROW_H
