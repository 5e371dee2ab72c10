// CatSession.cpp - sluice-cat's data and message callbacks.
#include "CatSession.h"

namespace sluice::cat {

// Turns what the plugin's thread delivers into counters and one final reason that the main thread
// can poll. A frame goes from OnData through Data to the sink, whose outcome may end the run; a
// message goes from OnMessage to Message, which may end it too. Both paths, like End on the main
// thread, finish in EndLocked, where the first reason to arrive stands and wakes WaitForEnd. The
// remaining methods hand out copies of the state taken under m_lock.
const char* EndReasonText(EndReason reason) {
    switch (reason) {
        case EndReason::kNone:
            return "still running";
        case EndReason::kFrameLimit:
            return "frame limit reached";
        case EndReason::kDuration:
            return "duration reached";
        case EndReason::kEndOfStream:
            return "end of stream";
        case EndReason::kStreamError:
            return "stream error";
        case EndReason::kStoppedByPlugin:
            return "stopped by the plugin";
        case EndReason::kInterrupted:
            return "interrupted";
        case EndReason::kTerminated:
            return "terminated";
        case EndReason::kWriteFailed:
            return "write failed";
        case EndReason::kFormatRefused:
            return "output format refused";
    }
    return "?";
}

// A new EndReason needs a case both here and in EndReasonText; without one it comes out as "?".
const char* EndReasonKey(EndReason reason) {
    switch (reason) {
        case EndReason::kNone:
            return "running";
        case EndReason::kFrameLimit:
            return "frame-limit";
        case EndReason::kDuration:
            return "duration";
        case EndReason::kEndOfStream:
            return "end-of-stream";
        case EndReason::kStreamError:
            return "stream-error";
        case EndReason::kStoppedByPlugin:
            return "stopped-by-plugin";
        case EndReason::kInterrupted:
            return "interrupted";
        case EndReason::kTerminated:
            return "terminated";
        case EndReason::kWriteFailed:
            return "write-failed";
        case EndReason::kFormatRefused:
            return "format-refused";
    }
    return "?";
}

// Both callbacks run in the plugin's C frames: no exception may leave them. Memory running out
// while holding or muxing frames ends the run as a failed write.
void CatSession::OnData(intptr_t user, const SluiceFrame* frame) {
    // `user` carries the session's address as an integer, so the session must outlive the last
    // callback.
    auto* session = reinterpret_cast<CatSession*>(user);
    try {
        if (frame != nullptr) {
            session->Data(*frame);
        }
    } catch (...) {
        session->Faulted();
    }
}

void CatSession::OnMessage(intptr_t user, int32_t code, intptr_t detail) {
    auto* session = reinterpret_cast<CatSession*>(user);
    try {
        session->Message(code, detail);
    } catch (...) {
        session->Faulted();
    }
}

// Takes m_lock itself, which works in the catch blocks because unwinding has already released the
// guards of Data and Message. m_faulted is set even when an earlier reason stands.
void CatSession::Faulted() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faulted = true;
    EndLocked(EndReason::kWriteFailed);
}

bool CatSession::WasFaulted() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_faulted;
}

// An empty frame that only says the stream ended.
bool CatSession::IsEndMarker(const SluiceFrame& frame) {
    // Both conditions count: an end flag on a frame with a payload, or an empty frame without the
    // flag, still goes to the sink.
    return frame.length == 0 && SLUICE_FRAME_HAS(&frame, flags) &&
           (frame.flags & SLUICE_FRAME_END_OF_STREAM) != 0;
}

// Copies the fields but not the payload: `data` still points into the plugin's buffer, so a sink
// that keeps the frame must copy the bytes.
SluiceFrame CatSession::Whole(const SluiceFrame& frame) {
    SluiceFrame whole{};
    whole.size = sizeof whole;
    // 0 would be a real time, so a missing one needs its own value.
    whole.pts = SLUICE_NO_PTS;
    // The fields in order, each only when the plugin's struct reaches it.
    if (SLUICE_FRAME_HAS(&frame, kind)) {
        whole.kind = frame.kind;
    }
    if (SLUICE_FRAME_HAS(&frame, codec)) {
        whole.codec = frame.codec;
    }
    if (SLUICE_FRAME_HAS(&frame, flags)) {
        whole.flags = frame.flags;
    }
    if (SLUICE_FRAME_HAS(&frame, pts)) {
        whole.pts = frame.pts;
    }
    if (SLUICE_FRAME_HAS(&frame, sequence)) {
        whole.sequence = frame.sequence;
    }
    if (SLUICE_FRAME_HAS(&frame, length)) {
        whole.data = frame.data;
        // A null pointer gets length 0, so nobody downstream reads through it.
        whole.length = frame.data != nullptr ? frame.length : 0;
    }
    if (SLUICE_FRAME_HAS(&frame, height)) {
        whole.width = frame.width;
        whole.height = frame.height;
    }
    if (SLUICE_FRAME_HAS(&frame, stream)) {
        whole.stream = frame.stream;
    }
    return whole;
}

