// TrackStats.cpp - the per-track counters.
#include "TrackStats.h"

namespace sluice::cat {

// Call with m_lock held, since neither the search nor the append locks. A frame of an unknown
// track appends an entry with zero counters, which keeps the tracks in order of arrival. The
// reference points into the vector, and a later append may move its elements, so use it before
// releasing the lock.
TrackCount& TrackStats::TrackLocked(const SluiceFrame& frame) {
    const TrackId id = TrackId::Of(frame);
    for (TrackCount& track : m_tracks) {
        if (track.id == id) {
            return track;
        }
    }
    TrackCount track;
    track.id = id;
    m_tracks.push_back(track);
    return m_tracks.back();
}

void TrackStats::Written(const SluiceFrame& frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    TrackCount& track = TrackLocked(frame);
    track.frames += 1;
    track.bytes += frame.length;
    if (frame.kind == SLUICE_MEDIA_VIDEO) {
        if ((frame.flags & SLUICE_FRAME_KEY) != 0) {
            track.keyFrames += 1;
        }
        // Width and height change together, and a frame without a width keeps the last known size.
        if (frame.width != 0) {
            track.width = frame.width;
            track.height = frame.height;
        }
    }
}

void TrackStats::Skipped(const SluiceFrame& frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    TrackLocked(frame).skipped += 1;
}

std::vector<TrackCount> TrackStats::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tracks;
}

TrackTotals TrackStats::Totals() const {
    // Snapshot takes the lock, which is not recursive, so it must not be held here.
    return TotalsOf(Snapshot());
}

TrackTotals TotalsOf(const std::vector<TrackCount>& tracks) {
    TrackTotals totals;
    for (const TrackCount& track : tracks) {
        totals.frames += track.frames;
        totals.keyFrames += track.keyFrames;
        totals.bytes += track.bytes;
    }
    return totals;
}

}  // namespace sluice::cat
