// Description.cpp - a plugin's description read field by field, as far as its size reaches.
#include "Description.h"

#include <algorithm>
#include <cstring>

#include "MemoryCopy.h"

namespace sluice::probe {
namespace {

// More than any plugin lists. A count past it is taken as wild and nothing of it is read: the
// rows it would cover are not the plugin's.
constexpr uint32_t kMostItems = 1024;
// The longest text taken from a description; what is past it is cut.
constexpr size_t kMostText = 4096;

// Reads what a description points at, each value copied before it is used; the first address
// that cannot be read is kept as the description's fault.
class RecordReader {
public:
    explicit RecordReader(Description* d) : m_d(d) {}

    template <typename T>
    bool Copy(const void* from, size_t size, T* to, const std::string& what) {
        *to = T{};
        if (CopyReadable(from, to, std::min(size, sizeof(T)))) {
            return true;
        }
        Fault(what + " is at an address that cannot be read");
        return false;
    }

    // The text at `text` up to its NUL, or kMostText bytes; "" for null.
    std::string Text(const char* text, const std::string& what) {
        std::string out;
        while (text != nullptr && out.size() < kMostText) {
            // Up to the end of the page at most, so that a text that ends just before an
            // unreadable page is read whole.
            const size_t room = 4096 - (reinterpret_cast<uintptr_t>(text) % 4096);
            char chunk[4096];
            const size_t want = std::min(room, kMostText - out.size());
            if (!CopyReadable(text, chunk, want)) {
                Fault(what + " is at an address that cannot be read");
                break;
            }
            const size_t end = std::find(chunk, chunk + want, '\0') - chunk;
            out.append(chunk, end);
            if (end < want) {
                break;
            }
            text += want;
        }
        return out;
    }

    // A null-ended list of texts.
    std::vector<std::string> List(const char* const* items, const std::string& what) {
        std::vector<std::string> list;
        for (uint32_t i = 0; items != nullptr; ++i) {
            if (i == kMostItems) {
                Fault(what + " has no end within " + std::to_string(kMostItems) + " items");
                break;
            }
            const char* item = nullptr;
            if (!Copy(items + i, sizeof item, &item, what)) {
                break;
            }
            if (item == nullptr) {
                break;
            }
            list.push_back(Text(item, what));
        }
        return list;
    }

    void Fault(const std::string& fault) {
        if (m_d->fault.empty()) {
            m_d->fault = fault;
        }
    }

private:
    Description* m_d;
};

// Joins words as in a sentence: one gives "a", two give "a or b", three give "a, b or c", and none
// gives an empty text.
std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

// Option `i`'s row, its fields as far as `size` reaches.
OptionInfo ReadOption(const SluicePluginDescription& record, uint32_t i, RecordReader* reader) {
    const uint32_t size = record.optionSize;
    const std::string which = "option " + std::to_string(i + 1);
    OptionInfo option;
    SluiceOptionDescription o;
    if (!reader->Copy(SLUICE_OPTION_AT(&record, i), size, &o, which)) {
        return option;
    }
    option.key = reader->Text(o.key, which + "'s key");
    if (SLUICE_OPTION_HAS(size, type)) {
        option.type = o.type;
    }
    if (SLUICE_OPTION_HAS(size, max)) {
        option.min = o.min;
        option.max = o.max;
    }
    if (SLUICE_OPTION_HAS(size, words)) {
        option.words = reader->List(o.words, which + "'s words");
    }
    if (SLUICE_OPTION_HAS(size, defaultValue) && o.defaultValue != nullptr) {
        option.defaultValue = reader->Text(o.defaultValue, which + "'s default");
    }
    if (SLUICE_OPTION_HAS(size, help)) {
        option.help = reader->Text(o.help, which + "'s help");
    }
    return option;
}

}  // namespace

Description ReadDescription(const SluicePluginDescription* given) {
    Description d;
    if (given == nullptr) {
        return d;
    }
    d.present = true;
    // The stamp as the manager reads it (AbiStamp.cpp), plainly.
    const uint32_t size = given->size;
    if (size < SLUICE_DESCRIPTION_STAMP_SIZE) {
        d.fault = "its description is " + std::to_string(size) +
                  " bytes, too small even for the ABI stamp";
        return d;
    }
    d.stamped = true;
    d.abiMajor = given->abiMajor;
    d.abiMinor = given->abiMinor;
    if (d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR) {
        return d;  // the rest may be laid out otherwise
    }
    RecordReader reader(&d);
    SluicePluginDescription record;
    if (!reader.Copy(given, size, &record, "its description")) {
        return d;
    }
    record.size = std::min<uint32_t>(size, sizeof record);
    if (SLUICE_DESCRIPTION_HAS(&record, name)) {
        d.name = reader.Text(record.name, "its name");
    }
    if (SLUICE_DESCRIPTION_HAS(&record, version)) {
        d.version = reader.Text(record.version, "its version");
    }
    if (SLUICE_DESCRIPTION_HAS(&record, summary)) {
        d.summary = reader.Text(record.summary, "its summary");
    }
    if (SLUICE_DESCRIPTION_HAS(&record, schemes)) {
        d.schemes = reader.List(record.schemes, "its schemes");
    }
    if (!SLUICE_DESCRIPTION_HAS(&record, optionSize) || record.options == nullptr) {
        return d;
    }
    if (!SLUICE_OPTION_HAS(record.optionSize, key)) {
        reader.Fault("its options are " + std::to_string(record.optionSize) +
                     " bytes each, too small for a key");
        return d;
    }
    if (record.optionCount > kMostItems) {
        reader.Fault("it counts " + std::to_string(record.optionCount) +
                     " options, more than the " + std::to_string(kMostItems) +
                     " a description may hold: none is read");
        return d;
    }
    for (uint32_t i = 0; i < record.optionCount; ++i) {
        d.options.push_back(ReadOption(record, i, &reader));
    }
    return d;
}

std::string AcceptedText(const OptionInfo& option) {
    switch (option.type) {
        case SLUICE_OPTION_INT: {
            // The range is treated as the first alternative, ahead of the words: 0 to 10 with the
            // word "auto" reads "integer 0 to 10 or auto".
            std::vector<std::string> all{std::to_string(option.min) + " to " +
                                         std::to_string(option.max)};
            all.insert(all.end(), option.words.begin(), option.words.end());
            return "integer " + Alternatives(all);
        }
        case SLUICE_OPTION_BOOL:
            return "0 or 1";
        case SLUICE_OPTION_ENUM:
            return Alternatives(option.words);
        case SLUICE_OPTION_STRING:
            return "text";
        default:
            return "a value of type " + std::to_string(option.type);
    }
}

// Returns string literals, so the pointer stays valid and must not be freed. An unknown type gives
// just "?"; AcceptedText is the one that shows its number.
const char* TypeKey(uint32_t type) {
    switch (type) {
        case SLUICE_OPTION_INT:
            return "int";
        case SLUICE_OPTION_BOOL:
            return "bool";
        case SLUICE_OPTION_STRING:
            return "string";
        case SLUICE_OPTION_ENUM:
            return "enum";
        default:
            return "?";
    }
}

}  // namespace sluice::probe
