// kit/VideoEffect.h - the four picture values of SetVideoEffect and GetVideoEffect, unpacked.
#ifndef SLUICE_KIT_VIDEOEFFECT_H
#define SLUICE_KIT_VIDEOEFFECT_H

#include <cstdint>

#include "sluice/SluiceMedia.h"

namespace sluice::kit {

// The four values of SetVideoEffect / GetVideoEffect, each 0 to 100.
struct VideoEffect {
    int32_t brightness = SLUICE_VIDEO_EFFECT_NEUTRAL;
    int32_t contrast = SLUICE_VIDEO_EFFECT_NEUTRAL;
    int32_t saturation = SLUICE_VIDEO_EFFECT_NEUTRAL;
    int32_t hue = SLUICE_VIDEO_EFFECT_NEUTRAL;
};

}  // namespace sluice::kit

#endif  // SLUICE_KIT_VIDEOEFFECT_H
