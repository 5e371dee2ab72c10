// SluiceTest.h - the fixture of the unit tests: a fake plugin manager, a capturing log and
// in-process fake plugins, reset around every test; the library is left stopped after each.
#ifndef SLUICE_TESTS_SLUICETEST_H
#define SLUICE_TESTS_SLUICETEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "FakePlugins.h"
#include "sluice/Sluice.h"

class SluiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::TheManager().Reset();
        fake::TheLog().Clear();
        fake::ResetPlugins();
    }

    void TearDown() override {
        // A stop at count 0 does nothing, so surplus stops are harmless.
        for (int i = 0; i < 8; ++i)
            Sluice_Fini();
        fake::TheManager().Reset();
        fake::ResetPlugins();
    }

    static fake::Manager& Manager() { return fake::TheManager(); }
    static std::vector<fake::Record> Records() { return fake::TheLog().Records(); }
    static void ClearRecords() { fake::TheLog().Clear(); }

    // Lists `name` with fake plugin N's entries, less `omit`.
    template <int N>
    static void List(const std::string& name, const std::set<std::string>& omit = {}) {
        Manager().AddPlugin(name, fake::FakePlugin<N>::Entries(omit));
    }

    static void Start() {
        ASSERT_EQ(Sluice_Init(), 0);
        Manager().ClearCalls();
        ClearRecords();
    }

    // Checks one record: level, tag, the format exactly, and the formatted text with the line
    // field as any positive number.
    static void ExpectRecord(const fake::Record& record, int level, const std::string& tag,
                             const std::string& operation, const std::string& messageFormat,
                             const std::string& messageText) {
        EXPECT_EQ(record.level, level);
        EXPECT_EQ(record.tag, tag);
        EXPECT_EQ(record.format, "<%d>\t<%s>," + messageFormat);
        const std::string suffix = ">\t<" + operation + ">," + messageText;
        ASSERT_GE(record.text.size(), suffix.size() + 2) << record.text;
        EXPECT_EQ(record.text.substr(record.text.size() - suffix.size()), suffix);
        const std::string line = record.text.substr(1, record.text.size() - suffix.size() - 1);
        EXPECT_EQ(record.text[0], '<');
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << record.text;
        EXPECT_GT(std::stoi(line), 0);
    }

    static void ExpectOnlyError(const std::string& operation, const std::string& messageFormat,
                                const std::string& messageText) {
        auto records = Records();
        ASSERT_EQ(records.size(), 1u);
        ExpectRecord(records[0], 5, "StreamError", operation, messageFormat, messageText);
    }

    static void ExpectLoadRecord(const fake::Record& record, const std::string& name, int ret) {
        ExpectRecord(
            record, 3, "StreamInfo", "LoadPlugin", "sluice load plugin, plugin name[%s], ret[%d]",
            "sluice load plugin, plugin name[" + name + "], ret[" + std::to_string(ret) + "]");
    }

    // Creates and destroys one stream of `url`; true when one was created.
    static bool CanOpen(const std::string& url) {
        IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
        Sluice_DestroyInstance(stream);
        return stream != nullptr;
    }

    // Entry names of the calls plugin N received, in order.
    static std::vector<std::string> EntriesCalled(int n) {
        std::vector<std::string> names;
        for (const auto& c : fake::Plugin(n).Calls())
            names.push_back(c.entry);
        return names;
    }
};

#endif  // SLUICE_TESTS_SLUICETEST_H
