// FrameSink.cpp - what every sink shares, and the choice of sink for a format.
#include "FrameSink.h"

#include "NalUnits.h"

#include "ContainerWriter.h"
#include "ElementaryWriter.h"
#include "RawWriter.h"

namespace sluice::cat {

// Carries the steps the sinks share around one write: Admit asks the limits, WriteBytes hands over
// the payload, Commit marks a whole unit and sometimes flushes, and Written counts it. Output
// results are turned into SinkOutcome, with the error text kept for failures. MakeFrameSink
// chooses the sink that uses them.
SinkOutcome FrameSink::Admit(int64_t timeUs) const {
    switch (m_targets.limits->Check(timeUs)) {
        case RunLimits::Verdict::kFrameLimit:
            return SinkOutcome::kFrameLimit;
        case RunLimits::Verdict::kDurationLimit:
            return SinkOutcome::kDurationLimit;
        case RunLimits::Verdict::kWrite:
            break;
    }
    return SinkOutcome::kGoOn;
}

// Counts first and then asks, so the last permitted frame itself ends the run instead of waiting
// for another to arrive.
SinkOutcome FrameSink::Written(const SluiceFrame& frame, int64_t timeUs) {
    m_targets.stats->Written(frame);
    m_targets.limits->Count(timeUs);
    return m_targets.limits->FramesSpent() ? SinkOutcome::kFrameLimit : SinkOutcome::kGoOn;
}

// A payload without a start code splits into no units and so counts as having no picture. Other
// codecs always give false.
bool FrameSink::WithoutPicture(const SluiceFrame& frame) {
    const bool nal = frame.codec == SLUICE_CODEC_H264 || frame.codec == SLUICE_CODEC_H265;
    return frame.kind == SLUICE_MEDIA_VIDEO && nal &&
           !HasPicture(frame.codec, SplitAnnexB(frame.codec, frame.data, frame.length));
}

SinkOutcome FrameSink::LeaveOutWithoutPicture(const SluiceFrame& frame, Timeline* timeline) {
    // Only the copy loses its time; its flags stay, which is how a discontinuity still reaches the
    // timeline. The statistics get the original frame.
    SluiceFrame timeless = frame;
    timeless.pts = SLUICE_NO_PTS;
    timeline->Place(timeless);
    LeftOut(frame);
    return SinkOutcome::kGoOn;
}

SinkOutcome FrameSink::WriteBytes(const uint8_t* data, size_t size) {
    if (m_targets.output == nullptr || size == 0) {
        return SinkOutcome::kGoOn;
    }
    switch (m_targets.output->Write(data, size)) {
        case PayloadWriter::Result::kFailed:
            return Fail(SinkOutcome::kFailed, m_targets.output->Error());
        case PayloadWriter::Result::kAborted:
            return SinkOutcome::kAborted;
        case PayloadWriter::Result::kWritten:
            break;
    }
    return SinkOutcome::kGoOn;
}

SinkOutcome FrameSink::Commit(bool due) {
    PayloadWriter* output = m_targets.output;
    if (output == nullptr) {
        return SinkOutcome::kGoOn;
    }
    PayloadWriter::Result result = output->Commit();
    const auto now = std::chrono::steady_clock::now();
    // There is no timer: the period is checked only when a unit is committed. After a flush at 0
    // ms, a frame at 300 ms is just committed and one at 520 ms is flushed. m_flushed keeps
    // m_lastFlush from being compared before it is set.
    if (result == PayloadWriter::Result::kWritten &&
        (due || !m_flushed || now - m_lastFlush >= kFlushPeriod)) {
        result = output->Flush();
        m_lastFlush = now;
        m_flushed = true;
    }
    switch (result) {
        case PayloadWriter::Result::kFailed:
            return Fail(SinkOutcome::kFailed, output->Error());
        case PayloadWriter::Result::kAborted:
            return SinkOutcome::kAborted;
        case PayloadWriter::Result::kWritten:
            break;
    }
    return SinkOutcome::kGoOn;
}

std::string FrameSink::TracksSeen(const TrackId& track) const {
    bool listed = false;
    std::string words;
    for (const TrackCount& count : m_targets.stats->Snapshot()) {
        listed = listed || count.id == track;
        words += (words.empty() ? "" : ", ") + count.id.Name();
    }
    // A track refused on its first frame has not been counted as written or skipped yet, so the
    // statistics may not list it.
    if (!listed) {
        words += (words.empty() ? "" : ", ") + track.Name();
    }
    return words;
}

std::unique_ptr<FrameSink> MakeFrameSink(OutputFormat format, const SinkTargets& targets,
                                         std::string* error) {
    // ElementaryWriter keeps a reference to this entry, so it must outlive the sink.
    const FormatInfo& info = InfoOf(format);
    if (info.container) {
        return MakeContainerWriter(info, targets, error);
    }
    if (info.codec != 0) {
        return std::make_unique<ElementaryWriter>(info, targets);
    }
    return std::make_unique<RawWriter>(targets);
}

}  // namespace sluice::cat
