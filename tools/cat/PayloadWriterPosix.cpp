// PayloadWriterPosix.cpp - writing payloads with write(2), poll(2) for a full pipe.
#include "PayloadWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sluice::cat {

namespace {

// Pipes and sockets get non-blocking writes, so that Abort is seen while a reader is stuck.
int NonBlocking(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Flags are returned only when this call changed them; a descriptor that was non-blocking
    // already gives -1, so CloseOut leaves it as it is.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        return flags;
    }
    return -1;
}

bool IsRegular(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool PayloadWriter::OpenStdout(std::string* error) {
    // m_ownsFd stays false, so CloseOut restores the flags of stdout but does not close it.
    m_fd = STDOUT_FILENO;
    m_name = "stdout";
    struct stat info;
    if (::fstat(m_fd, &info) != 0) {
        *error = "cannot write to " + m_name + ": " + std::strerror(errno);
        return false;
    }
    // stdout redirected to a file is written as it comes: whoever redirected it may be
    // reading it as it grows.
    m_seekable = S_ISREG(info.st_mode);
    // O_NONBLOCK sits on the open file description, which other processes may share, so the old
    // flags are kept for CloseOut to put back.
    m_savedFlags = NonBlocking(m_fd);
    return true;
}

bool PayloadWriter::OpenFile(std::string* error) {
    struct stat before;
    // Asked before the open, since O_CREAT would make the file exist either way.
    const bool existed = ::stat(m_path.c_str(), &before) == 0;
    // With O_EXCL the check and the creation are one step: a file that appeared after Prepare
    // fails with EEXIST and is not truncated.
    const int exclusive = m_keepExisting ? O_EXCL : 0;
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | exclusive, 0666);
    if (m_fd < 0) {
        m_foundExisting = m_keepExisting && errno == EEXIST;
        *error = "cannot open " + m_name + ": " + std::strerror(errno);
        return false;
    }
    m_ownsFd = true;
    m_seekable = IsRegular(m_fd);
    // A path that names a pipe is not gathered in the block; its bytes go straight to WriteOut.
    m_blocked = m_seekable;
    m_replaced = existed && S_ISREG(before.st_mode);
    m_savedFlags = NonBlocking(m_fd);
    return true;
}

void PayloadWriter::Abort() {
    m_aborted = true;
}

PayloadWriter::Result PayloadWriter::WriteOut(const uint8_t* data, size_t length) {
    // write may take only part: of 10000 bytes it might accept 4096, and the next round offers the
    // other 5904.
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
            // Looked at only when the pipe is full, so an aborted writer still delivers whatever
            // the reader has room for.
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
    // Stored before the flag is cleared, so a write that sees the cleared flag also sees the new
    // deadline.
    m_giveUpAt.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
    m_aborted = false;
}

int64_t PayloadWriter::SeekOut(int64_t offset, int whence) {
    return ::lseek(m_fd, offset, whence);
}

int64_t PayloadWriter::SizeOut() const {
    struct stat info;
    return ::fstat(m_fd, &info) == 0 ? info.st_size : -1;
}

bool PayloadWriter::CloseOut() {
    bool ok = true;
    if (m_savedFlags >= 0) {
        ::fcntl(m_fd, F_SETFL, m_savedFlags);
        m_savedFlags = -1;
    }
    if (m_ownsFd && ::close(m_fd) != 0 && m_error.empty()) {
        m_error = "cannot write to " + m_name + ": " + std::strerror(errno);
        ok = false;
    }
    // Reset so that a second Close, such as the destructor's, finds nothing to flush or close.
    m_ownsFd = false;
    m_fd = -1;
    return ok;
}

}  // namespace sluice::cat
