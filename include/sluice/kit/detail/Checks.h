// kit/detail/Checks.h - the ranges of SluiceMedia.h, checked before a stream class sees a value.
#ifndef SLUICE_KIT_DETAIL_CHECKS_H
#define SLUICE_KIT_DETAIL_CHECKS_H

#include <cstdint>

#include "sluice/SluiceMedia.h"
#include "sluice/kit/VideoEffect.h"

namespace sluice::kit::detail {

// Both ends count as inside. The arguments stay intptr_t so that Module tests them before
// narrowing to int32_t; where intptr_t has 64 bits, 4294967297 would otherwise pass as 1.
inline bool InRange(intptr_t value, intptr_t min, intptr_t max) {
    return value >= min && value <= max;
}

// The PTZ values that SluiceMedia.h allows for `command`.
inline bool ValidPtz(intptr_t command, intptr_t speed, intptr_t pan, intptr_t tilt, intptr_t zoom) {
    // Applies to every command, so a preset call with a speed out of range is refused too.
    if (!InRange(command, 0, SLUICE_PTZ_COMMAND_MAX) || !InRange(speed, 0, SLUICE_PTZ_SPEED_MAX)) {
        return false;
    }
    switch (command) {
        case SLUICE_PTZ_ABSOLUTE:
            return InRange(pan, -SLUICE_PTZ_PAN_MAX, SLUICE_PTZ_PAN_MAX) &&
                   InRange(tilt, -SLUICE_PTZ_TILT_MAX, SLUICE_PTZ_TILT_MAX) &&
                   InRange(zoom, 0, SLUICE_PTZ_ZOOM_MAX);
        case SLUICE_PTZ_RELATIVE:
            // A move from one end to the other spans twice the pan or tilt limit; zoom starts at
            // 0, so its limit is the whole span.
            return InRange(pan, -2 * SLUICE_PTZ_PAN_MAX, 2 * SLUICE_PTZ_PAN_MAX) &&
                   InRange(tilt, -2 * SLUICE_PTZ_TILT_MAX, 2 * SLUICE_PTZ_TILT_MAX) &&
                   InRange(zoom, -SLUICE_PTZ_ZOOM_MAX, SLUICE_PTZ_ZOOM_MAX);
        case SLUICE_PTZ_GOTO_PRESET:
        case SLUICE_PTZ_SET_PRESET:
            // Here pan carries the preset number, counted from 1; tilt and zoom go unchecked.
            return InRange(pan, 1, SLUICE_PTZ_PRESET_MAX);
        default:
            return true;  // continuous moves ignore pan, tilt and zoom
    }
}

// For values already held as int32_t, such as a stream's GetVideoEffect answer; one out of range
// fails all four.
inline bool ValidEffect(const VideoEffect& e) {
    const auto ok = [](int32_t v) {
        return v >= SLUICE_VIDEO_EFFECT_MIN && v <= SLUICE_VIDEO_EFFECT_MAX;
    };
    return ok(e.brightness) && ok(e.contrast) && ok(e.saturation) && ok(e.hue);
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_CHECKS_H
