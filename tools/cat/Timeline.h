// Timeline.h - the times a recording gets: the source's presentation times moved so that the
// first frame is at 0, and kept rising when the source starts over after a reconnect.
//
// A frame flagged SLUICE_FRAME_DISCONTINUITY opens a new stretch whose times are the source's
// new ones, placed right after the end of what came before: the end of the latest frame of each
// track, a frame's length being the smallest rise between two of its frames in a row (decode
// order may go up and down).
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

    bool m_started = false;
    bool m_restartPending = false;  // a flagged frame had no time: the next timed one restarts
    int64_t m_offset = 0;           // added to the source's time
    std::vector<Track> m_tracks;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_TIMELINE_H
