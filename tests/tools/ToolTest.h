// ToolTest.h - the fixture of the tool tests: a folder of the test's own with config files
// written into it (tests/support/TempFolder.h), and the tools run as subprocesses.
#ifndef SLUICE_TESTS_TOOLS_TOOLTEST_H
#define SLUICE_TESTS_TOOLS_TOOLTEST_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "ToolRunner.h"

namespace sluice::test {

class ToolTest : public ::testing::Test {
protected:
    ToolTest() : m_folder("sluice-tools") {}

    // Writes `text` as <folder>/<relative> and gives the path.
    std::string WriteFile(const std::string& relative, const std::string& text) {
        return m_folder.Write(relative, text);
    }

    // A config in <folder>/<subfolder>/Sluice_Plugin.ini with these `name = path` lines.
    std::string WriteConfig(const PluginLines& lines, const std::string& subfolder = "conf") {
        return m_folder.WriteConfig(lines, subfolder + "/Sluice_Plugin.ini");
    }

    static ToolResult Run(std::vector<std::string> args, ToolRun run = {}) {
        run.args = std::move(args);
        ToolResult result = RunTool(run);
        EXPECT_FALSE(result.timedOut) << "the tool hung; stderr so far:\n" << result.err;
        return result;
    }

    // The tool's stdout as a program reading its --json output sees it; a failure, and an empty
    // object, when stdout is no JSON object.
    static nlohmann::json Json(const ToolResult& r) {
        nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << "no JSON object on stdout:\n" << r.out;
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }

    static std::string Describe(const ToolResult& r) {
        return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
               "\n--- stderr\n" + r.err + "--- stdout\n" + r.out.substr(0, 2000);
    }

    TempFolder m_folder;
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_TOOLS_TOOLTEST_H
