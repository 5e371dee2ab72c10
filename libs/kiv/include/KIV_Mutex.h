/*
 * KIV_Mutex.h - the portable runtime's mutex and scoped guard (header-only stand-in).
 *
 * KIV_Mutex is a plain, non-recursive mutex. KIV_Guard locks it for a scope: its constructor
 * locks, Release unlocks if the guard still holds the mutex and then forgets it, and the
 * destructor calls Release, so every path out of the scope unlocks exactly once.
 */
#ifndef KIV_MUTEX_H
#define KIV_MUTEX_H

#include <pthread.h>

class KIV_Mutex {
public:
    KIV_Mutex() { pthread_mutex_init(&m_mutex, nullptr); }
    ~KIV_Mutex() { pthread_mutex_destroy(&m_mutex); }
    KIV_Mutex(const KIV_Mutex&) = delete;
    KIV_Mutex& operator=(const KIV_Mutex&) = delete;

    /* 0 on success, an errno value otherwise. Callers of this runtime do not look at it. */
    int Lock() { return pthread_mutex_lock(&m_mutex); }
    int Unlock() { return pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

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
