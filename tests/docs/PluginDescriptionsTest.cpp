// What the README says of the shipped plugins' options, and which names the shipped config
// lists the av plugin under, against what the plugins say of themselves: a key the README names
// and the plugin does not take, or an option it takes and the README leaves out, fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestSystem.h"
#include "pluginmanager/ConfigParser.h"
#include "sluice/SluiceDescribe.h"

namespace sluice::test {
namespace {

// A plugin opened for its description only.
class Described {
public:
    // Failures are reported with ADD_FAILURE because a constructor cannot use the ASSERT macros.
    // Either early return leaves m_description null, which Keys and Schemes turn into an empty
    // result.
    explicit Described(const char* path) {
        std::string error;
        m_handle = OpenLibrary(path, &error);
        if (m_handle == nullptr) {
            ADD_FAILURE() << error;
            return;
        }
        const auto describe =
            reinterpret_cast<SluicePluginDescribeFn>(FindSymbol(m_handle, SLUICE_DESCRIBE_ENTRY));
        if (describe == nullptr) {
            ADD_FAILURE() << path << " has no " << SLUICE_DESCRIBE_ENTRY;
            return;
        }
        m_description = describe();
    }
    // The description belongs to the library and is gone once this closes it, which is why Keys
    // and Schemes hand out copied strings.
    ~Described() {
        if (m_handle != nullptr) {
            CloseLibrary(m_handle);
        }
    }
    // A copy would close the same handle a second time.
    Described(const Described&) = delete;
    Described& operator=(const Described&) = delete;

    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (uint32_t i = 0; m_description != nullptr && i < m_description->optionCount; ++i) {
            keys.emplace_back(SLUICE_OPTION_AT(m_description, i)->key);
        }
        return keys;
    }
    std::set<std::string> Schemes() const {
        std::set<std::string> schemes;
        // The list ends at a null pointer; a missing description or a null list gives an empty
        // set.
        for (const char* const* s = m_description != nullptr ? m_description->schemes : nullptr;
             s != nullptr && *s != nullptr; ++s) {
            schemes.insert(*s);
        }
        return schemes;
    }

private:
    void* m_handle = nullptr;
    const SluicePluginDescription* m_description = nullptr;
};

// The README from the line that starts with `heading` to the next heading of its level or
// above.
std::string Section(const std::string& heading) {
    const std::string readme = ReadFile(SLUICE_README);
    // The newlines on both sides make the heading match a whole line, not a part of a longer
    // heading or a mention in the text.
    const size_t start = readme.find("\n" + heading + "\n");
    if (start == std::string::npos) {
        ADD_FAILURE() << "README.md has no " << heading;
        return "";
    }
    // The level is the run of # with its space, so "### testsrc" gives "### ", four characters.
    const std::string level = heading.substr(0, heading.find(' ') + 1);
    // Starts past the newline before the heading, or the first search would find the heading
    // itself.
    size_t end = start + 1;
    for (;;) {
        end = readme.find("\n#", end + 1);
        if (end == std::string::npos) {
            break;
        }
        // Takes the line's first word with its space. For level "### ", a following "## " has
        // three characters and ends the section, while "#### " has five and stays inside it.
        const std::string next = readme.substr(end + 1, readme.find(' ', end + 1) - end);
        if (next.size() <= level.size()) {
            break;
        }
    }
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every `code span` of the text.
std::vector<std::string> Spans(const std::string& text) {
    std::vector<std::string> spans;
    bool inBlock = false;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        // The last line may have no newline; find then gives npos and min turns it into the end of
        // the text.
        const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;  // code blocks are examples, not the reference
            continue;
        }
        // Backticks are paired within one line, so an unclosed one drops the rest of its line and
        // cannot shift the pairs of later lines.
        for (size_t open = line.find('`'); !inBlock && open != std::string::npos;) {
            const size_t close = line.find('`', open + 1);
            if (close == std::string::npos) {
                break;
            }
            spans.push_back(line.substr(open + 1, close - open - 1));
            open = line.find('`', close + 1);
        }
    }
    return spans;
}

