// PayloadWriterWindows.cpp - writing payloads with WriteFile, in binary.
//
// Windows has no non-blocking mode for an anonymous pipe that Windows and Wine agree on: a
// Write to a reader that stops reading waits, and Abort cancels that wait with
// CancelSynchronousIo on the writing thread. WaitAgain's patience is looked at before each
// write; a write already waiting then is ended by Abort only.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "PayloadWriter.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "WindowsText.h"

namespace sluice::cat {
namespace {

using tools::SystemText;

// A handle of the calling thread that stays valid while the thread runs: GetCurrentThread is
// a stand-in that means "the caller" wherever it is used. Made once per thread.
HANDLE ThisThread() {
    thread_local HANDLE self = [] {
        HANDLE handle = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        return handle;
    }();
    return self;
}

// A file on a disk can be sought in; a pipe or a console cannot.
bool IsDiskFile(int fd) {
    const HANDLE file =
        fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    return file != INVALID_HANDLE_VALUE && file != nullptr && GetFileType(file) == FILE_TYPE_DISK;
}

}  // namespace

bool PayloadWriter::OpenStdout(std::string*) {
    m_fd = _fileno(stdout);
    m_name = "stdout";
    if (m_fd >= 0) {
        _setmode(m_fd, _O_BINARY);
    }
    m_seekable = IsDiskFile(m_fd);
    return true;
}

bool PayloadWriter::OpenFile(std::string* error) {
    struct _stat64 before;
    const std::wstring path = tools::Wide(m_path);  // the narrow calls mean the ANSI code page
    const bool existed = _wstat64(path.c_str(), &before) == 0;
    const int exclusive = m_keepExisting ? _O_EXCL : 0;
    m_fd =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT | exclusive,
               _S_IREAD | _S_IWRITE);
    if (m_fd < 0) {
        m_foundExisting = m_keepExisting && errno == EEXIST;
        *error = "cannot open " + m_name + ": " + std::strerror(errno);
        return false;
    }
    m_ownsFd = true;
    m_seekable = IsDiskFile(m_fd);
    m_blocked = m_seekable;
    m_replaced = existed && (before.st_mode & _S_IFREG) != 0;
    return true;
}

void PayloadWriter::Abort() {
    m_aborted = true;
    if (void* thread = m_writingThread.load()) {
        CancelSynchronousIo(static_cast<HANDLE>(thread));
    }
}

PayloadWriter::Result PayloadWriter::WriteOut(const uint8_t* data, size_t length) {
    const HANDLE file =
        m_fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(m_fd)) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        m_error = "cannot write to " + m_name + ": no such handle (it was closed)";
        return Result::kFailed;
    }
    m_writingThread = ThisThread();
    Result result = Result::kWritten;
    while (length > 0) {
        if (m_aborted || std::chrono::steady_clock::now().time_since_epoch().count() >
                             m_giveUpAt.load(std::memory_order_relaxed)) {
            result = Result::kAborted;
            break;
        }
        const DWORD chunk = length > 1u << 30 ? 1u << 30 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_OPERATION_ABORTED && m_aborted) {
                result = Result::kAborted;
                break;
            }
            m_error = "cannot write to " + m_name + ": " + SystemText(code);
            result = Result::kFailed;
            break;
        }
        data += written;
        length -= written;
    }
    m_writingThread = nullptr;
    return result;
}

void PayloadWriter::WaitAgain(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    m_giveUpAt.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
    m_aborted = false;
}

int64_t PayloadWriter::SeekOut(int64_t offset, int whence) {
    return _lseeki64(m_fd, offset, whence);
}

int64_t PayloadWriter::SizeOut() const {
    return _filelengthi64(m_fd);
}

bool PayloadWriter::CloseOut() {
    bool ok = true;
    if (m_ownsFd && _close(m_fd) != 0 && m_error.empty()) {
        m_error = "cannot write to " + m_name + ": " + std::strerror(errno);
        ok = false;
    }
    m_ownsFd = false;
    m_fd = -1;
    return ok;
}

}  // namespace sluice::cat
