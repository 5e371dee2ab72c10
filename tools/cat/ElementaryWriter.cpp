// ElementaryWriter.cpp - choosing the track and its frames.
#include "ElementaryWriter.h"

#include "MediaNames.h"

namespace sluice::cat {

// Writes a single track as a bare elementary stream. Take places each frame on the timeline,
// settles on the track from the first frame of the format's kind, drops what a player could not
// start from, asks the run limits and hands the rest to Write. Write puts remembered parameter
// sets in front of a key frame that lacks them, then commits and counts it. A source that does not
// fit ends in Refuse, from Take or, if it stopped early, from Finish.
ElementaryWriter::ElementaryWriter(const FormatInfo& format, const SinkTargets& targets)
    : FrameSink(targets),
      m_format(format),
      m_sets(format.codec),
      m_awaitKey(format.kind == SLUICE_MEDIA_VIDEO) {}

SinkOutcome ElementaryWriter::Refuse(const TrackId& track) {
    std::string text = m_targets.outputName + " takes " +
                       tools::TrackName(m_format.kind, m_format.codec) + " alone; the source has " +
                       TracksSeen(track);
    text += track.codec == SLUICE_CODEC_TESTSRC
                ? ". testsrc frames are written raw: --format raw, or a file of another extension"
                : ". .ts, .mkv and .mp4 take every track; --format raw writes the payloads as "
                  "they come";
    return Fail(SinkOutcome::kRefused, text);
}

SinkOutcome ElementaryWriter::Take(const SluiceFrame& frame) {
    if (WithoutPicture(frame)) {
        // The frame is dropped here, so its discontinuity has to be remembered; otherwise the next
        // non-key frame would be written straight after the break.
        m_awaitKey = m_awaitKey || (frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0;
        return LeaveOutWithoutPicture(frame, &m_timeline);
    }
    const int64_t time = m_timeline.Place(frame);
    const TrackId track = TrackId::Of(frame);
    if (frame.kind != m_format.kind) {
        LeftOut(frame);
        m_other = track;
        // Counting stops mattering once our track is found: 249 audio frames and then a video
        // frame still work, while the 250th refuses the run.
        if (!m_own && ++m_othersFirst >= kPatience) {
            return Refuse(track);
        }
        return SinkOutcome::kGoOn;
    }
    if (!m_own) {
        // The first track of our kind is the one: it must have our codec.
        if (frame.codec != m_format.codec) {
            return Refuse(track);
        }
        m_own = track;
    } else if (track != *m_own) {
        LeftOut(frame);  // another stream of the same kind
        return SinkOutcome::kGoOn;
    }
    const bool key = (frame.flags & SLUICE_FRAME_KEY) != 0;
    if (m_format.kind == SLUICE_MEDIA_VIDEO) {
        if ((frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0) {
            m_awaitKey = true;
        }
        const bool nal = m_format.codec == SLUICE_CODEC_H264 || m_format.codec == SLUICE_CODEC_H265;
        if (nal &&
            !HasPicture(m_format.codec, SplitAnnexB(m_format.codec, frame.data, frame.length))) {
            LeftOut(frame);  // no picture in it: nothing a player could show
            return SinkOutcome::kGoOn;
        }
        if (m_awaitKey && !key) {
            LeftOut(frame);
            return SinkOutcome::kGoOn;
        }
        m_awaitKey = false;
    }
    // Asked only for frames that passed every filter, so a left-out frame cannot end the run at a
    // limit.
    const SinkOutcome admitted = Admit(time);
    return admitted == SinkOutcome::kGoOn ? Write(frame, time) : admitted;
}

SinkOutcome ElementaryWriter::Write(const SluiceFrame& frame, int64_t time) {
    const uint8_t* data = frame.data;
    size_t size = frame.length;
    const bool nal = m_format.codec == SLUICE_CODEC_H264 || m_format.codec == SLUICE_CODEC_H265;
    if (nal && (frame.flags & SLUICE_FRAME_KEY) != 0) {
        const std::vector<NalUnit> units = SplitAnnexB(m_format.codec, data, size);
        if (m_sets.Complete(units)) {
            m_sets.Remember(units);
        } else if (!m_sets.AnnexB().empty()) {
            // The units point into frame.data, not m_buffer, so rebuilding the buffer leaves them
            // valid. With nothing remembered yet, the key frame goes out as it came.
            m_sets.Prepend(units, &m_buffer);
            data = m_buffer.data();
            size = m_buffer.size();
        }
    }
    SinkOutcome outcome = WriteBytes(data, size);
    if (outcome == SinkOutcome::kGoOn) {
        outcome =
            Commit(m_format.kind == SLUICE_MEDIA_VIDEO && (frame.flags & SLUICE_FRAME_KEY) != 0);
    }
    return outcome == SinkOutcome::kGoOn ? Written(frame, time) : outcome;
}

// Catches sources too short for kPatience, say 100 audio frames and then the end. A source that
// delivered nothing is no error here.
SinkOutcome ElementaryWriter::Finish() {
    // A source that ended before any frame of ours, with frames of others.
    if (!m_own && m_other) {
        return Refuse(*m_other);
    }
    return SinkOutcome::kGoOn;
}

}  // namespace sluice::cat
