// Description.cpp - a plugin's description read field by field, as far as its size reaches.
#include "Description.h"

namespace sluice::probe {
namespace {

// More than any plugin lists; a wild count is cut here rather than followed.
constexpr uint32_t kMostItems = 1024;

// Constructing a std::string from a null pointer is undefined, so null becomes "" here; the caller
// cannot tell the two apart.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

std::vector<std::string> List(const char* const* items) {
    std::vector<std::string> list;
    for (uint32_t i = 0; items != nullptr && items[i] != nullptr && i < kMostItems; ++i) {
        list.emplace_back(items[i]);
    }
    return list;
}

// Joins words as in a sentence: one gives "a", two give "a or b", three give "a, b or c", and none
// gives an empty text.
std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

}  // namespace

// Copies the texts, so the result does not point into the library's memory. It can stop early in
// several ways: no record leaves present false, a record or option too small sets fault, and
// another major ABI version returns with the stamp alone.
Description ReadDescription(SluicePluginDescribeFn describe) {
    Description d;
    const SluicePluginDescription* record = describe != nullptr ? describe() : nullptr;
    if (record == nullptr) {
        return d;
    }
    d.present = true;
    // Comes before the ABI fields are read, because a record this short need not contain them.
    if (record->size < SLUICE_DESCRIPTION_STAMP_SIZE) {
        d.fault = "its description is " + std::to_string(record->size) +
                  " bytes, too small even for the ABI stamp";
        return d;
    }
    d.stamped = true;
    d.abiMajor = record->abiMajor;
    d.abiMinor = record->abiMinor;
    if (d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR) {
        return d;  // the rest may be laid out otherwise
    }
    // From here each field is read only if the record's size reaches it; one that lies beyond
    // keeps its default value.
    if (SLUICE_DESCRIPTION_HAS(record, name)) {
        d.name = Text(record->name);
    }
    if (SLUICE_DESCRIPTION_HAS(record, version)) {
        d.version = Text(record->version);
    }
    if (SLUICE_DESCRIPTION_HAS(record, summary)) {
        d.summary = Text(record->summary);
    }
    if (SLUICE_DESCRIPTION_HAS(record, schemes)) {
        d.schemes = List(record->schemes);
    }
    // A plugin without options is in order, so this returns without setting fault.
    if (!SLUICE_DESCRIPTION_HAS(record, optionSize) || record->options == nullptr) {
        return d;
    }
    const uint32_t size = record->optionSize;
    // The key is the one field an option cannot do without; the others are checked one by one in
    // the loop.
    if (!SLUICE_OPTION_HAS(size, key)) {
        d.fault = "its options are " + std::to_string(size) + " bytes each, too small for a key";
        return d;
    }
    for (uint32_t i = 0; i < record->optionCount && i < kMostItems; ++i) {
        // Indexing options[i] would step by the struct size of this build, while the plugin's
        // entries are optionSize bytes apart.
        const SluiceOptionDescription* o = SLUICE_OPTION_AT(record, i);
        OptionInfo option;
        option.key = Text(o->key);
        if (SLUICE_OPTION_HAS(size, type)) {
            option.type = o->type;
        }
        // One test serves both fields, which relies on min lying before max in the struct.
        if (SLUICE_OPTION_HAS(size, max)) {
            option.min = o->min;
            option.max = o->max;
        }
        if (SLUICE_OPTION_HAS(size, words)) {
            option.words = List(o->words);
        }
        // A null default leaves the value unset instead of "", so that no default and an empty one
        // stay distinct.
        if (SLUICE_OPTION_HAS(size, defaultValue) && o->defaultValue != nullptr) {
            option.defaultValue = o->defaultValue;
        }
        if (SLUICE_OPTION_HAS(size, help)) {
            option.help = Text(o->help);
        }
        d.options.push_back(std::move(option));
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
