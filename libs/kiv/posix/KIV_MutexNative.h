/*
 * KIV_MutexNative.h - KIV_Mutex on a POSIX mutex. Included by KIV_Mutex.h only.
 */
#ifndef KIV_MUTEXNATIVE_H
#define KIV_MUTEXNATIVE_H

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

#endif /* KIV_MUTEXNATIVE_H */
