// RawWriter.cpp - payloads out as they come.
#include "RawWriter.h"

namespace sluice::cat {

// Passes each frame through placing, admission, writing and commit; the first outcome other than
// kGoOn skips the remaining steps and is returned, so Written sees only frames that passed all.
SinkOutcome RawWriter::Take(const SluiceFrame& frame) {
    const int64_t time = m_timeline.Place(frame);
    SinkOutcome outcome = Admit(time);
    if (outcome == SinkOutcome::kGoOn) {
        outcome = WriteBytes(frame.data, frame.length);
    }
    if (outcome == SinkOutcome::kGoOn) {
        outcome = Commit(frame.kind == SLUICE_MEDIA_VIDEO && (frame.flags & SLUICE_FRAME_KEY) != 0);
    }
    return outcome == SinkOutcome::kGoOn ? Written(frame, time) : outcome;
}

}  // namespace sluice::cat
