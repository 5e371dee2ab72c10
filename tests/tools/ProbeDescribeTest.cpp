// sluice-probe NAME shows what a plugin says of itself, as gst-inspect-1.0 shows an element:
// its version, ABI and schemes, and each option with what it takes, its default and its help;
// --json carries the same. The plugins' own descriptions, read here straight from the
// libraries, are what the report must show.
#include <regex>
#include <string>
#include <vector>

#include "ProbeTest.h"
#include "TestSystem.h"
#include "sluice/SluiceDescribe.h"

namespace sluice::test {
namespace {

// What a user reads in the options' column: "integer 1 to 10000", "integer 0 to 64 or all".
std::string Accepts(const SluiceOptionDescription& o) {
    std::vector<std::string> words;
    if (o.type == SLUICE_OPTION_INT) {
        words.push_back(std::to_string(o.min) + " to " + std::to_string(o.max));
    }
    for (const char* const* w = o.words; w != nullptr && *w != nullptr; ++w) {
        words.emplace_back(*w);
    }
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    switch (o.type) {
        case SLUICE_OPTION_INT:
            return "integer " + text;
        case SLUICE_OPTION_BOOL:
            return "0 or 1";
        case SLUICE_OPTION_STRING:
            return "text";
        default:
            return text;
    }
}

std::string Escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class ProbeDescribeTest : public ProbeTest {
protected:
    // The shown report of `name` against the description of `library`.
    static void ExpectDescribed(const std::string& name, const std::string& library);
};

void ProbeDescribeTest::ExpectDescribed(const std::string& name, const std::string& library) {
    SCOPED_TRACE(name);
    std::string error;
    void* handle = OpenLibrary(library, &error);
    ASSERT_NE(handle, nullptr) << error;
    const auto describe =
        reinterpret_cast<SluicePluginDescribeFn>(FindSymbol(handle, SLUICE_DESCRIBE_ENTRY));
    ASSERT_NE(describe, nullptr);
    const SluicePluginDescription* d = describe();
    ASSERT_NE(d, nullptr);

    const ToolResult text = Run({SLUICE_PROBE, name});
    EXPECT_EQ(text.exitCode, 0) << Describe(text);
    const ToolResult json = Run({SLUICE_PROBE, "--json", name});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    const std::string abi = std::to_string(d->abiMajor) + "." + std::to_string(d->abiMinor);
    EXPECT_NE(text.out.find("  plugin   " + std::string(d->name) + " " + d->version + ": " +
                            d->summary + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  ABI      " + abi + " (this Sluice: " + abi + ")\n"),
              std::string::npos)
        << text.out;
    nlohmann::json description = FirstPlugin(Json(json))["description"];
    EXPECT_EQ(description["abi"], nlohmann::json({{"major", d->abiMajor}, {"minor", d->abiMinor}}))
        << json.out;
    ASSERT_GT(d->optionCount, 0u);
    nlohmann::json& options = description["options"];
    ASSERT_TRUE(options.is_array()) << json.out;
    EXPECT_EQ(options.size(), d->optionCount) << json.out;
    for (uint32_t i = 0; i < d->optionCount; ++i) {
        const SluiceOptionDescription& o = *SLUICE_OPTION_AT(d, i);
        SCOPED_TRACE(o.key);
        const std::string fallback =
            o.defaultValue != nullptr ? "default " + std::string(o.defaultValue) : "no default";
        const std::regex row("\n    " + Escaped(o.key) + " +" + Escaped(Accepts(o)) + " +" +
                             Escaped(fallback) + " +" + Escaped(o.help) + "\n");
        EXPECT_TRUE(std::regex_search(text.out, row)) << text.out;
        // In JSON, whole, in the plugin's order: type, range, words, default and help.
        nlohmann::json words = nlohmann::json::array();
        for (const char* const* w = o.words; w != nullptr && *w != nullptr; ++w) {
            words.push_back(*w);
        }
        const bool ranged = o.type == SLUICE_OPTION_INT || o.type == SLUICE_OPTION_BOOL;
        const char* types[] = {"?", "int", "bool", "string", "enum"};
        const nlohmann::json expected = {
            {"key", o.key},
            {"type", types[o.type <= 4 ? o.type : 0]},
            {"min", ranged ? nlohmann::json(o.min) : nlohmann::json()},
            {"max", ranged ? nlohmann::json(o.max) : nlohmann::json()},
            {"words", words},
            {"default", o.defaultValue != nullptr ? nlohmann::json(o.defaultValue) : nullptr},
            {"accepts", Accepts(o)},
            {"help", o.help},
        };
        EXPECT_EQ(i < options.size() ? options[i] : nlohmann::json(), expected);
    }
    CloseLibrary(handle);
}

TEST_F(ProbeDescribeTest, TestsrcAndRtspShowEveryOptionWithWhatItTakesAndItsDefault) {
    ExpectDescribed("testsrc", TESTSRC_PLUGIN);
    if (!SLUICE_AV_BUILT) {
        GTEST_SKIP() << "the av plugin is not built here (no FFmpeg development packages)";
    }
    const ToolResult json = Run({SLUICE_PROBE, "--json", "rtsp"});
    const nlohmann::json resolved = FirstPlugin(Json(json))["resolved"];
    ASSERT_TRUE(resolved.is_string()) << json.out;
    ExpectDescribed("rtsp", resolved.get<std::string>());
}

// The manager skips a plugin built for another major version, and the probe says so; one of a
// newer minor version is served; one without a description is served as ever.
TEST_F(ProbeDescribeTest, APluginOfAnotherAbiIsSkippedAndOneOfANewerMinorServed) {
    // The library column starts at the root of an absolute path: "/" here, "\\" on Windows.
    const char* const kRoot = SLUICE_TEST_WINDOWS ? "\\\\" : "/";
    const std::string conf = WriteConfig({{"future", NEXT_MAJOR_PLUGIN},   // line 3
                                          {"newer", NEWER_MINOR_PLUGIN},   // line 4
                                          {"plain", NO_STREAMS_PLUGIN}});  // line 5
    const ToolResult list = Run({SLUICE_PROBE, "--config", conf, "-v"});
    EXPECT_EQ(list.exitCode, 1) << Describe(list);
    const std::string next = std::to_string(SLUICE_PLUGIN_ABI_MAJOR + 1) + ".0";
    const std::string ours =
        std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + "." + std::to_string(SLUICE_PLUGIN_ABI_MINOR);
    EXPECT_TRUE(std::regex_search(
        Row(list.out, 3), std::regex("^future +skipped: built for plugin ABI " + Escaped(next) +
                                     ", this Sluice loads " +
                                     std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + "\\.x +" + kRoot)))
        << list.out;
    EXPECT_TRUE(
        std::regex_search(Row(list.out, 4), std::regex(std::string("^newer +served +") + kRoot)))
        << list.out;
    EXPECT_TRUE(
        std::regex_search(Row(list.out, 5), std::regex(std::string("^plain +served +") + kRoot)))
        << list.out;
    // The start agrees: the manager's warning names both versions.
    EXPECT_NE(list.out.find("skipped plugin future ("), std::string::npos) << list.out;

    const std::string details = Details(conf, {"future", "newer", "plain"});
    EXPECT_NE(details.find("  ABI      " + next + ", and this Sluice is " + ours +
                           ": another major version, so skipped\n"),
              std::string::npos)
        << details;
    EXPECT_NE(details.find("  ABI      " + std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + "." +
                           std::to_string(SLUICE_PLUGIN_ABI_MINOR + 1) +
                           ", newer than this "
                           "Sluice's " +
                           ours + ": what it adds goes unused\n"),
              std::string::npos)
        << details;
    EXPECT_NE(details.find("  plugin   no description (it exports no SluicePlugin_Describe)\n"),
              std::string::npos)
        << details;
    const ToolResult json = Run({SLUICE_PROBE, "--config", conf, "--json", "future"});
    EXPECT_EQ(FirstPlugin(Json(json))["verdict"], "other-abi") << json.out;
}

}  // namespace
}  // namespace sluice::test
