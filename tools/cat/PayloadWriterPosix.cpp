// PayloadWriterPosix.cpp - writing payloads with write(2), poll(2) for a full pipe.
#include "PayloadWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sluice::cat {

// Writes payload bytes to a file or stdout through one descriptor, which Open sets up and Close
// gives up. A pipe or socket is made non-blocking, so a full one sends Write into short poll
// rounds, and between them it looks at the abort flag and the deadline. Abort and WaitAgain steer
// that loop through these two atomics alone. Open has to succeed before the first Write.
bool PayloadWriter::Open(const std::string& path, std::string* error) {
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        m_name = "stdout";
    } else {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        m_name = path;
        if (m_fd < 0) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        m_ownsFd = true;
    }
    struct stat info;
    if (::fstat(m_fd, &info) != 0) {
        *error = "cannot write to " + m_name + ": " + std::strerror(errno);
        return false;
    }
    m_seekable = S_ISREG(info.st_mode);
    // The old flags are kept only when the switch to non-blocking succeeded here. Output that was
    // non-blocking already leaves m_savedFlags at -1, so Close does not touch it.
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0 &&
            ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0) {
            m_savedFlags = flags;
        }
    }
    return true;
}

void PayloadWriter::Abort() {
    m_aborted = true;
}

PayloadWriter::Result PayloadWriter::Write(const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(m_fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Looked at only when the output is full: after Abort, bytes that still fit are
            // written. On kAborted a first part of the data may be out already.
            if (m_aborted || std::chrono::steady_clock::now().time_since_epoch().count() >
                                 m_giveUpAt.load(std::memory_order_relaxed)) {
                return Result::kAborted;
            }
            pollfd ready{m_fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);  // a short wait, so that Abort is seen soon
            continue;
        }
        m_error = "cannot write to " + m_name + ": " +
                  (written < 0 ? std::strerror(errno) : "nothing written");
        return Result::kFailed;
    }
    return Result::kWritten;
}

void PayloadWriter::WaitAgain(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Stored before the flag is cleared, so a Write that reads the cleared flag also sees the new
    // deadline.
    m_giveUpAt.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
    m_aborted = false;
}

int64_t PayloadWriter::Seek(int64_t offset, int whence) {
    return m_seekable ? ::lseek(m_fd, offset, whence) : -1;
}

int64_t PayloadWriter::Size() const {
    struct stat info;
    return m_seekable && ::fstat(m_fd, &info) == 0 ? info.st_size : -1;
}

bool PayloadWriter::Close() {
    bool ok = true;
    if (m_savedFlags >= 0) {
        ::fcntl(m_fd, F_SETFL, m_savedFlags);
        m_savedFlags = -1;
    }
    if (m_ownsFd && ::close(m_fd) != 0 && m_error.empty()) {
        m_error = "cannot write to " + m_name + ": " + std::strerror(errno);
        ok = false;
    }
    // With both fields reset, a second Close, such as the destructor's, does nothing.
    m_ownsFd = false;
    m_fd = -1;
    return ok;
}

}  // namespace sluice::cat
