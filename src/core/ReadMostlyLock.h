// ReadMostlyLock.h - the registry's lock: lookups on every stream creation read the registry,
// only plugin loading and unloading write it.
#ifndef SLUICE_CORE_READMOSTLYLOCK_H
#define SLUICE_CORE_READMOSTLYLOCK_H

#include "KIV_Mutex.h"
#include "platform/Processor.h"

namespace sluice {

// kStripes runtime mutexes, each on cache lines of its own. A reader locks the one stripe of the
// processor it runs on, so readers running side by side write no shared memory and never wait
// for each other; a writer locks every stripe in index order, which shuts out all readers and
// any other writer. Why not one mutex: every reader wrote its cache line, and eight threads
// creating streams together went slower than one thread alone (docs/performance.md). Each holder
// takes the lock once, through ReadGuard or WriteGuard, and never nests them.
class ReadMostlyLock {
public:
    ReadMostlyLock() = default;
    ReadMostlyLock(const ReadMostlyLock&) = delete;
    ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

    // The stripe of the processor the caller runs on: threads that run at the same time run on
    // different processors, so they take different stripes (up to kStripes processors). A
    // thread that moves on meanwhile only shares a stripe for one lookup.
    KIV_Mutex& ReaderStripe() { return m_stripes[platform::CurrentProcessor() % kStripes].mutex; }

    void LockAll() {
        for (Stripe& s : m_stripes) {
            s.mutex.Lock();
        }
    }

    void UnlockAll() {
        for (Stripe& s : m_stripes) {
            s.mutex.Unlock();
        }
    }

private:
    // 32: enough for the machines Sluice runs on, and few enough for a writer to hold at once.
    static constexpr unsigned kStripes = 32;
    // 128 bytes: processors fetch cache lines in pairs, so 64 would still share a fetch.
    struct alignas(128) Stripe {
        KIV_Mutex mutex;
    };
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
