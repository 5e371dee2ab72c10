// Timeline.h - the times a recording gets: the source's presentation times moved so that the
// first frame is at 0, and kept rising when the source starts over after a reconnect or its
// clock steps back.
//
// A frame flagged SLUICE_FRAME_DISCONTINUITY opens a new stretch whose times are the source's
// new ones, placed right after the end of what came before: the end of the latest frame of each
// track, a frame's length being the smallest rise between two of its frames in a row (decode
// order may go up and down). So does a frame without the flag whose time lies further back than
// B-frames ever reorder (a camera's clock reset, a reconnect's new timeline that the plugin
// took for the old one, a 32-bit RTP clock's wrap that the reader rebased): left as they are,
// such times would make the rest of the recording squeeze into the moment before the step.
#ifndef SLUICE_TOOLS_CAT_TIMELINE_H
#define SLUICE_TOOLS_CAT_TIMELINE_H

#include <cstdint>
#include <vector>

#include "TrackId.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {

class Timeline {
public:
    // The time of `frame` in microseconds from the first placed frame, or SLUICE_NO_PTS for a
    // frame without one. Place every delivered frame, in order, also those left out of the
    // output: the discontinuity flag may be on one of them.
    int64_t Place(const SluiceFrame& frame);

    // Whether the frame placed last opened a new stretch (flagged, or a step back).
    bool OpenedStretch() const { return m_opened; }

private:
    struct Track {
        TrackId id;
        int64_t previous;  // the time of the track's frame before
        int64_t latest;    // the highest time placed
        int64_t step;      // the smallest rise seen, 0 before there is one
        bool inStretch;    // `previous` is of this stretch, so a rise from it is a step
    };
    Track* TrackOf(const SluiceFrame& frame);
    int64_t EndOfAll() const;
    static bool StepsBack(const Track* track, int64_t time);

    bool m_started = false;
    bool m_restartPending = false;  // a flagged frame had no time: the next timed one restarts
    bool m_opened = false;          // the frame placed last opened a stretch
    int64_t m_offset = 0;           // added to the source's time
    std::vector<Track> m_tracks;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_TIMELINE_H
