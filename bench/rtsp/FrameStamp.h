// FrameStamp.h - the stamp that the benchmarks' RTSP server writes into every access unit it
// sends, and how a client finds it again: when the unit left the server and its number.
//
// The stamp is an H.264 SEI NAL unit of the kind "user data unregistered" (payload type 5): a
// UUID of its own and then "T" and "N", each followed by sixteen hex digits, the sending time
// (CLOCK_MONOTONIC, nanoseconds, the same clock in every process of the machine) and the
// unit's number from 0. Text and UUID hold no zero byte, so the unit needs no emulation
// prevention and passes every depacketizer and parser unchanged; decoders skip it.
#ifndef SLUICE_BENCH_FRAMESTAMP_H
#define SLUICE_BENCH_FRAMESTAMP_H

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sluice_bench {

inline constexpr uint8_t kStampUuid[16] = {0x53, 0x4c, 0x55, 0x49, 0x43, 0x45, 0x2d, 0x53,
                                           0x54, 0x41, 0x4d, 0x50, 0x2d, 0x76, 0x31, 0x21};
inline constexpr size_t kStampTextSize = 34;  // "T" + 16 digits + "N" + 16 digits
inline constexpr size_t kStampPayloadSize = sizeof kStampUuid + kStampTextSize;
// NAL header, payload type, payload size, payload, RBSP stop bit.
inline constexpr size_t kStampNalSize = 3 + kStampPayloadSize + 1;

inline uint64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Writes the stamp's NAL unit (no start code) to `out`, kStampNalSize bytes.
inline void WriteStampNal(uint64_t sentNs, uint64_t number, uint8_t* out) {
    out[0] = 0x06;  // SEI
    out[1] = 0x05;  // user data unregistered
    out[2] = static_cast<uint8_t>(kStampPayloadSize);
    std::memcpy(out + 3, kStampUuid, sizeof kStampUuid);
    char text[kStampTextSize + 1];
    std::snprintf(text, sizeof text, "T%016llxN%016llx", static_cast<unsigned long long>(sentNs),
                  static_cast<unsigned long long>(number));
    std::memcpy(out + 3 + sizeof kStampUuid, text, kStampTextSize);
    out[kStampNalSize - 1] = 0x80;
}

inline bool ReadHex16(const uint8_t* p, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t c = p[i];
        uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        v = (v << 4) | digit;
    }
    *value = v;
    return true;
}

// Finds the stamp in an access unit as a client gets it (any framing: the UUID is searched
// for). False when the unit has none.
inline bool FindStamp(const uint8_t* data, size_t size, uint64_t* sentNs, uint64_t* number) {
    const void* at = memmem(data, size, kStampUuid, sizeof kStampUuid);
    if (at == nullptr) {
        return false;
    }
    const auto* text = static_cast<const uint8_t*>(at) + sizeof kStampUuid;
    if (static_cast<size_t>(data + size - text) < kStampTextSize || text[0] != 'T' ||
        text[17] != 'N') {
        return false;
    }
    return ReadHex16(text + 1, sentNs) && ReadHex16(text + 18, number);
}

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_FRAMESTAMP_H
