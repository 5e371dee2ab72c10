// PayloadWriter.h - where sluice-cat writes payloads: a file or stdout, never blocking for good.
//
// A pipe or socket is switched to non-blocking writes (and back on Close), so that a reader that
// stops reading cannot hold the stream's thread forever: Abort makes a waiting Write give up.
#ifndef SLUICE_TOOLS_CAT_PAYLOADWRITER_H
#define SLUICE_TOOLS_CAT_PAYLOADWRITER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sluice::cat {

class PayloadWriter {
public:
    enum class Result { kWritten, kFailed, kAborted };

    PayloadWriter() = default;
    ~PayloadWriter() { Close(); }
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    // "-" is stdout; anything else is created or truncated. False with *error on failure.
    bool Open(const std::string& path, std::string* error);

    // Writes all of `data`. kFailed keeps the reason in Error(). One caller at a time.
    Result Write(const uint8_t* data, size_t length);

    // Makes a Write that waits for a full pipe give up; safe from any thread.
    void Abort();

    // Lets writes wait for a full pipe again, up to `patience` from now: a container's last
    // bytes wait for a slow reader after the run ended, but not forever for a stuck one.
    void WaitAgain(std::chrono::milliseconds patience);

    // Whether Seek works: a regular file.
    bool Seekable() const { return m_seekable; }

    // lseek(2) on the output: the new offset, or -1.
    int64_t Seek(int64_t offset, int whence);

    // The output's size in bytes, or -1 when it has none.
    int64_t Size() const;

    // Closes a file (a failing close is a failed write) and restores stdout's flags.
    bool Close();

    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_ownsFd = false;
    int m_savedFlags = -1;  // stdout's file status flags before, or -1 when unchanged
    bool m_seekable = false;
    std::atomic<bool> m_aborted{false};
    // steady_clock ticks after which a waiting write gives up; the largest value: never.
    std::atomic<int64_t> m_giveUpAt{INT64_MAX};
    // Windows: the thread inside a Write, whose blocked write Abort cancels (unused on POSIX,
    // where the write does not block).
    std::atomic<void*> m_writingThread{nullptr};
    std::string m_error;
    std::string m_name;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_PAYLOADWRITER_H
