// PayloadWriter.h - where sluice-cat writes payloads: a file or stdout, never blocking for good.
//
// A file is opened only when the first bytes are ready for it, so a run that writes nothing
// leaves what was there as it was. Its bytes are gathered in a block and written at the ends
// of whole units that the sink marks (frames, fragments, clusters) when the sink says a flush is
// due, and at least every half second by the main thread: a killed run keeps what was written
// up to about then, and a file never ends in half a frame. A pipe or socket gets every byte at
// once, as a reader there waits for it, and is switched to non-blocking writes (and back on
// Close), so that a reader that stops reading cannot hold the stream's thread forever: Abort
// makes a waiting Write give up.
#ifndef SLUICE_TOOLS_CAT_PAYLOADWRITER_H
#define SLUICE_TOOLS_CAT_PAYLOADWRITER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sluice::cat {

class PayloadWriter {
public:
    enum class Result { kWritten, kFailed, kAborted };
    enum class Prepared { kReady, kExists, kFailed };

    PayloadWriter() = default;
    ~PayloadWriter() { Close(); }
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    // "-" is stdout, taken at once. A file is checked only (its folder is there, it is no
    // folder itself; with `keepExisting`, kExists when it is there): it is created, or an
    // existing one replaced, at the first write. kFailed comes with *error.
    // `shown` names it in messages (as the user typed it).
    Prepared Prepare(const std::string& path, const std::string& shown, bool keepExisting,
                     std::string* error);

    // Opens a prepared file now if that has not happened; false with Error() when it cannot be.
    bool Ready();

    // Takes all of `data`: into the block for a file, out at once for a pipe. kFailed keeps the
    // reason in Error(). One caller at a time.
    Result Write(const uint8_t* data, size_t length);

    // What was written so far ends whole units: a flush may write it, and does at once when
    // the block has grown large. The writing thread's.
    Result Commit();

    // Writes what was committed. The writing thread's.
    Result Flush();

    // The main thread's: writes what was committed more than `age` ago, unless a write is busy.
    void FlushStale(std::chrono::milliseconds age);

    // Makes a Write that waits for a full pipe give up; safe from any thread.
    void Abort();

    // Lets writes wait for a full pipe again, up to `patience` from now: a container's last
    // bytes wait for a slow reader after the run ended, but not forever for a stuck one.
    void WaitAgain(std::chrono::milliseconds patience);

    // Whether Seek works: a regular file (opened, see Ready).
    bool Seekable() const { return m_seekable; }

    // lseek(2) on the output, after what the block holds: the new offset, or -1.
    int64_t Seek(int64_t offset, int whence);

    // The output's size in bytes, the block's included, or -1 when it has none.
    int64_t Size();

    // Writes the block, closes a file (a failing close is a failed write) and restores stdout's
    // flags.
    bool Close();

    // Whether the file opened was there before and so was replaced.
    bool Replaced() const { return m_replaced; }

    // Whether the first write found the file there after all, with `keepExisting`.
    bool FoundExisting() const { return m_foundExisting; }

    const std::string& Error() const { return m_error; }

private:
    // Each system's own, in PayloadWriter{Posix,Windows}.cpp.
    bool OpenStdout(std::string* error);
    // Creates or replaces m_path (only creates with m_keepExisting); sets m_fd, m_seekable,
    // m_replaced, and m_foundExisting when it was refused for being there.
    bool OpenFile(std::string* error);
    Result WriteOut(const uint8_t* data, size_t length);
    int64_t SeekOut(int64_t offset, int whence);
    int64_t SizeOut() const;
    bool CloseOut();

    Result FlushLocked(size_t length);

    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_opened = false;  // a file: opened (or tried) at its first write
    bool m_keepExisting = false;
    bool m_replaced = false;
    bool m_foundExisting = false;
    int m_savedFlags = -1;  // stdout's file status flags before, or -1 when unchanged
    bool m_seekable = false;
    bool m_blocked = false;  // a file of the run's own: written in blocks
    std::atomic<bool> m_aborted{false};
    // steady_clock ticks after which a waiting write gives up; the largest value: never.
    std::atomic<int64_t> m_giveUpAt{INT64_MAX};
    // Windows: the thread inside a Write, whose blocked write Abort cancels (unused on POSIX,
    // where the write does not block).
    std::atomic<void*> m_writingThread{nullptr};
    std::mutex m_blockLock;  // the block and its writes: the stream's thread and the main one's
    std::vector<uint8_t> m_block;
    size_t m_committed = 0;                               // of m_block; guarded by m_blockLock
    std::chrono::steady_clock::time_point m_committedAt;  // its oldest commit; guarded likewise
    Result m_blockResult = Result::kWritten;              // of the last flush; guarded likewise
    std::string m_error;
    std::string m_name;
    std::string m_path;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_PAYLOADWRITER_H
