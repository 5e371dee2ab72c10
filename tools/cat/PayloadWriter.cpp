// PayloadWriter.cpp - the output's opening at the first write, and its block of bytes.
#include "PayloadWriter.h"

#include <filesystem>
#include <system_error>

namespace sluice::cat {
namespace {

// A block that grows past this is written at its next commit, flush due or not: a source that
// reads faster than any second goes (a file at rate=max) keeps the memory it takes bounded.
constexpr size_t kLargestBlock = 4u << 20;

}  // namespace

PayloadWriter::Prepared PayloadWriter::Prepare(const std::string& path, const std::string& shown,
                                               bool keepExisting, std::string* error) {
    if (path == "-") {
        m_opened = true;
        return OpenStdout(error) ? Prepared::kReady : Prepared::kFailed;
    }
    m_path = path;
    m_name = shown;
    m_keepExisting = keepExisting;
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::file_status status = fs::status(fs::u8path(path), failure);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) {
            *error = "cannot open " + shown + ": it is a folder";
            return Prepared::kFailed;
        }
        if (keepExisting) {
            return Prepared::kExists;
        }
        return Prepared::kReady;
    }
    fs::path folder = fs::u8path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (!fs::is_directory(folder, failure)) {
        *error = "cannot open " + shown + ": " + fs::u8path(shown).parent_path().u8string() +
                 " is no folder";
        return Prepared::kFailed;
    }
    return Prepared::kReady;
}

bool PayloadWriter::Ready() {
    if (m_opened) {
        return m_fd >= 0;
    }
    m_opened = true;
    std::string error;
    if (!OpenFile(&error)) {
        m_error = error;
        return false;
    }
    return true;
}

PayloadWriter::Result PayloadWriter::Write(const uint8_t* data, size_t length) {
    if (!Ready()) {
        return Result::kFailed;
    }
    if (!m_blocked) {
        return WriteOut(data, length);
    }
    std::lock_guard<std::mutex> guard(m_blockLock);
    if (m_blockResult == Result::kFailed) {
        return m_blockResult;
    }
    m_block.insert(m_block.end(), data, data + length);
    return Result::kWritten;
}

PayloadWriter::Result PayloadWriter::Commit() {
    std::lock_guard<std::mutex> guard(m_blockLock);
    if (m_committed == 0 && m_block.size() > 0) {
        m_committedAt = std::chrono::steady_clock::now();
    }
    m_committed = m_block.size();
    if (m_committed >= kLargestBlock) {
        return FlushLocked(m_committed);
    }
    return m_blockResult == Result::kFailed ? m_blockResult : Result::kWritten;
}

PayloadWriter::Result PayloadWriter::Flush() {
    std::lock_guard<std::mutex> guard(m_blockLock);
    return FlushLocked(m_committed);
}

void PayloadWriter::FlushStale(std::chrono::milliseconds age) {
    std::unique_lock<std::mutex> guard(m_blockLock, std::try_to_lock);
    if (guard.owns_lock() && m_committed > 0 &&
        std::chrono::steady_clock::now() - m_committedAt >= age) {
        FlushLocked(m_committed);
    }
}

PayloadWriter::Result PayloadWriter::FlushLocked(size_t length) {
    if (m_blockResult == Result::kFailed || length == 0) {
        return m_blockResult;
    }
    // A write that gave up (the run ended meanwhile) keeps its bytes for the writes after
    // WaitAgain; a failed one stays failed.
    const Result result = WriteOut(m_block.data(), length);
    if (result == Result::kWritten) {
        m_block.erase(m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(length));
        m_committed -= length;
    } else if (result == Result::kFailed) {
        m_blockResult = result;
    }
    return result;
}

int64_t PayloadWriter::Seek(int64_t offset, int whence) {
    if (!Ready() || !m_seekable) {
        return -1;
    }
    if (!m_blocked) {
        return SeekOut(offset, whence);
    }
    // A muxer seeks back only to mend its header at the end: all it wrote goes out first.
    std::lock_guard<std::mutex> guard(m_blockLock);
    if (FlushLocked(m_block.size()) != Result::kWritten) {
        return -1;
    }
    m_committed = 0;
    return SeekOut(offset, whence);
}

int64_t PayloadWriter::Size() {
    if (!Ready() || !m_seekable) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(m_blockLock);
    const int64_t size = SizeOut();
    return size < 0 ? size : size + static_cast<int64_t>(m_block.size());
}

bool PayloadWriter::Close() {
    bool ok = true;
    if (m_fd >= 0 && m_blocked) {
        std::lock_guard<std::mutex> guard(m_blockLock);
        ok = FlushLocked(m_block.size()) == Result::kWritten;
        m_block.clear();
        m_committed = 0;
    }
    return CloseOut() && ok;
}

}  // namespace sluice::cat
