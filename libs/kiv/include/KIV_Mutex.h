/*
 * KIV_Mutex.h - the portable runtime's mutex and scoped guard (header-only stand-in).
 *
 * KIV_Mutex is a plain, non-recursive mutex. KIV_Guard locks it for a scope: its constructor
 * locks, Release unlocks if the guard still holds the mutex and then forgets it, and the
 * destructor calls Release, so every path out of the scope unlocks exactly once.
 * KIV_Mutex itself is the system's: KIV_MutexNative.h, from the folder of this platform
 * (posix/ or windows/), which the build puts on the include path.
 */
#ifndef KIV_MUTEX_H
#define KIV_MUTEX_H

#include "KIV_MutexNative.h"

class KIV_Guard {
public:
    explicit KIV_Guard(KIV_Mutex& mutex) : m_mutex(&mutex) { m_mutex->Lock(); }
    ~KIV_Guard() { Release(); }
    KIV_Guard(const KIV_Guard&) = delete;
    KIV_Guard& operator=(const KIV_Guard&) = delete;

    /* Unlocks early; harmless to call again, and the destructor then does nothing. */
    void Release() {
        if (m_mutex != nullptr) {
            m_mutex->Unlock();
            m_mutex = nullptr;
        }
    }

private:
    KIV_Mutex* m_mutex;
};

#endif /* KIV_MUTEX_H */
