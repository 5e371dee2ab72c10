// The C example plugin through the real plugin manager: a client that stops, or stops and starts
// again, its stream from inside the stream's own data callback leaves the plugin a thread it
// cannot join there. The final stop unloads the library, so every such thread has to be gone by
// then: one still on its way out would run unmapped code.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RealStackTest.h"
#include "TestSystem.h"
#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"

namespace {

using sluice::test::ThreadCountOnceAt;

// Restarts its stream from the data callback `restarts` times, then stops it there for good and
// tells the test, before its callback returns.
struct SelfStopper {
    IStreamInterface* stream = nullptr;
    int restarts = 0;
    std::mutex lock;
    std::condition_variable changed;
    bool over = false;
    intptr_t failed = 0;  // the first refused restart

    static void OnData(intptr_t user, const SluiceFrame*) {
        auto* self = reinterpret_cast<SelfStopper*>(user);
        self->stream->StopStream();
        if (self->restarts > 0) {
            --self->restarts;
            const intptr_t started = self->Start();
            if (started == 0) {
                return;
            }
            self->failed = started;
        }
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->over = true;
            self->changed.notify_all();
        }
        // A callback may go on after its stream's stop: the client may then destroy the stream
        // and stop the library while the plugin's thread has yet to come back into its code.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    intptr_t Start() {
        return stream->StartStream(reinterpret_cast<intptr_t>("example:x"),
                                   reinterpret_cast<intptr_t>("fps=1000"), 0);
    }

    bool WaitOver() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [this] { return over; });
    }
};

class ExamplePluginTest : public sluice::test::RealStackTest {};

TEST_F(ExamplePluginTest, NoThreadOfAStreamStoppedFromItsOwnCallbackOutlivesTheFinalStop) {
    // The count after the first round is the one every later round comes back to: threads of
    // the runtime's own start in that round (Wine starts one at the first stream's run).
    size_t threadsBefore = 0;
    WriteConfig({{"example", EXAMPLE_PLUGIN}});
    for (const int restarts : {0, 0, 0, 0, 5, 0, 0, 20, 0, 0, 0}) {
        SCOPED_TRACE(restarts);
        ASSERT_EQ(Start(), 0);
        SelfStopper stopper;
        stopper.restarts = restarts;
        stopper.stream = Sluice_CreateInstance("example:x");
        ASSERT_NE(stopper.stream, nullptr);
        stopper.stream->SetDataCallBack(reinterpret_cast<intptr_t>(&SelfStopper::OnData),
                                        reinterpret_cast<intptr_t>(&stopper));
        ASSERT_EQ(stopper.Start(), 0);
        EXPECT_TRUE(stopper.WaitOver());
        EXPECT_EQ(stopper.failed, 0);
        Sluice_DestroyInstance(stopper.stream);
        Stop();
        EXPECT_FALSE(sluice::test::IsLibraryLoaded(EXAMPLE_PLUGIN));
        // A thread that did outlive it would also crash the test, coming back into unmapped code.
        if (threadsBefore == 0) {
            threadsBefore = ThreadCountOnceAt(1);
            continue;
        }
        EXPECT_EQ(ThreadCountOnceAt(threadsBefore), threadsBefore)
            << "a plugin thread outlived the final stop";
    }
}

}  // namespace
