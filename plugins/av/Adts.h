// Adts.h - AAC frames as ADTS, the self-describing form SluiceMedia.h asks for.
#ifndef SLUICE_AV_ADTS_H
#define SLUICE_AV_ADTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Payload.h"

namespace sluice::av {

class AdtsWriter {
public:
    // Takes the stream's AudioSpecificConfig (the codec extradata). HE-AAC (v1 and v2) is
    // written with its AAC-LC core in the header. Returns false when the config is missing,
    // does not parse or fits no ADTS header (an object type past 4, an explicit rate, a channel
    // table); packets must then already be ADTS to be delivered.
    bool SetConfig(const uint8_t* config, size_t size);

    // Writes one raw AAC frame with an ADTS header in front to `*out`, or copies a packet that is
    // ADTS already. Returns false for a raw frame without a usable config, or one too long for
    // ADTS (8191 bytes with the header).
    bool Convert(const uint8_t* data, size_t size, std::vector<uint8_t>* out) const;

    // The same without a copy where none is needed: a packet that is ADTS already is `*unit`
    // as it is; a raw frame is written to the front of `*scratch`, which only ever grows.
    bool Convert(const uint8_t* data, size_t size, std::vector<uint8_t>* scratch,
                 Payload* unit) const;

private:
    bool m_ready = false;
    int m_profile = 0;  // audio object type - 1
    int m_rateIndex = 0;
    int m_channels = 0;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_ADTS_H
