// CatSession.cpp - sluice-cat's data and message callbacks.
#include "CatSession.h"

namespace sluice::cat {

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
        case EndReason::kWriteFailed:
            return "write failed";
    }
    return "?";
}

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
        case EndReason::kWriteFailed:
            return "write-failed";
    }
    return "?";
}

void CatSession::OnData(intptr_t user, const SluiceFrame* frame) {
    if (frame != nullptr) {
        reinterpret_cast<CatSession*>(user)->Data(*frame);
    }
}

void CatSession::OnMessage(intptr_t user, int32_t code, intptr_t detail) {
    reinterpret_cast<CatSession*>(user)->Message(code, detail);
}

// An empty frame that only says the stream ended.
bool CatSession::IsEndMarker(const SluiceFrame& frame) {
    return frame.length == 0 && SLUICE_FRAME_HAS(&frame, flags) &&
           (frame.flags & SLUICE_FRAME_END_OF_STREAM) != 0;
}

void CatSession::Data(const SluiceFrame& frame) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_reason != EndReason::kNone) {
            return;  // frames after the end are not ours: the output stays exactly N frames
        }
    }
    PayloadWriter::Result written = PayloadWriter::Result::kWritten;
    if (m_writer != nullptr && frame.length > 0 && frame.data != nullptr) {
        written = m_writer->Write(frame.data, frame.length);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (written == PayloadWriter::Result::kFailed) {
        EndLocked(EndReason::kWriteFailed);
        return;
    }
    if (written == PayloadWriter::Result::kAborted) {
        return;  // the main thread ended the run meanwhile
    }
    if (IsEndMarker(frame)) {
        return;  // a live source learns of its end only after its last frame: no frame of its own
    }
    m_stats.frames += 1;
    m_stats.bytes += frame.length;
    if (SLUICE_FRAME_HAS(&frame, flags) && (frame.flags & SLUICE_FRAME_KEY) != 0) {
        m_stats.keyFrames += 1;
    }
    if (SLUICE_FRAME_HAS(&frame, sequence)) {
        if (m_haveSequence && frame.sequence != m_nextSequence) {
            m_stats.gaps += 1;
        }
        m_haveSequence = true;
        m_nextSequence = frame.sequence + 1;
    }
    if (SLUICE_FRAME_HAS(&frame, height) && frame.kind == SLUICE_MEDIA_VIDEO && frame.width != 0) {
        m_stats.width = frame.width;
        m_stats.height = frame.height;
    }
    if (SLUICE_FRAME_HAS(&frame, codec)) {
        m_stats.codec = frame.codec;
    }
    if (m_frameLimit != 0 && m_stats.frames >= m_frameLimit) {
        EndLocked(EndReason::kFrameLimit);
    }
}

void CatSession::Message(int32_t code, intptr_t detail) {
    std::lock_guard<std::mutex> guard(m_lock);
    switch (code) {
        case SLUICE_MSG_END_OF_STREAM:
            EndLocked(EndReason::kEndOfStream);
            break;
        case SLUICE_MSG_ERROR:
            if (m_reason == EndReason::kNone) {
                m_streamError = detail;
            }
            EndLocked(EndReason::kStreamError);
            break;
        case SLUICE_MSG_STOPPED:
            EndLocked(EndReason::kStoppedByPlugin);
            break;
        case SLUICE_MSG_RECONNECTING:
            m_stats.reconnects += 1;
            break;
        default:
            break;  // STARTED, RECONNECTED and codes of others' plugins
    }
}

void CatSession::EndLocked(EndReason reason) {
    if (m_reason == EndReason::kNone) {
        m_reason = reason;
        m_ended.notify_all();
    }
}

EndReason CatSession::WaitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait_for(lock, timeout, [this] { return m_reason != EndReason::kNone; });
    return m_reason;
}

EndReason CatSession::End(EndReason reason) {
    if (m_writer != nullptr) {
        m_writer->Abort();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    EndLocked(reason);
    return m_reason;
}

Stats CatSession::Snapshot() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stats;
}

intptr_t CatSession::StreamError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamError;
}

}  // namespace sluice::cat
