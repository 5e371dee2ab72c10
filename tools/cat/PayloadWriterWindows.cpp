// PayloadWriterWindows.cpp - writing payloads with the C runtime's _write, in binary.
//
// Windows has no non-blocking mode for an anonymous pipe: a Write to a reader that stops
// reading waits until it reads again or closes the pipe, and Abort is seen between writes.
#include "PayloadWriter.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace sluice::cat {

bool PayloadWriter::Open(const std::string& path, std::string* error) {
    if (path == "-") {
        m_fd = _fileno(stdout);
        m_name = "stdout";
        _setmode(m_fd, _O_BINARY);
        return true;
    }
    m_fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    m_name = path;
    if (m_fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    m_ownsFd = true;
    return true;
}

PayloadWriter::Result PayloadWriter::Write(const uint8_t* data, size_t length) {
    while (length > 0) {
        if (m_aborted) {
            return Result::kAborted;
        }
        const unsigned int chunk = length > INT_MAX ? INT_MAX : static_cast<unsigned int>(length);
        const int written = _write(m_fd, data, chunk);
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        m_error = "cannot write to " + m_name + ": " +
                  (written < 0 ? std::strerror(errno) : "nothing written");
        return Result::kFailed;
    }
    return Result::kWritten;
}

bool PayloadWriter::Close() {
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
