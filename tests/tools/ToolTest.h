// ToolTest.h - the fixture of the tool tests: a temporary folder, config files written into
// it, and the tools run as subprocesses.
#ifndef SLUICE_TESTS_TOOLS_TOOLTEST_H
#define SLUICE_TESTS_TOOLS_TOOLTEST_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace sluice::test {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sluice-tools-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes `text` as m_dir/<relative> and gives the path.
    std::string WriteFile(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = m_dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A config in m_dir/<folder>/Sluice_Plugin.ini with these `name = path` lines.
    std::string WriteConfig(const std::vector<std::pair<std::string, std::string>>& lines,
                            const std::string& folder = "conf") {
        std::string text = "; written by the test\n[Plugins]\n";
        for (const auto& [name, path] : lines)
            text += name + " = " + path + "\n";
        return WriteFile(folder + "/Sluice_Plugin.ini", text);
    }

    static ToolResult Run(std::vector<std::string> args, ToolRun run = {}) {
        run.args = std::move(args);
        ToolResult result = RunTool(run);
        EXPECT_FALSE(result.timedOut) << "the tool hung; stderr so far:\n" << result.err;
        return result;
    }

    static std::string Describe(const ToolResult& r) {
        return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
               "\n--- stderr\n" + r.err + "--- stdout\n" + r.out.substr(0, 2000);
    }

    std::filesystem::path m_dir;
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_TOOLS_TOOLTEST_H
