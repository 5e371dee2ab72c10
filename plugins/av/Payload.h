// Payload.h - the bytes a frame hands out: the packet's own or a buffer of the reader's.
#ifndef SLUICE_AV_PAYLOAD_H
#define SLUICE_AV_PAYLOAD_H

#include <cstddef>
#include <cstdint>

namespace sluice::av {

struct Payload {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_PAYLOAD_H
