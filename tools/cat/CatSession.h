// CatSession.h - what sluice-cat's callbacks see: counters, the end of the run, the output.
//
// The plugin calls OnData and OnMessage from its own thread; the main thread waits, reads
// snapshots for the progress line and decides when to stop. Everything is under one mutex,
// except the write itself, which runs outside it so a full pipe never blocks the main thread.
#ifndef SLUICE_TOOLS_CAT_CATSESSION_H
#define SLUICE_TOOLS_CAT_CATSESSION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "PayloadWriter.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {

enum class EndReason {
    kNone,             // still running
    kFrameLimit,       // --frames reached
    kDuration,         // --duration reached
    kEndOfStream,      // the plugin said so
    kStreamError,      // the plugin reported an error
    kStoppedByPlugin,  // STOPPED with no reason before it
    kInterrupted,      // SIGINT or SIGTERM
    kWriteFailed,      // the output refused a payload
};

// The words for a reason in the summary and in JSON.
const char* EndReasonText(EndReason reason);
const char* EndReasonKey(EndReason reason);

struct Stats {
    uint64_t frames = 0;  // frames counted (and written, unless the write failed)
    uint64_t keyFrames = 0;
    uint64_t bytes = 0;
    uint64_t gaps = 0;  // times the sequence number did not follow the one before
    uint64_t reconnects = 0;
    uint32_t width = 0;  // of the last video frame that had one
    uint32_t height = 0;
    uint32_t codec = 0;
};

class CatSession {
public:
    // `writer` may be null (--null). `frameLimit` 0 means none.
    CatSession(PayloadWriter* writer, uint64_t frameLimit)
        : m_writer(writer), m_frameLimit(frameLimit) {}

    // The callbacks, in the form SluiceMedia.h gives; `user` is the session.
    static void OnData(intptr_t user, const SluiceFrame* frame);
    static void OnMessage(intptr_t user, int32_t code, intptr_t detail);

    // Waits up to `timeout` for the run to end on its own; the reason, or kNone.
    EndReason WaitForEnd(std::chrono::milliseconds timeout);

    // Ends the run from the main thread (limit, signal) unless it has ended already; also
    // makes a waiting write give up. Gives the reason that stands.
    EndReason End(EndReason reason);

    Stats Snapshot();
    intptr_t StreamError();  // the SLUICE_E_* of an error message, 0 when none

private:
    static bool IsEndMarker(const SluiceFrame& frame);
    void Data(const SluiceFrame& frame);
    void Message(int32_t code, intptr_t detail);
    void EndLocked(EndReason reason);

    PayloadWriter* const m_writer;
    const uint64_t m_frameLimit;
    std::mutex m_lock;
    std::condition_variable m_ended;
    Stats m_stats;                          // guarded by m_lock
    uint64_t m_nextSequence = 0;            // guarded by m_lock
    bool m_haveSequence = false;            // guarded by m_lock
    EndReason m_reason = EndReason::kNone;  // guarded by m_lock
    intptr_t m_streamError = 0;             // guarded by m_lock
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_CATSESSION_H
