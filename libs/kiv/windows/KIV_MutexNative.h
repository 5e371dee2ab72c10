/*
 * KIV_MutexNative.h - KIV_Mutex on a slim reader/writer lock, taken exclusively only. Included
 * by KIV_Mutex.h only.
 *
 * An SRWLOCK needs no destruction and cannot fail to lock or unlock, so both give 0. Unlike a
 * CRITICAL_SECTION it is not recursive: a thread that locks it twice deadlocks, as it would on
 * the POSIX side.
 */
#ifndef KIV_MUTEXNATIVE_H
#define KIV_MUTEXNATIVE_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

class KIV_Mutex {
public:
    KIV_Mutex() { InitializeSRWLock(&m_lock); }
    ~KIV_Mutex() = default;
    KIV_Mutex(const KIV_Mutex&) = delete;
    KIV_Mutex& operator=(const KIV_Mutex&) = delete;

    /* Always 0. Callers of this runtime do not look at it. */
    int Lock() {
        AcquireSRWLockExclusive(&m_lock);
        return 0;
    }
    int Unlock() {
        ReleaseSRWLockExclusive(&m_lock);
        return 0;
    }

private:
    SRWLOCK m_lock;
};

#endif /* KIV_MUTEXNATIVE_H */
