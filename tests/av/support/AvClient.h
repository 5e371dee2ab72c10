// AvClient.h - one stream of the av plugin, opened through libsluice.so in the test process,
// with every frame and message it gives recorded for the test to look at.
#ifndef SLUICE_TESTS_AV_AVCLIENT_H
#define SLUICE_TESTS_AV_AVCLIENT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"

namespace sluice::avtest {

struct Got {
    uint32_t kind;
    uint32_t codec;
    uint32_t flags;
    int64_t pts;
    uint64_t sequence;
    uint32_t width;
    uint32_t height;
    uint32_t stream;  // 0 when the frame has no such field
    std::vector<uint8_t> data;
    bool key() const { return (flags & SLUICE_FRAME_KEY) != 0; }
};

struct Message {
    int32_t code;
    intptr_t detail;
};

class AvClient {
public:
    explicit AvClient(const std::string& url);
    ~AvClient();

    IStreamInterface* stream() { return m_stream; }
    // Forgets a stream that the test destroyed itself.
    void Release() { m_stream = nullptr; }
    intptr_t Start(const std::string& options);
    intptr_t Stop() { return m_stream->StopStream(); }

    // Waits until `done` holds (checked under the record's lock) or `timeout` passes.
    bool WaitUntil(
        const std::function<bool(const std::vector<Got>&, const std::vector<Message>&)>& done,
        std::chrono::milliseconds timeout);
    // Waits for SLUICE_MSG_STOPPED, the last message of a run.
    bool WaitStopped(std::chrono::milliseconds timeout);
    bool WaitMessage(int32_t code, std::chrono::milliseconds timeout);

    std::vector<Got> Frames();
    std::vector<Got> Video();
    std::vector<Message> Messages();
    std::vector<int32_t> Codes();
    // The detail of the first message with `code`, or INTPTR_MIN.
    intptr_t Detail(int32_t code);
    // The texts of SLUICE_MSG_REASON, copied as they came (their messages keep detail 0).
    std::vector<std::string> Reasons();

    // Called from inside the data callback when set, after the frame is recorded and before
    // waiters are woken: what it changes is seen by the conditions of WaitUntil.
    std::function<void(const Got&)> onFrame;
    // The same for each message, after it is recorded.
    std::function<void(int32_t code, intptr_t detail)> onMessage;

private:
    static void OnData(intptr_t user, const SluiceFrame* frame);
    static void OnMessage(intptr_t user, int32_t code, intptr_t detail);

    std::string m_url;
    IStreamInterface* m_stream = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Got> m_frames;           // guarded by m_lock
    std::vector<Message> m_messages;     // guarded by m_lock
    std::vector<std::string> m_reasons;  // guarded by m_lock
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_AVCLIENT_H
