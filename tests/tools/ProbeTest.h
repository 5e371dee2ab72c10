// ProbeTest.h - the fixture of the sluice-probe tests: the tool tests' folder and runner, and
// the parts of the probe's report a test looks at.
#ifndef SLUICE_TESTS_TOOLS_PROBETEST_H
#define SLUICE_TESTS_TOOLS_PROBETEST_H

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ToolTest.h"

namespace sluice::test {

class ProbeTest : public ToolTest {
protected:
    // The probe writes text, which Windows ends with CR LF: the report as the tests read it,
    // with plain line ends on every system.
    static ToolResult Run(std::vector<std::string> args, ToolRun run = {}) {
        ToolResult result = ToolTest::Run(std::move(args), std::move(run));
        if (SLUICE_TEST_WINDOWS) {
            for (std::string* text : {&result.out, &result.err}) {
                *text = std::regex_replace(*text, std::regex("\r\n"), "\n");
            }
        }
        return result;
    }

    // `pattern`, a regex written for the paths a POSIX system shows, for this system: on Windows
    // "/" stands for either separator, and the plugins the build made end in .dll, not .so.
    static std::string PathPattern(std::string pattern) {
        if (SLUICE_TEST_WINDOWS) {
            pattern = std::regex_replace(pattern, std::regex("testsrc\\.so"), "testsrc.dll");
            // An absolute path there may start with a drive.
            pattern = std::regex_replace(pattern, std::regex(" \\+/"), " +([A-Za-z]:)?/");
            pattern = std::regex_replace(pattern, std::regex("/"), "[/\\\\]");
        }
        return pattern;
    }

    // The entry of `report` (the probe's --json) for config line `line`; null when it has none.
    static nlohmann::json PluginOnLine(const nlohmann::json& report, int line) {
        for (const nlohmann::json& plugin : report.value("plugins", nlohmann::json::array())) {
            if (plugin.value("line", 0) == line) {
                return plugin;
            }
        }
        return nullptr;
    }

    // The first config line's entry of `report`: in a detail, the name's first line.
    static nlohmann::json FirstPlugin(const nlohmann::json& report) {
        const nlohmann::json plugins = report.value("plugins", nlohmann::json::array());
        EXPECT_FALSE(plugins.empty()) << report.dump();
        return plugins.empty() ? nlohmann::json() : plugins.front();
    }

    // A detail report's section for config line `line`: from "line N:" to the next blank line.
    static std::string Section(const std::string& report, size_t line) {
        const std::string head = "\nline " + std::to_string(line) + ":";
        const size_t start = report.find(head);
        if (start == std::string::npos) {
            return "";
        }
        const size_t end = report.find("\n\n", start + 1);
        return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    // The list's row for config line `line`: "  <line>  <name>  <verdict>  <library>".
    static std::string Row(const std::string& list, size_t line) {
        const std::regex row("(^|\n) +" + std::to_string(line) + "  ([^\n]*)");
        std::smatch match;
        return std::regex_search(list, match, row) ? match[2].str() : "";
    }

    // `sluice-probe --config <config> NAME` for each name: the detail reports, one after
    // another.
    static std::string Details(const std::string& config, const std::set<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += Run({SLUICE_PROBE, "--config", config, name}).out;
        }
        return text;
    }
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_TOOLS_PROBETEST_H
