// The registry lock's stripes: one for each processor a reader can run on, and no more.
#include "core/ReadMostlyLock.h"

#include <gtest/gtest.h>

namespace sluice {
namespace {

// A reader picks its stripe with a mask, so the count must be a power of two; every processor
// needs a stripe of its own up to the cap, and more than the next power of two would be stripes
// that only writers take.
TEST(ReadMostlyLockTest, StripesAreThePowerOfTwoAtOrAboveTheProcessorsUpToTheCap) {
    constexpr unsigned kCap = ReadMostlyLock::kStripes;
    for (unsigned processors = 0; processors <= 3 * kCap; ++processors) {
        SCOPED_TRACE(processors);
        const unsigned stripes = ReadMostlyLock::StripesFor(processors);
        EXPECT_EQ(stripes & (stripes - 1), 0u) << stripes << " is not a power of two";
        EXPECT_GE(stripes, processors < kCap ? processors : kCap);
        EXPECT_LE(stripes, kCap);
        if (processors > 1) {
            EXPECT_LT(stripes, 2 * processors);
        } else {
            EXPECT_EQ(stripes, 1u);
        }
    }
}

// The lock made on this machine: readers on every processor land on a stripe a writer takes.
TEST(ReadMostlyLockTest, AWriterAndAReaderTakeTheStripesOfThisMachineAndLeaveThemFree) {
    ReadMostlyLock lock;
    { WriteGuard writer(lock); }
    { ReadGuard reader(lock); }
    { WriteGuard writer(lock); }  // would hang if the reader had left its stripe taken
    EXPECT_GE(ReadMostlyLock::StripesFor(platform::ProcessorCount()), 1u);
}

}  // namespace
}  // namespace sluice