void CatSession::Data(const SluiceFrame& delivered) {
    if (IsEndMarker(delivered)) {
        return;  // a live source learns of its end only after its last frame: no frame of its own
    }
    const SluiceFrame frame = Whole(delivered);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_reason != EndReason::kNone) {
            return;  // frames after the end are not ours: the output stays exactly N frames
        }
        // Asks `delivered`, not `frame`: Whole fills a missing sequence with 0, and from the
        // second frame on each such 0 would count as a gap.
        if (SLUICE_FRAME_HAS(&delivered, sequence)) {
            // Counts breaks, not lost frames: after 5 and 6 the next expected is 7, so a 9 adds
            // one gap and 10 is expected next. A repeated number counts as well; the first frame
            // never does.
            if (m_haveSequence && frame.sequence != m_nextSequence) {
                m_gaps += 1;
            }
            m_haveSequence = true;
            m_nextSequence = frame.sequence + 1;
        }
        m_mediaTimed = m_mediaTimed || frame.pts != SLUICE_NO_PTS;
    }
    // m_lock is free during this call, so End may set a reason meanwhile; EndLocked below then
    // leaves that one standing.
    const SinkOutcome outcome = m_sink->Take(frame);
    std::lock_guard<std::mutex> guard(m_lock);
    switch (outcome) {
        case SinkOutcome::kGoOn:
        case SinkOutcome::kAborted:  // the main thread ended the run meanwhile
            break;
        case SinkOutcome::kFrameLimit:
            EndLocked(EndReason::kFrameLimit);
            break;
        case SinkOutcome::kDurationLimit:
            EndLocked(EndReason::kDuration);
            break;
        case SinkOutcome::kRefused:
            EndLocked(EndReason::kFormatRefused);
            break;
        case SinkOutcome::kFailed:
            EndLocked(EndReason::kWriteFailed);
            break;
    }
}

void CatSession::Message(int32_t code, intptr_t detail) {
    std::lock_guard<std::mutex> guard(m_lock);
    switch (code) {
        case SLUICE_MSG_END_OF_STREAM:
            EndLocked(EndReason::kEndOfStream);
            break;
        case SLUICE_MSG_ERROR:
            // Only the error that ends the run is recorded, so the code and the words belong to
            // the same event.
            if (m_reason == EndReason::kNone) {
                m_streamError = detail;
                m_failure = m_said;
            }
            // Cleared even for a later error, so its words are not taken for those of a following
            // reconnection.
            m_said.clear();
            EndLocked(EndReason::kStreamError);
            break;
        case SLUICE_MSG_STOPPED:
            EndLocked(EndReason::kStoppedByPlugin);
            break;
        case SLUICE_MSG_RECONNECTING:
            m_reconnects += 1;
            // A reconnection without words is only counted, so m_untold can hold fewer entries
            // than m_reconnects.
            if (!m_said.empty()) {
                m_untold.push_back(m_said);
                m_said.clear();
            }
            break;
        case SLUICE_MSG_REASON:
            // Kept until an ERROR or RECONNECTING message claims it; a second REASON before that
            // replaces the first.
            m_said = ShownText(reinterpret_cast<const char*>(detail));
            break;
        case SLUICE_MSG_START_REFUSED:
            m_refusal = ShownText(reinterpret_cast<const char*>(detail));
            break;
        default:
            break;  // STARTED, RECONNECTED and codes of others' plugins
    }
}

// A plugin's line as a terminal may show it: control bytes become '?', and it is cut short
// where a line of a message could never be that long.
std::string CatSession::ShownText(const char* text) {
    constexpr size_t kLongest = 1024;
    std::string shown;
    for (const char* c = text; c != nullptr && *c != '\0' && shown.size() < kLongest; ++c) {
        // Where char is signed, bytes from 0x80 up would compare as negative and UTF-8 letters
        // would turn into '?'.
        const auto byte = static_cast<unsigned char>(*c);
        shown += byte < 0x20 || byte == 0x7f ? '?' : *c;
    }
    return shown;
}

std::string CatSession::Reason() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failure;
}

std::vector<std::string> CatSession::TakeReconnects() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> taken;
    // The swap empties the member under the lock, so each entry is handed out once.
    taken.swap(m_untold);
    return taken;
}

std::string CatSession::Refusal() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_refusal;
}

// The caller must hold m_lock; std::mutex is not recursive, so locking again here would be
// undefined.
void CatSession::EndLocked(EndReason reason) {
    if (m_reason == EndReason::kNone) {
        m_reason = reason;
        m_ended.notify_all();
    }
}

EndReason CatSession::WaitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers spurious wakeups and a run that ended before the wait began.
    m_ended.wait_for(lock, timeout, [this] { return m_reason != EndReason::kNone; });
    return m_reason;
}

EndReason CatSession::End(EndReason reason) {
    std::lock_guard<std::mutex> guard(m_lock);
    EndLocked(reason);
    // May differ from the argument: End(kInterrupted) after the stream ended gives kEndOfStream.
    return m_reason;
}

Stats CatSession::Snapshot() {
    Stats stats;
    // Read before m_lock is taken, so gaps and reconnects may be slightly newer than the tracks.
    // The totals come from this same copy and agree with it.
    stats.tracks = m_stats->Snapshot();
    stats.totals = TotalsOf(stats.tracks);
    std::lock_guard<std::mutex> guard(m_lock);
    stats.gaps = m_gaps;
    stats.reconnects = m_reconnects;
    return stats;
}

bool CatSession::MediaTimed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mediaTimed;
}

intptr_t CatSession::StreamError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamError;
}

}  // namespace sluice::cat
