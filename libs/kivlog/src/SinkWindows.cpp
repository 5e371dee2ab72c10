// SinkWindows.cpp - the sinks on Windows: the standard error handle, or the KIVLOG_FILE file,
// one WriteFile per record.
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

// A short write is a failure: half a record must not be taken for a whole one. *error is the
// system's code, ERROR_WRITE_FAULT for a short write that set none.
int WriteOnce(HANDLE file, const char* data, size_t size, int* error) {
    DWORD written = 0;
    if (size > static_cast<size_t>(INT_MAX) ||
        !WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr)) {
        *error = static_cast<int>(GetLastError());
        return -1;
    }
    if (written != size) {
        *error = ERROR_WRITE_FAULT;
        return -1;
    }
    return static_cast<int>(written);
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
// file (rotation by rename), which a look at the path tells at most once a second; a file that
// will not open is tried again at most once a second as well. Unlike POSIX, the writes of one
// process go out one at a time: Wine carries out an append as a look at the file's end and a
// write there, so two threads' records could land on one offset. Windows itself appends whole,
// so other processes may append side by side.
class FileSink {
public:
    // The record into the file `path`: the bytes written, or -1 with *error (a GetLastError
    // code) when the file cannot be opened or written. *report is set for the first failure
    // since the file last opened, or since the path changed: the caller tells it once.
    int Write(const wchar_t* path, time_t second, const char* data, size_t size, int* error,
              bool* report) {
        std::lock_guard<std::mutex> exclusive(m_lock);
        if (!IsCurrent(path, second)) {
            if (m_file == INVALID_HANDLE_VALUE && std::wcscmp(path, m_path) == 0 &&
                second == m_failedSecond) {
                *error = m_failedError;
                return -1;
            }
            if (!Reopen(path, second, error)) {
                *report = !m_failureReported.exchange(true);
                return -1;
            }
        }
        const int written = WriteOnce(m_file, data, size, error);
        if (written < 0) {
            *report = !m_failureReported.exchange(true);
        }
        return written;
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
    bool Reopen(const wchar_t* path, time_t second, int* error) {
        if (m_file != INVALID_HANDLE_VALUE) {
            CloseHandle(m_file);
            m_file = INVALID_HANDLE_VALUE;
        }
        if (std::wcscmp(path, m_path) != 0) {
            m_failureReported.store(false);  // a new path: its failure is news
            std::wcscpy(m_path, path);       // WriteToLogFile gives at most kMaxPath - 1 units
        }
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            *error = static_cast<int>(GetLastError());
            m_failedError = *error;
            m_failedSecond = second;
            return false;
        }
        m_file = file;
        m_failedSecond = -1;
        m_failureReported.store(false);
        m_checkedSecond.store(second, std::memory_order_relaxed);
        return true;
    }

    std::mutex m_lock;
    HANDLE m_file = INVALID_HANDLE_VALUE;  // guarded by m_lock, and so are the three below
    wchar_t m_path[kMaxPath] = {};         // the path last opened or tried
    time_t m_failedSecond = -1;            // the second m_path last failed to open in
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

// `wide` as UTF-8 in `text`, cut to `size` (with the terminator).
void Utf8Into(const wchar_t* wide, char* text, size_t size) {
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text,
                            static_cast<int>(size > INT_MAX ? INT_MAX : size), nullptr, nullptr);
    if (written <= 0) {
        text[0] = '\0';
    }
    text[size - 1] = '\0';
}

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

int WriteToStderr(const char* data, size_t size) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int ignored = 0;
    return WriteOnce(error, data, size, &ignored);
}

// The path is read from the process environment as UTF-16, so that a folder of any name
// works, into a buffer of the stack: no allocation.
bool WriteToLogFile(time_t second, const char* data, size_t size, FileWrite* result) {
    wchar_t path[kMaxPath];
    const DWORD length = GetEnvironmentVariableW(L"KIVLOG_FILE", path, kMaxPath);
    if (length == 0) {
        return false;
    }
    if (length >= kMaxPath) {
        result->error = ERROR_FILENAME_EXCED_RANGE;
        result->report = true;
        return true;
    }
    result->written =
        TheFileSink().Write(path, second, data, size, &result->error, &result->report);
    return true;
}

void LogFileName(char* text, size_t size) {
    wchar_t path[kMaxPath];
    const DWORD length = GetEnvironmentVariableW(L"KIVLOG_FILE", path, kMaxPath);
    if (length == 0 || length >= kMaxPath) {
        path[0] = L'\0';
    }
    Utf8Into(path, text, size);
}

// FormatMessageW into a buffer of the stack, without its line end: no allocation.
const char* ErrorText(int error, char* buffer, size_t size) {
    wchar_t text[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 256, nullptr);
    while (length > 0 &&
           (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) {
        --length;
    }
    text[length] = L'\0';
    if (length == 0) {
        swprintf(text, 256, L"error %d", error);
    }
    Utf8Into(text, buffer, size);
    return buffer;
}

}  // namespace kivlog
