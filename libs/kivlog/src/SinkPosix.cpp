// SinkPosix.cpp - the sinks on POSIX: stderr, or the KIVLOG_FILE file, one write(2) per record.
#include "Sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace kivlog {
namespace {

// A short write is a failure: half a record must not be taken for a whole one.
int WriteOnce(int fd, const char* data, size_t size) {
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(size) ? static_cast<int>(written) : -1;
}

// Who the file is, by device and inode, and how many names it has left.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
};

// statx asks for the identity alone: a stat that reports the file's times makes the kernel
// stamp the next write with a fine-grained time and log the inode change, which doubled the
// cost of every record. fstatat stands in where statx is missing (ENOSYS) or refused (EPERM,
// from the system call filters of some container runtimes).
bool Identify(int dirFd, const char* path, int flags, FileIdentity* identity) {
    struct statx info {};
    if (::statx(dirFd, path, flags, STATX_INO | STATX_NLINK, &info) == 0) {
        identity->device = makedev(info.stx_dev_major, info.stx_dev_minor);
        identity->inode = info.stx_ino;
        identity->links = info.stx_nlink;
        return true;
    }
    struct stat old {};
    if ((errno != ENOSYS && errno != EPERM) || ::fstatat(dirFd, path, &old, flags) != 0) {
        return false;
    }
    identity->device = old.st_dev;
    identity->inode = old.st_ino;
    identity->links = old.st_nlink;
    return true;
}

bool IdentifyOpen(int fd, FileIdentity* identity) {
    return Identify(fd, "", AT_EMPTY_PATH, identity);
}

bool IdentifyNamed(const char* path, FileIdentity* identity) {
    return Identify(AT_FDCWD, path, 0, identity);
}

// The file of the last record stays open: opening and closing it cost several times the record
// itself. It is opened again when KIVLOG_FILE names another file, when the open file was
// removed (its link count drops to 0), or when the path leads to another file (log rotation by
// rename), which a look at the path tells; that look walks the path, so it is made at most once
// a second. A file that will not open is tried again at most once a second as well. No
// allocation: a record must get out when memory has run out.
class FileSink {
public:
    // The record into the file `path`: the bytes written, or -1 with *error (an errno value)
    // when the file cannot be opened or written. *report is set for the first failure since
    // the file last opened, or since the path changed: the caller tells it once.
    int Write(const char* path, time_t second, const char* data, size_t size, int* error,
              bool* report) {
        // Writers share the lock, so records of many threads go out side by side; only a
        // reopen, which closes the old file, takes it alone.
        {
            std::shared_lock<std::shared_mutex> shared(m_lock);
            if (IsCurrent(path, second)) {
                return WriteOpen(data, size, error, report);
            }
        }
        std::unique_lock<std::shared_mutex> exclusive(m_lock);
        if (!IsCurrent(path, second)) {
            if (m_fd < 0 && SamePath(path) && second == m_failedSecond) {
                *error = m_failedError;
                return -1;
            }
            if (!Reopen(path, second, error)) {
                *report = !m_failureReported.exchange(true);
                return -1;
            }
        }
        return WriteOpen(data, size, error, report);
    }

private:
    int WriteOpen(const char* data, size_t size, int* error, bool* report) {
        errno = 0;  // a short write sets none
        const int written = WriteOnce(m_fd, data, size);
        if (written < 0) {
            *error = errno != 0 ? errno : EIO;
            *report = !m_failureReported.exchange(true);
        }
        return written;
    }

    bool IsCurrent(const char* path, time_t second) const {
        if (m_fd < 0 || std::strcmp(path, m_path) != 0) {
            return false;
        }
        FileIdentity open;
        if (!IdentifyOpen(m_fd, &open) || open.links == 0) {
            return false;
        }
        if (second == m_checkedSecond.load(std::memory_order_relaxed)) {
            return true;
        }
        FileIdentity named;
        if (!IdentifyNamed(path, &named) || named.device != open.device ||
            named.inode != open.inode) {
            return false;
        }
        m_checkedSecond.store(second, std::memory_order_relaxed);
        return true;
    }

    // m_path holds at most its size less one byte of a path: a longer one, which no open
    // accepts, is known by that much.
    bool SamePath(const char* path) const {
        return std::strncmp(path, m_path, sizeof m_path - 1) == 0;
    }

    // O_APPEND makes each write land whole at the end, even with other processes appending;
    // 0600 as URLs may carry passwords.
    bool Reopen(const char* path, time_t second, int* error) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (!SamePath(path)) {
            m_failureReported.store(false);  // a new path: its failure is news
            std::strncpy(m_path, path, sizeof m_path - 1);
            m_path[sizeof m_path - 1] = '\0';
        }
        // O_NONBLOCK: a FIFO without a reader must fail the record, not hang the caller.
        const int fd =
            ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd < 0) {
            *error = errno;
            m_failedError = errno;
            m_failedSecond = second;
            return false;
        }
        m_fd = fd;
        m_failedSecond = -1;
        m_failureReported.store(false);
        m_checkedSecond.store(second, std::memory_order_relaxed);
        return true;
    }

    std::shared_mutex m_lock;
    int m_fd = -1;  // guarded by m_lock, and so are m_path, m_failedSecond and m_failedError
    char m_path[PATH_MAX] = {};  // the path last opened or tried
    time_t m_failedSecond = -1;  // the second m_path last failed to open in
    int m_failedError = 0;
    mutable std::atomic<time_t> m_checkedSecond{-1};  // the path was last checked in this second
    std::atomic<bool> m_failureReported{false};       // since the last open, or the new path
};

// Never destroyed: threads may still log while the process exits. Built in static storage, not
// on the heap, so that even the first record gets out when memory has run out.
FileSink& TheFileSink() {
    alignas(FileSink) static unsigned char storage[sizeof(FileSink)];
    static FileSink* const sink = new (storage) FileSink;
    return *sink;
}

}  // namespace

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

int WriteToStderr(const char* data, size_t size) {
    return WriteOnce(STDERR_FILENO, data, size);
}

bool WriteToLogFile(time_t second, const char* data, size_t size, FileWrite* result) {
    const char* path = std::getenv("KIVLOG_FILE");
    if (path == nullptr || *path == '\0') {
        return false;
    }
    result->written =
        TheFileSink().Write(path, second, data, size, &result->error, &result->report);
    return true;
}

void LogFileName(char* text, size_t size) {
    const char* path = std::getenv("KIVLOG_FILE");
    std::strncpy(text, path != nullptr ? path : "", size - 1);
    text[size - 1] = '\0';
}

// The GNU strerror_r, which may give a static text of its own instead of filling `buffer`.
const char* ErrorText(int error, char* buffer, size_t size) {
    return strerror_r(error, buffer, size);
}

}  // namespace kivlog
