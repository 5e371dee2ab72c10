// CatSession.h - what sluice-cat's callbacks see: counters, the end of the run, the output.
//
// The plugin calls OnData and OnMessage from its own thread; the main thread waits, reads
// snapshots for the progress line and decides when to stop. The session's state is under one
// mutex; the sink runs outside it, so a full pipe never blocks the main thread.
#ifndef SLUICE_TOOLS_CAT_CATSESSION_H
#define SLUICE_TOOLS_CAT_CATSESSION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FrameSink.h"
#include "TrackStats.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {

enum class EndReason {
    kNone,             // still running
    kFrameLimit,       // --frames reached
    kDuration,         // --duration reached
    kEndOfStream,      // the plugin said so
    kStreamError,      // the plugin reported an error
    kStoppedByPlugin,  // STOPPED with no reason before it
    kInterrupted,      // SIGINT
    kTerminated,       // SIGTERM
    kWriteFailed,      // the output refused a payload
    kFormatRefused,    // the source's tracks do not fit the output format
};

// The words for a reason in the summary and in JSON.
const char* EndReasonText(EndReason reason);
const char* EndReasonKey(EndReason reason);

struct Stats {
    std::vector<TrackCount> tracks;
    TrackTotals totals;
    uint64_t gaps = 0;  // times the sequence number did not follow the one before
    uint64_t reconnects = 0;
};

class CatSession {
public:
    // `sink` takes every frame; `stats` is the one it counts in.
    CatSession(FrameSink* sink, const TrackStats* stats) : m_sink(sink), m_stats(stats) {}

    // The callbacks, in the form SluiceMedia.h gives; `user` is the session.
    static void OnData(intptr_t user, const SluiceFrame* frame);
    static void OnMessage(intptr_t user, int32_t code, intptr_t detail);

    // Waits up to `timeout` for the run to end on its own; the reason, or kNone.
    EndReason WaitForEnd(std::chrono::milliseconds timeout);

    // Ends the run from the main thread (limit, signal) unless it has ended already. Gives the
    // reason that stands. The caller makes a waiting write give up (PayloadWriter::Abort).
    EndReason End(EndReason reason);

    Stats Snapshot();
    intptr_t StreamError();  // the SLUICE_E_* of an error message, 0 when none

    // Whether a frame came with a time: then --duration is media time, counted by the sink.
    bool MediaTimed();

    // Whether a callback ended the run on an exception (memory ran out).
    bool WasFaulted();

    // Why the plugin refused StartStream, as its SLUICE_MSG_START_REFUSED said, fit for a
    // terminal; empty when it said nothing.
    std::string Refusal();

    // The plugin's words for the run's failure (SLUICE_MSG_REASON before SLUICE_MSG_ERROR), fit
    // for a terminal; empty when it said nothing.
    std::string Reason();

    // The plugin's words for each reconnection since the last call, oldest first.
    std::vector<std::string> TakeReconnects();

    // `frame` with every field a frame of this build has; those an older plugin did not fill
    // in are 0, the time SLUICE_NO_PTS.
    static SluiceFrame Whole(const SluiceFrame& frame);

private:
    static bool IsEndMarker(const SluiceFrame& frame);
    static std::string ShownText(const char* text);
    void Data(const SluiceFrame& frame);
    void Message(int32_t code, intptr_t detail);
    void EndLocked(EndReason reason);
    void Faulted();

    FrameSink* const m_sink;
    const TrackStats* const m_stats;
    std::mutex m_lock;
    std::condition_variable m_ended;
    uint64_t m_gaps = 0;                    // guarded by m_lock
    uint64_t m_reconnects = 0;              // guarded by m_lock
    uint64_t m_nextSequence = 0;            // guarded by m_lock
    bool m_haveSequence = false;            // guarded by m_lock
    bool m_mediaTimed = false;              // guarded by m_lock
    bool m_faulted = false;                 // guarded by m_lock
    EndReason m_reason = EndReason::kNone;  // guarded by m_lock
    intptr_t m_streamError = 0;             // guarded by m_lock
    std::string m_refusal;                  // guarded by m_lock
    std::string m_said;                     // guarded by m_lock; the last SLUICE_MSG_REASON
    std::string m_failure;                  // guarded by m_lock; the reason of the error
    std::vector<std::string> m_untold;      // guarded by m_lock; reconnections not yet taken
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_CATSESSION_H
