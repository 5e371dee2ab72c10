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

// In decode order, B-frames put a frame some frame lengths before the latest one: H.264 and
// H.265 reorder at most sixteen pictures. A second at the least, as a source's times jitter and
// one close pair would make a track's frame length look far shorter than it is.
constexpr int64_t kReorderFrames = 16;
constexpr int64_t kReorderAtLeastUs = 1000000;

bool Timeline::StepsBack(const Track* track, int64_t time) {
    return track != nullptr &&
           time < track->latest - std::max(kReorderFrames * track->step, kReorderAtLeastUs);
}

int64_t Timeline::Place(const SluiceFrame& frame) {
    const bool restart = (frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0 || m_restartPending;
    m_opened = false;
    if (frame.pts == SLUICE_NO_PTS) {
        m_restartPending = restart && m_started;
        return SLUICE_NO_PTS;
    }
    m_restartPending = false;
    Track* track = TrackOf(frame);
    if (!m_started) {
        m_offset = -frame.pts;
        m_started = true;
    } else if (restart || StepsBack(track, frame.pts + m_offset)) {
        m_offset = EndOfAll() - frame.pts;
        m_opened = true;
        // A rise across the gap says nothing about a frame's length.
        for (Track& each : m_tracks) {
            each.inStretch = false;
        }
    }
    const int64_t time = frame.pts + m_offset;
    if (track == nullptr) {
        m_tracks.push_back({TrackId::Of(frame), time, time, 0, true});
        return time;
    }
    const int64_t rise = time - track->previous;
    if (track->inStretch && rise > 0 && (track->step == 0 || rise < track->step)) {
        track->step = rise;
    }
    track->previous = time;
    track->latest = std::max(track->latest, time);
    track->inStretch = true;
    return time;
}

}  // namespace sluice::cat
