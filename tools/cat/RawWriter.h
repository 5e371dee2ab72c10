// RawWriter.h - the raw output: each frame's payload as delivered, in order, whatever its track.
// Also --null, which writes nothing and counts every frame.
#ifndef SLUICE_TOOLS_CAT_RAWWRITER_H
#define SLUICE_TOOLS_CAT_RAWWRITER_H

#include "FrameSink.h"
#include "Timeline.h"

namespace sluice::cat {

class RawWriter : public FrameSink {
public:
    explicit RawWriter(const SinkTargets& targets) : FrameSink(targets) {}

    SinkOutcome Take(const SluiceFrame& frame) override;
    SinkOutcome Finish() override { return SinkOutcome::kGoOn; }

private:
    Timeline m_timeline;  // for --duration only: the bytes go out as they came
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_RAWWRITER_H
