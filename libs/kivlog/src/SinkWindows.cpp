// SinkWindows.cpp - the sink on Windows: stderr, or the KIVLOG_FILE file, one WriteFile per
// record.
#include "Sink.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <mutex>
#include <new>

namespace kivlog {
namespace {

// Longest KIVLOG_FILE taken, in UTF-16 units with the terminator; a longer one fails the record.
constexpr DWORD kMaxPath = 4096;

// A short write is a failure: half a record must not be taken for a whole one.
int WriteOnce(HANDLE file, const char* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    DWORD written = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr)) {
        return -1;
    }
    return written == size ? static_cast<int>(written) : -1;
}

// Who the file is, by volume and file index.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

bool IdentifyOpen(HANDLE file, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        return false;
    }
    identity->volume = info.dwVolumeSerialNumber;
    identity->indexHigh = info.nFileIndexHigh;
    identity->indexLow = info.nFileIndexLow;
    return true;
}

// No access asked for: only the identity is read, and no one else's use of the file is barred.
bool IdentifyNamed(const wchar_t* path, FileIdentity* identity) {
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = IdentifyOpen(file, identity);
    CloseHandle(file);
    return known;
}

// As on POSIX: the file of the last record stays open, and is opened again when KIVLOG_FILE
// names another file, when the open file lost its last name, or when the path leads to another
// file (rotation by rename), which a look at the path tells at most once a second.
// Unlike POSIX, the writes of one process go out one at a time: Wine carries out an append as a
// look at the file's end and a write there, so two threads' records could land on one offset.
// Windows itself appends whole, so other processes may append side by side.
class FileSink {
public:
    int Write(const wchar_t* path, time_t second, const char* data, size_t size) {
        std::lock_guard<std::mutex> exclusive(m_lock);
        if (!IsCurrent(path, second) && !Reopen(path, second)) {
            return -1;
        }
        return WriteOnce(m_file, data, size);
    }

private:
    bool IsCurrent(const wchar_t* path, time_t second) const {
        if (m_file == INVALID_HANDLE_VALUE || std::wcscmp(path, m_path) != 0) {
            return false;
        }
        // A removed file may live on, nameless, while handles to it are open ("delete pending"):
        // it is gone for every reader, so it counts as removed.
        FILE_STANDARD_INFO standard;
        if (!GetFileInformationByHandleEx(m_file, FileStandardInfo, &standard, sizeof standard) ||
            standard.NumberOfLinks == 0 || standard.DeletePending) {
            return false;
        }
        if (second == m_checkedSecond.load(std::memory_order_relaxed)) {
            return true;
        }
        FileIdentity open;
        FileIdentity named;
        if (!IdentifyOpen(m_file, &open) || !IdentifyNamed(path, &named) ||
            named.volume != open.volume || named.indexHigh != open.indexHigh ||
            named.indexLow != open.indexLow) {
            return false;
        }
        m_checkedSecond.store(second, std::memory_order_relaxed);
        return true;
    }

    // FILE_APPEND_DATA alone makes each write land whole at the end, even with other processes
    // appending. Sharing delete lets the file be rotated or removed while it is open. The file
    // takes its folder's access list: a user's own folders are closed to others, as 0600 is.
    // A pipe without a server fails the open at once, so a record never waits for a reader.
    bool Reopen(const wchar_t* path, time_t second) {
        if (m_file != INVALID_HANDLE_VALUE) {
            CloseHandle(m_file);
            m_file = INVALID_HANDLE_VALUE;
        }
        if (std::wcslen(path) >= kMaxPath) {
            return false;
        }
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        m_file = file;
        m_checkedSecond.store(second, std::memory_order_relaxed);
        std::wcscpy(m_path, path);
        return true;
    }

    std::mutex m_lock;
    HANDLE m_file = INVALID_HANDLE_VALUE;  // guarded by m_lock, and so is m_path
    wchar_t m_path[kMaxPath] = {};
    mutable std::atomic<time_t> m_checkedSecond{-1};  // the path was last checked in this second
};

}  // namespace

// 100 ns steps since 1601, from the most precise clock the system has.
timespec Now() {
    constexpr unsigned long long kStepsFrom1601To1970 = 116444736000000000ULL;
    FILETIME time;
    GetSystemTimePreciseAsFileTime(&time);
    const unsigned long long steps =
        ((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
        kStepsFrom1601To1970;
    timespec now{};
    now.tv_sec = static_cast<time_t>(steps / 10000000ULL);
    now.tv_nsec = static_cast<long>(steps % 10000000ULL * 100);
    return now;
}

// The path is read from the process environment as UTF-16, so that a folder of any name
// works, into a buffer of the stack: no allocation.
int WriteToSink(time_t second, const char* data, size_t size) {
    wchar_t path[kMaxPath];
    const DWORD length = GetEnvironmentVariableW(L"KIVLOG_FILE", path, kMaxPath);
    if (length >= kMaxPath) {
        return -1;
    }
    if (length == 0) {
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error == nullptr || error == INVALID_HANDLE_VALUE) {
            return -1;
        }
        return WriteOnce(error, data, size);
    }
    // Never destroyed: threads may still log while the process exits. Built in static storage,
    // not on the heap, so that even the first record gets out when memory has run out.
    alignas(FileSink) static unsigned char storage[sizeof(FileSink)];
    static FileSink* const sink = new (storage) FileSink;
    return sink->Write(path, second, data, size);
}

}  // namespace kivlog
