// KivlogTest.h - the fixture of the log library's tests: a log file of the test's own that
// KIVLOG_FILE names, read back as records. The tests every system shares are in kivlog_test.cpp;
// kivlog_posix_test.cpp and kivlog_windows_test.cpp hold each system's sinks.
#ifndef SLUICE_TESTS_LIBS_KIVLOGTEST_H
#define SLUICE_TESTS_LIBS_KIVLOGTEST_H

#include <gtest/gtest.h>

#include <string>

#include "LogRecords.h"
#include "TempFolder.h"
#include "TestSystem.h"
#include "kivlog.h"

namespace kivlog_test {

using sluice::test::LogCapture;
using sluice::test::Record;
using sluice::test::StderrCapture;
using sluice::test::TempFolder;

class KivlogTest : public ::testing::Test {
protected:
    // Most records here are information records, which the default level hides.
    void SetUp() override { sluice::test::SetEnv("KIVLOG_LEVEL", "3"); }
    void TearDown() override { sluice::test::UnsetEnv("KIVLOG_LEVEL"); }

    // The one record in the log file; fails the test if there is not exactly one.
    Record OnlyRecord() const {
        const auto records = log.Records();
        EXPECT_EQ(records.size(), 1u) << log.Text();
        return records.empty() ? Record{} : records.front();
    }

    std::string MessageOf(const std::string& text) {
        log.Clear();
        kivlog_write(KIVLOG_LEVEL_INFO, "Test", "%s", text.c_str());
        return OnlyRecord().message;
    }

    TempFolder dir;
    LogCapture log{dir.PathOf("log")};
};

}  // namespace kivlog_test

#endif  // SLUICE_TESTS_LIBS_KIVLOGTEST_H
