// FileSystemPosix.cpp - POSIX file access for the manager.
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pluginmanager {
namespace {

std::string ErrnoText(const std::string& path, int error) {
    return FileErrorText(path, std::generic_category().message(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Appends everything left in `fd` to *text; false with errno set on a read error.
bool ReadAll(int fd, std::string* text) {
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text->append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::string* text, mode_t* mode, std::string* error) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. fstat on the open file
    // then checks the very file that is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        *error = ErrnoText(path, errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0) {
        *error = ErrnoText(path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = FileErrorText(path, "not a regular file");
        return false;
    }
    text->clear();
    text->reserve(static_cast<size_t>(info.st_size));
    if (!ReadAll(fd.Get(), text)) {
        *error = ErrnoText(path, errno);
        return false;
    }
    *mode = info.st_mode;
    return true;
}

bool StatRegularFile(const std::string& path, mode_t* mode, std::string* error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        *error = ErrnoText(path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = FileErrorText(path, "not a regular file");
        return false;
    }
    *mode = info.st_mode;
    return true;
}

bool IsWritableByOthers(mode_t mode) {
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace pluginmanager
