// ReadMostlyLock.h - the registry's lock: lookups on every stream creation read the registry,
// only plugin loading and unloading write it.
#ifndef SLUICE_CORE_READMOSTLYLOCK_H
#define SLUICE_CORE_READMOSTLYLOCK_H

#include "KIV_Mutex.h"
#include "platform/Processor.h"

namespace sluice {

// Runtime mutexes, one stripe per processor up to kStripes, each on cache lines of its own. A
// reader locks the one stripe of the processor it runs on, so readers running side by side write
// no shared memory and never wait for each other; a writer locks every stripe in use in index
// order, which shuts out all readers and any other writer. Why not one mutex: every reader wrote
// its cache line, and eight threads creating streams together went slower than one thread alone
// (docs/performance.md). Why only as many stripes as processors: a stripe no processor maps to
// is never taken by a reader, yet every writer paid for it, and a writer is each plugin's filing
// in a start. Each holder takes the lock once, through ReadGuard or WriteGuard, and never nests
// them.
class ReadMostlyLock {
public:
    ReadMostlyLock() : m_used(StripesFor(platform::ProcessorCount())) {}
    ReadMostlyLock(const ReadMostlyLock&) = delete;
    ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

    // The stripe of the processor the caller runs on: threads that run at the same time run on
    // different processors, so they take different stripes (up to kStripes processors). A
    // thread that moves on meanwhile only shares a stripe for one lookup.
    KIV_Mutex& ReaderStripe() {
        return m_stripes[platform::CurrentProcessor() & (m_used - 1)].mutex;
    }

    void LockAll() {
        for (unsigned i = 0; i < m_used; ++i) {
            m_stripes[i].mutex.Lock();
        }
    }

    void UnlockAll() {
        for (unsigned i = 0; i < m_used; ++i) {
            m_stripes[i].mutex.Unlock();
        }
    }

    // The stripes in use for `processors` processors: the power of two at or above the count (a
    // mask then picks a reader's stripe), at most kStripes.
    static constexpr unsigned StripesFor(unsigned processors) {
        unsigned stripes = 1;
        while (stripes < processors && stripes < kStripes) {
            stripes *= 2;
        }
        return stripes;
    }

    // 32: enough for the machines Sluice runs on, and few enough for a writer to hold at once.
    static constexpr unsigned kStripes = 32;

private:
    // 128 bytes: processors fetch cache lines in pairs, so 64 would still share a fetch.
    struct alignas(128) Stripe {
        KIV_Mutex mutex;
    };
    const unsigned m_used;  // a power of two, 1 to kStripes; fixed, so readers and writers agree
    Stripe m_stripes[kStripes];
};

// Holds the calling thread's stripe of `lock` for a scope: lookups and copies.
class ReadGuard {
public:
    explicit ReadGuard(ReadMostlyLock& lock) : m_guard(lock.ReaderStripe()) {}

private:
    KIV_Guard m_guard;
};

// Holds every stripe of `lock` for a scope: filing and removing.
class WriteGuard {
public:
    explicit WriteGuard(ReadMostlyLock& lock) : m_lock(lock) { m_lock.LockAll(); }
    ~WriteGuard() { m_lock.UnlockAll(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    ReadMostlyLock& m_lock;
};

}  // namespace sluice

#endif  // SLUICE_CORE_READMOSTLYLOCK_H
