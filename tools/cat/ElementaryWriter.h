// ElementaryWriter.h - one track alone, as its codec's own file format: .h264 and .h265 (Annex
// B), .aac (ADTS), .mjpeg (JPEG pictures one after the other).
//
// The track is the first of the format's kind to deliver a frame, and must have the format's
// codec; further streams of that kind are left out.
// Video starts at a key frame, and again at one after a discontinuity (the frames in between
// could not be decoded); an H.264 or H.265 key frame without its parameter sets gets the last
// ones in front. Frames of other tracks are counted as left out.
#ifndef SLUICE_TOOLS_CAT_ELEMENTARYWRITER_H
#define SLUICE_TOOLS_CAT_ELEMENTARYWRITER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "FrameSink.h"
#include "NalUnits.h"
#include "OutputFormat.h"
#include "Timeline.h"
#include "TrackId.h"

namespace sluice::cat {

class ElementaryWriter : public FrameSink {
public:
    ElementaryWriter(const FormatInfo& format, const SinkTargets& targets);

    SinkOutcome Take(const SluiceFrame& frame) override;
    SinkOutcome Finish() override;

    // Frames of other kinds in a row, from the start, after which the source counts as having
    // no track of the format's kind.
    static constexpr uint64_t kPatience = 250;

private:
    SinkOutcome Refuse(const TrackId& track);
    SinkOutcome Write(const SluiceFrame& frame, int64_t time);

    const FormatInfo& m_format;
    Timeline m_timeline;
    ParameterSets m_sets;
    bool m_awaitKey;                 // video: frames are left out until a key frame
    std::optional<TrackId> m_own;    // the track written, once its first frame came
    std::optional<TrackId> m_other;  // the latest track of another kind
    uint64_t m_othersFirst = 0;      // frames of other kinds before the first of our kind
    std::vector<uint8_t> m_buffer;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_ELEMENTARYWRITER_H
