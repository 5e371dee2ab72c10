// TrackId.h - what tells one track from another: its kind, which stream of that kind it is (as
// SluiceFrame's `stream` says, 0 where the plugin does not), and its codec.
#ifndef SLUICE_TOOLS_CAT_TRACKID_H
#define SLUICE_TOOLS_CAT_TRACKID_H

#include <cstdint>
#include <string>

#include "MediaNames.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {

struct TrackId {
    uint32_t kind = 0;  // SLUICE_MEDIA_*
    uint32_t stream = 0;
    uint32_t codec = 0;

    // The track of a whole frame (CatSession::Whole).
    static TrackId Of(const SluiceFrame& frame) { return {frame.kind, frame.stream, frame.codec}; }

    bool operator==(const TrackId& other) const {
        return kind == other.kind && stream == other.stream && codec == other.codec;
    }
    bool operator!=(const TrackId& other) const { return !(*this == other); }

    // "H264 video", "AAC audio 2".
    std::string Name() const { return tools::TrackName(kind, codec, stream); }
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_TRACKID_H
