// TrackStats.h - what sluice-cat counts per track: frames, key frames and bytes written, and the
// frames it did not write (before a key frame, or of a track the output does not take).
//
// A track is a TrackId: kind, stream and codec. The writers count from the plugin's thread; the
// main thread reads snapshots for the progress line and the summary. Both go through one mutex,
// held only to copy counters.
#ifndef SLUICE_TOOLS_CAT_TRACKSTATS_H
#define SLUICE_TOOLS_CAT_TRACKSTATS_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "TrackId.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {

struct TrackCount {
    TrackId id;
    uint32_t width = 0;  // video: of the latest frame that had a size; 0 when none did
    uint32_t height = 0;
    uint64_t frames = 0;  // written (with --null: taken)
    uint64_t keyFrames = 0;
    uint64_t bytes = 0;    // payload bytes of those frames, as delivered
    uint64_t skipped = 0;  // delivered and not written
};

// All tracks together: what the progress line and the limits speak of.
struct TrackTotals {
    uint64_t frames = 0;
    uint64_t keyFrames = 0;  // of video tracks
    uint64_t bytes = 0;
};

// Frames come whole: every field present (CatSession fills in what an older plugin lacks).
class TrackStats {
public:
    // `frame` went out whole.
    void Written(const SluiceFrame& frame);
    // `frame` was delivered and left out.
    void Skipped(const SluiceFrame& frame);

    // The tracks in the order their first frame came.
    std::vector<TrackCount> Snapshot() const;
    TrackTotals Totals() const;

private:
    TrackCount& TrackLocked(const SluiceFrame& frame);

    mutable std::mutex m_lock;
    std::vector<TrackCount> m_tracks;  // guarded by m_lock
};

// The totals of a snapshot.
TrackTotals TotalsOf(const std::vector<TrackCount>& tracks);

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_TRACKSTATS_H
