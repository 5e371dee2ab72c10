// One protocol name on several lines of the config, through the real plugin manager. The first
// line's plugin serves the name; every later one is started and, since it cannot be filed, stopped
// again at once, so that no plugin runs when the manager closes its library. The test plugins
// hold a thread from their first start to their last stop, as plugins with a reader or a timer
// do: a library closed under its running thread crashes the process.
#include <string>
#include <thread>
#include <vector>

#include "RealStackTest.h"
#include "TestSystem.h"
#include "sluice/Sluice.h"

namespace {

using Lines = std::vector<std::string>;

using sluice::test::ThreadCount;

bool Mapped(const char* library) {
    return sluice::test::IsLibraryLoaded(library);
}

struct SharedNameRow {
    const char* label;
    sluice::test::PluginLines config;
    Lines afterStart;  // the plugins' events once the library is started
    Lines afterStop;   // and the events the final stop adds
};

void PrintTo(const SharedNameRow& row, std::ostream* out) {
    *out << row.label;
}

class SharedNameTest : public sluice::test::RealStackTest,
                       public ::testing::WithParamInterface<SharedNameRow> {
protected:
    void SetUp() override {
        RealStackTest::SetUp();
        SetEnvFile("THREAD_EVENTS", "events.txt");
    }

    Lines Events() const { return m_folder.Lines("events.txt"); }

    // Which library serves `url`: its ForceIFrame gives its id (first 1, second 2).
    static intptr_t ServedBy(const std::string& url) {
        IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
        if (stream == nullptr) {
            return 0;
        }
        const intptr_t id = stream->ForceIFrame();
        Sluice_DestroyInstance(stream);
        return id;
    }
};

TEST_P(SharedNameTest, EveryStartIsBalancedAndNoPluginThreadOutlivesTheFinalStop) {
    const SharedNameRow& row = GetParam();
    // A sanitizer's runtime starts a thread of its own at the first thread the process makes:
    // have that happen before the count.
    std::thread([] {}).join();
    const size_t threadsBefore = ThreadCount();
    WriteConfig(row.config);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Events(), row.afterStart);
    EXPECT_EQ(ServedBy("dup:x"), 1);  // the first line's plugin
    EXPECT_EQ(Messages(3, "StreamInfo", "LoadPlugin"),
              Lines(row.config.size(), "sluice load plugin, plugin name[dup], ret[0]"));

    Stop();
    Lines expected = row.afterStart;
    expected.insert(expected.end(), row.afterStop.begin(), row.afterStop.end());
    EXPECT_EQ(Events(), expected);
    EXPECT_FALSE(Mapped(THREAD_FIRST));
    EXPECT_FALSE(Mapped(THREAD_SECOND));
    EXPECT_EQ(sluice::test::ThreadCountOnceAt(threadsBefore),
              threadsBefore);  // a thread left running would run unmapped code
    EXPECT_EQ(ServedBy("dup:x"), 0);
}

const SharedNameRow kSharedNameRows[] = {
    {"TwoLibraries",
     {{"dup", THREAD_FIRST}, {"dup", THREAD_SECOND}},
     {"first init", "first thread started", "second init", "second thread started", "second fini",
      "second thread joined"},
     {"first fini", "first thread joined"}},
    // One library twice: its starts nest, and its thread lives until the last of its stops.
    {"OneLibraryOnTwoLines",
     {{"dup", THREAD_FIRST}, {"dup", THREAD_FIRST}},
     {"first init", "first thread started", "first init", "first fini"},
     {"first fini", "first thread joined"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, SharedNameTest, ::testing::ValuesIn(kSharedNameRows),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
