// kit/Description.h - what a kit plugin says about itself (sluice/SluiceDescribe.h): its name,
// version, one line on what it serves, its URL schemes and its option table, written once.
//
//     const sluice::kit::Description kDescription(
//         "testsrc", SLUICE_VERSION_STRING, "a synthetic camera: checkable frames at a set rate",
//         {"testsrc"}, kOptions);
//     SLUICE_KIT_DESCRIBE(kDescription);
//
// SLUICE_KIT_DESCRIBE defines the export SluicePlugin_Describe, stamped with the plugin ABI of
// the headers the plugin is built with; the plugin manager checks that stamp before it loads
// the plugin. Use it once per plugin, at namespace scope, in one source file (not necessarily
// the one of SLUICE_KIT_PLUGIN).
#ifndef SLUICE_KIT_DESCRIPTION_H
#define SLUICE_KIT_DESCRIPTION_H

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "sluice/SluiceDescribe.h"
#include "sluice/SluicePlugin.h"
#include "sluice/kit/detail/OptionRow.h"

namespace sluice::kit {

class Description {
public:
    // `schemes`: the URL schemes the plugin serves, in the order it names them; none: whatever
    // name the config gives it. `options`: the plugin's OptionTable.
    Description(const char* name, const char* version, const char* summary,
                std::initializer_list<const char*> schemes, const detail::OptionList& options)
        : Description(name, version, summary, schemes) {
        m_options = &options;
    }

    // A plugin that takes no options.
    Description(const char* name, const char* version, const char* summary,
                std::initializer_list<const char*> schemes)
        : m_name(name), m_version(version), m_summary(summary) {
        for (const char* scheme : schemes) {
            m_schemeTexts.emplace_back(scheme);
        }
        for (const std::string& scheme : m_schemeTexts) {
            m_schemes.push_back(scheme.c_str());
        }
        m_schemes.push_back(nullptr);
    }

    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    // The C record, pointing into this object and its option table. Asked for by
    // SluicePlugin_Describe, when every static object of the plugin is made: the table may be
    // defined in another source file, whose objects are made in an order of the linker's.
    SluicePluginDescription Record() const noexcept {
        SluicePluginDescription record{};
        record.size = sizeof record;
        record.abiMajor = SLUICE_PLUGIN_ABI_MAJOR;
        record.abiMinor = SLUICE_PLUGIN_ABI_MINOR;
        record.name = m_name.c_str();
        record.version = m_version.c_str();
        record.summary = m_summary.c_str();
        record.schemes = m_schemes.data();
        record.options = m_options != nullptr ? m_options->Records() : nullptr;
        record.optionCount = m_options != nullptr ? m_options->Count() : 0;
        record.optionSize = sizeof(SluiceOptionDescription);
        return record;
    }

private:
    const std::string m_name;
    const std::string m_version;
    const std::string m_summary;
    std::vector<std::string> m_schemeTexts;
    std::vector<const char*> m_schemes;  // m_schemeTexts' texts, then a null
    const detail::OptionList* m_options = nullptr;
};

}  // namespace sluice::kit

// Defines SluicePlugin_Describe for `description` (a sluice::kit::Description). The record is
// made at the first call, which comes after the plugin's static objects are made.
#define SLUICE_KIT_DESCRIBE(description)                                                    \
    SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void) {       \
        static const SluicePluginDescription sluiceKitDescription = (description).Record(); \
        return &sluiceKitDescription;                                                       \
    }                                                                                       \
    static_assert(std::is_same_v<decltype(&SluicePlugin_Describe), SluicePluginDescribeFn>, \
                  "SLUICE_KIT_DESCRIBE defines SluicePlugin_Describe as SluiceDescribe.h "  \
                  "types it")

#endif  // SLUICE_KIT_DESCRIPTION_H
