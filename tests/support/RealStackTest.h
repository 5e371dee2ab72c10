// RealStackTest.h - the fixture of the tests that run the library with the real plugin manager,
// log library and plugin libraries.
//
// Each test gets a folder of its own, made current (the library reads ".\Sluice_Plugin.ini"
// from the current folder), with the log library writing to log.txt in it. Starts and stops go
// through Start and Stop, which count, so that the end of the test stops the library exactly as
// often as the test left it started, and the next test begins with it stopped.
#ifndef SLUICE_TESTS_SUPPORT_REALSTACKTEST_H
#define SLUICE_TESTS_SUPPORT_REALSTACKTEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace sluice::test {

class RealStackTest : public ::testing::Test {
protected:
    RealStackTest() : m_folder("sluice-stack") {}
    void SetUp() override;
    void TearDown() override;

    // Sluice_Init and Sluice_Fini, counted.
    int32_t Start();
    void Stop();

    // Sluice_Plugin.ini in the test's folder.
    std::filesystem::path Config() const { return m_folder / "Sluice_Plugin.ini"; }
    void WriteConfig(const PluginLines& plugins) const { m_folder.WriteConfig(plugins); }
    void WriteConfigText(const std::string& text) const {
        m_folder.Write("Sluice_Plugin.ini", text);
    }

    // Sets the environment variable `name` to <folder>/<file> until the test ends; gives the
    // path. For the test plugins' event files.
    std::string SetEnvFile(const std::string& name, const std::string& file);

    std::filesystem::path LogPath() const { return m_folder / "log.txt"; }
    std::string LogText() const { return m_folder.Read("log.txt"); }
    // The messages of the log's records of `level` and `tag`, each from its "<line>\t<op>," on.
    std::vector<std::string> Messages(int level, const std::string& tag) const;
    // The library's records of `level`, `tag` and `operation`, each the text after "<op>,".
    std::vector<std::string> Messages(int level, const std::string& tag,
                                      const std::string& operation) const;
    // Whether a record of `level` and `tag` holds every one of `parts`.
    bool HasRecord(int level, const std::string& tag, const std::vector<std::string>& parts) const;
    // Whether any line of the log holds `part`.
    bool Logged(const std::string& part) const;

    // Creates and destroys one stream of `url`; true when one was created.
    static bool CanOpen(const std::string& url);

    TempFolder m_folder;

private:
    std::filesystem::path m_oldCwd;
    std::vector<std::string> m_env;  // variables to unset at the end
    int m_started = 0;               // successful Starts not yet balanced by a Stop
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_SUPPORT_REALSTACKTEST_H
