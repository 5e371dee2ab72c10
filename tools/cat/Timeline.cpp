// Timeline.cpp - placing source times on the recording's timeline.
#include "Timeline.h"

#include <algorithm>

namespace sluice::cat {

// Turns source times into output times by adding one offset shared by all tracks, which keeps the
// tracks in step with each other. Place sets that offset at the first timed frame and again at
// each restart, from the per-track records it keeps up to date.
Timeline::Track* Timeline::TrackOf(const SluiceFrame& frame) {
    const TrackId id = TrackId::Of(frame);
    for (Track& track : m_tracks) {
        if (track.id == id) {
            return &track;
        }
    }
    return nullptr;
}

int64_t Timeline::EndOfAll() const {
    int64_t end = 0;
    for (const Track& track : m_tracks) {
        end = std::max(end, track.latest + track.step);
    }
    return end;
}

int64_t Timeline::Place(const SluiceFrame& frame) {
    const bool restart = (frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0 || m_restartPending;
    if (frame.pts == SLUICE_NO_PTS) {
        // Before the first timed frame there is nothing to restart from, so a flag is dropped
        // then.
        m_restartPending = restart && m_started;
        return SLUICE_NO_PTS;
    }
    m_restartPending = false;
    if (!m_started) {
        m_offset = -frame.pts;
        m_started = true;
    } else if (restart) {
        // With the latest frame at 1960000 and a step of 40000, the end is 2000000; a new pts of
        // 500000 gives the offset 1500000 and lands exactly there.
        m_offset = EndOfAll() - frame.pts;
        // A rise across the gap says nothing about a frame's length.
        for (Track& track : m_tracks) {
            track.inStretch = false;
        }
    }
    const int64_t time = frame.pts + m_offset;
    Track* track = TrackOf(frame);
    if (track == nullptr) {
        m_tracks.push_back({TrackId::Of(frame), time, time, 0, true});
        return time;
    }
    const int64_t rise = time - track->previous;
    // Falls in time, as decode order brings, are no frame length and are passed over.
    if (track->inStretch && rise > 0 && (track->step == 0 || rise < track->step)) {
        track->step = rise;
    }
    track->previous = time;
    track->latest = std::max(track->latest, time);
    track->inStretch = true;
    return time;
}

}  // namespace sluice::cat
