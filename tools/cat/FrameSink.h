// FrameSink.h - where sluice-cat's frames go: raw payloads, one elementary stream, or a
// container. Which one is the output format's (OutputFormat.h); MakeFrameSink picks it.
//
// Take is called from the plugin's thread for each delivered frame, one call at a time; Finish
// once from the main thread after the stream has stopped (no Take runs or follows). A sink
// counts what it writes and leaves out in TrackStats and asks RunLimits before each write.
#ifndef SLUICE_TOOLS_CAT_FRAMESINK_H
#define SLUICE_TOOLS_CAT_FRAMESINK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "OutputFormat.h"
#include "PayloadWriter.h"
#include "RunLimits.h"
#include "Timeline.h"
#include "TrackId.h"
#include "TrackStats.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {

enum class SinkOutcome {
    kGoOn,           // taken (written, held back or left out); more may come
    kFrameLimit,     // --frames reached: the run is over
    kDurationLimit,  // --duration reached
    kRefused,        // the source's tracks do not fit the format; Error() names what it has
    kFailed,         // the output failed; Error() says how
    kAborted,        // a write gave up because the run was ended meanwhile
};

struct SinkTargets {
    PayloadWriter* output;   // null for --null: nothing is written, everything counts
    std::string outputName;  // for messages: "out.h264", "stdout"
    TrackStats* stats;
    RunLimits* limits;
};

class FrameSink {
public:
    explicit FrameSink(const SinkTargets& targets) : m_targets(targets) {}
    virtual ~FrameSink() = default;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    // `frame` is whole (every field present) and is no empty end-of-stream marker.
    virtual SinkOutcome Take(const SluiceFrame& frame) = 0;

    // Writes what was held back and the container's end; kGoOn when all went out.
    virtual SinkOutcome Finish() = 0;

    // Why the last kRefused or kFailed.
    const std::string& Error() const { return m_error; }

    // How often a file's gathered bytes are written out at the latest.
    static constexpr std::chrono::milliseconds kFlushPeriod{500};

protected:
    SinkOutcome Fail(SinkOutcome outcome, std::string error) {
        m_error = std::move(error);
        return outcome;
    }

    // kGoOn when a frame at `timeUs` may be written, else the limit that stops the run.
    SinkOutcome Admit(int64_t timeUs) const;

    // Counts `frame`, just written at `timeUs`; kFrameLimit when that was the last one.
    SinkOutcome Written(const SluiceFrame& frame, int64_t timeUs);

    // `frame` stays out of the output.
    void LeftOut(const SluiceFrame& frame) { m_targets.stats->Skipped(frame); }

    // An H.264 or H.265 frame without a slice: a source that breaks off can hand over an access
    // unit that is only its delimiter or its parameter sets, and a decoder finds no frame in it.
    static bool WithoutPicture(const SluiceFrame& frame);

    // Leaves out such a frame. It takes no time on `timeline` (it shows nothing), but a
    // discontinuity it carries still starts the timeline's next stretch.
    SinkOutcome LeaveOutWithoutPicture(const SluiceFrame& frame, Timeline* timeline);

    // Writes `size` bytes to the output (nothing with --null).
    SinkOutcome WriteBytes(const uint8_t* data, size_t size);

    // What went to the output so far ends whole units (frames, a fragment): it is written out
    // when `due` (a video key frame, a container's cut) or half a second after the last time,
    // so a killed run loses about the last second at most and its file ends cleanly.
    SinkOutcome Commit(bool due);

    // "H264 video, AAC audio": the tracks delivered so far, `track` included.
    std::string TracksSeen(const TrackId& track) const;

    const SinkTargets m_targets;

private:
    std::string m_error;
    std::chrono::steady_clock::time_point m_lastFlush;
    bool m_flushed = false;  // the first frame goes out at once: a file of one frame plays
};

// The sink for `format`; null with *error when this build cannot write it (a container without
// FFmpeg's libraries).
std::unique_ptr<FrameSink> MakeFrameSink(OutputFormat format, const SinkTargets& targets,
                                         std::string* error);

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_FRAMESINK_H