// The keys of the `key=value;key=value` spans.
std::set<std::string> KeysShown(const std::vector<std::string>& spans) {
    std::set<std::string> keys;
    for (const std::string& span : spans) {
        // Skips spans that set nothing, and the placeholder that only shows the syntax.
        if (span.find('=') == std::string::npos || span.rfind("key=value", 0) == 0) {
            continue;
        }
        // For "fps=25;mode=safe" the first pass ends at 6 and gives fps, the second runs from 7 to
        // 16 and gives mode, and start 17 ends the loop.
        for (size_t start = 0; start <= span.size();) {
            const size_t end = std::min(span.find(';', start), span.size());
            const std::string pair = span.substr(start, end - start);
            keys.insert(pair.substr(0, pair.find('=')));
            start = end + 1;
        }
    }
    return keys;
}

// Checks both directions: each key of the plugin must have a span of its own or open one as
// "key=", and each key set in a span must be one the plugin takes. Bare spans are not held against
// the plugin, since they may name other things.
void ExpectReadmeAgrees(const Described& plugin, const std::string& heading) {
    SCOPED_TRACE(heading);
    const std::vector<std::string> spans = Spans(Section(heading));
    const std::vector<std::string> keys = plugin.Keys();
    // Without this a plugin that failed to open would pass the first loop with nothing to compare.
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) {
        bool named = false;
        for (const std::string& span : spans) {
            // The "=" in the prefix keeps a key such as fps from matching a longer one that begins
            // with the same letters.
            named = named || span == key || span.rfind(key + "=", 0) == 0;
        }
        EXPECT_TRUE(named) << "the README does not name option " << key;
    }
    const std::set<std::string> described(keys.begin(), keys.end());
    for (const std::string& key : KeysShown(spans)) {
        EXPECT_EQ(described.count(key), 1u)
            << "the README shows " << key << "=..., which the plugin does not take";
    }
}

TEST(PluginDescriptionsTest, TheReadmeNamesEveryOptionOfTestsrcAndNoOther) {
    const Described testsrc(TESTSRC_PLUGIN);
    ExpectReadmeAgrees(testsrc, "### testsrc");
}

TEST(PluginDescriptionsTest, TheReadmeNamesEveryOptionOfTheAvPluginAndNoOther) {
    if (std::string(AV_PLUGIN).empty()) {
        GTEST_SKIP() << "the av plugin is not built here (no FFmpeg development packages)";
    }
    const Described av(AV_PLUGIN);
    ExpectReadmeAgrees(av, "## Opening a camera");
}

// The schemes the av plugin names are the names the shipped config lists it under.
TEST(PluginDescriptionsTest, TheShippedConfigListsTheAvPluginUnderTheSchemesItServes) {
    if (std::string(AV_PLUGIN).empty()) {
        GTEST_SKIP() << "the av plugin is not built here (no FFmpeg development packages)";
    }
    const Described av(AV_PLUGIN);
    const pluginmanager::ParsedConfig config =
        pluginmanager::ParseConfig(ReadFile(SLUICE_SHIPPED_CONFIG));
    // Entries are compared only if the whole config parsed without an error.
    ASSERT_EQ(config.errorLine, 0u);
    std::set<std::string> listed;
    // Keeps the file name after the last separator of either kind; with no separator, npos + 1 is
    // 0 and the whole string stays.
    const std::string library =
        std::string(AV_PLUGIN).substr(std::string(AV_PLUGIN).find_last_of("/\\") + 1);
    for (const pluginmanager::ConfigEntry& entry : config.entries) {
        // Compares the end of the path, so the config may put any folder before the file name. The
        // size check comes first because the subtraction would wrap for a shorter path.
        if (entry.path.size() >= library.size() &&
            entry.path.compare(entry.path.size() - library.size(), library.size(), library) == 0) {
            listed.insert(entry.name);
        }
    }
    EXPECT_EQ(listed, av.Schemes());
}

}  // namespace
}  // namespace sluice::test
