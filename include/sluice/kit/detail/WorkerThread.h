// kit/detail/WorkerThread.h - the thread a run's body goes on: std::thread's part that the kit
// uses, with a stack size that the kit sets (std::thread takes the system's default, 8 MiB of
// address space per thread on Linux, which a thousand streams turn into 8 GiB).
#ifndef SLUICE_KIT_DETAIL_WORKERTHREAD_H
#define SLUICE_KIT_DETAIL_WORKERTHREAD_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include "sluice/kit/detail/ThreadWindows.h"
#else
#include "sluice/kit/detail/ThreadPosix.h"
#endif

namespace sluice::kit::detail {

class WorkerThread {
public:
    WorkerThread() noexcept = default;

    // Starts `body` on a new thread with a stack of `stackSize` bytes. Throws std::system_error
    // when the system makes no thread, as std::thread does.
    WorkerThread(size_t stackSize, std::function<void()> body) {
        auto owned = std::make_unique<std::function<void()>>(std::move(body));
        if (!StartNativeThread<&Run>(stackSize, owned.get(), &m_native, &m_id)) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "sluice kit: no thread for the worker");
        }
        owned.release();  // the thread's now: Run frees it
        m_joinable = true;
    }

    WorkerThread(WorkerThread&& other) noexcept
        : m_native(other.m_native), m_id(other.m_id), m_joinable(other.m_joinable) {
        other.m_joinable = false;
    }

    // As std::thread: a thread still joinable is neither overwritten nor dropped.
    WorkerThread& operator=(WorkerThread&& other) noexcept {
        if (m_joinable) {
            std::terminate();
        }
        m_native = other.m_native;
        m_id = other.m_id;
        m_joinable = std::exchange(other.m_joinable, false);
        return *this;
    }

    ~WorkerThread() {
        if (m_joinable) {
            std::terminate();
        }
    }

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool joinable() const noexcept { return m_joinable; }
    // The thread's id; meaningful while joinable.
    ThreadId Id() const noexcept { return m_id; }
    // Whether the calling thread is this one.
    bool IsCurrent() const noexcept { return m_joinable && IsCurrentThread(m_id); }

    void join() {
        JoinNativeThread(m_native);
        m_joinable = false;
    }

    void detach() {
        DetachNativeThread(m_native);
        m_joinable = false;
    }

private:
    static void Run(void* arg) {
        std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
        try {
            (*body)();
        } catch (...) {
            std::terminate();  // as an exception that leaves a std::thread's function
        }
    }

    NativeThread m_native{};
    ThreadId m_id{};
    bool m_joinable = false;
};

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_WORKERTHREAD_H
