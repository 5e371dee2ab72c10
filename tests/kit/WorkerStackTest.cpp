// The worker's thread gets the stack the kit sets (kWorkerStackSize), or the size a body asks
// for; never the system's default of 8 MiB. Linux: the size is read back with
// pthread_getattr_np.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>

#include "sluice/PluginKit.h"

namespace sluice::test {
namespace {

// A stream whose run reports the size of its thread's stack and ends.
class StackProbe : public kit::Stream {
public:
    explicit StackProbe(size_t asked) : m_asked(asked) {}

    intptr_t Start(const char* /*url*/, const char* /*options*/) override {
        auto body = [this](kit::Worker&) {
            pthread_attr_t attributes;
            size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &size);
                pthread_attr_destroy(&attributes);
            }
            m_size.set_value(size);
        };
        return m_asked == 0 ? StartWorker(body) : StartWorker(body, m_asked);
    }

    std::future<size_t> Size() { return m_size.get_future(); }

private:
    const size_t m_asked;
    std::promise<size_t> m_size;
};

TEST(WorkerStackTest, TheWorkersStackIsTheKitsSizeOrTheOneAskedFor) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer gives every thread a stack of at least its own size";
#endif
    struct Row {
        const char* name;
        size_t asked;  // 0: the kit's own
        size_t least;
        size_t most;
    };
    const Row rows[] = {
        {"the kit's size", 0, kit::kWorkerStackSize, kit::kWorkerStackSize},
        {"two MiB asked for", 2 << 20, 2 << 20, 2 << 20},
        {"less than any system takes", 1, 16 * 1024, 64 * 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stream = std::make_shared<StackProbe>(row.asked);
        std::future<size_t> size = stream->Size();
        ASSERT_EQ(stream->Start("probe:", ""), SLUICE_OK);
        ASSERT_EQ(size.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const size_t got = size.get();
        EXPECT_GE(got, row.least);
        EXPECT_LE(got, row.most);
        EXPECT_EQ(stream->Stop(), SLUICE_OK);
    }
}

}  // namespace
}  // namespace sluice::test
