// ContainerWriter.h - .ts, .mkv and .mp4: every delivered track muxed through FFmpeg's
// libavformat, with its times.
//
// A container names its tracks in its header, but frames do not announce theirs: the first
// second of media is held back until every video track has had a key frame, then the header is
// written and the held frames follow. A track that begins later is left out. Times start at 0
// (the earliest frame) and keep rising across a reconnect or a step back of the source's times
// (Timeline.h); video starts at a key frame, and again at one after a discontinuity. When video
// had to wait for its first key frame, audio from before that frame is left out too, so that
// the tracks start together. MP4 is fragmented (a fragment per key frame, and a new one where
// the times start a new stretch): a file cut short by a crash still plays.
#ifndef SLUICE_TOOLS_CAT_CONTAINERWRITER_H
#define SLUICE_TOOLS_CAT_CONTAINERWRITER_H

#include <memory>
#include <string>

#include "FrameSink.h"
#include "OutputFormat.h"

namespace sluice::cat {

// The sink for `format` (a container); null with *error where this build of sluice-cat has no
// FFmpeg libraries.
std::unique_ptr<FrameSink> MakeContainerWriter(const FormatInfo& format, const SinkTargets& targets,
                                               std::string* error);

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_CONTAINERWRITER_H
