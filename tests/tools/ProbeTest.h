// ProbeTest.h - the fixture of the sluice-probe tests: the tool tests' folder and runner, and
// the parts of the probe's report a test looks at.
#ifndef SLUICE_TESTS_TOOLS_PROBETEST_H
#define SLUICE_TESTS_TOOLS_PROBETEST_H

#include <regex>
#include <set>
#include <string>

#include "ToolTest.h"

namespace sluice::test {

class ProbeTest : public ToolTest {
protected:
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
