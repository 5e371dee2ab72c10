// MediaTime.h - arithmetic on a source's times, which may be anything a hostile or broken
// source writes: a sum that does not fit is no time at all, never undefined behaviour.
#ifndef SLUICE_AV_MEDIATIME_H
#define SLUICE_AV_MEDIATIME_H

#include <cstdint>

#include "sluice/SluiceMedia.h"

namespace sluice::av {

// a + b, or SLUICE_NO_PTS when either is SLUICE_NO_PTS or the sum leaves int64_t.
inline int64_t AddTimes(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (a == SLUICE_NO_PTS || b == SLUICE_NO_PTS || __builtin_add_overflow(a, b, &sum)) {
        return SLUICE_NO_PTS;
    }
    return sum;
}

// a - b, in the same way.
inline int64_t SubtractTimes(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (a == SLUICE_NO_PTS || b == SLUICE_NO_PTS || __builtin_sub_overflow(a, b, &difference)) {
        return SLUICE_NO_PTS;
    }
    return difference;
}

}  // namespace sluice::av

#endif  // SLUICE_AV_MEDIATIME_H
