// FileSystemWindows.cpp - Windows file access for the manager.
#include "FileSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <sys/stat.h>
#include <windows.h>

#include "WindowsText.h"

namespace pluginmanager {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

std::string LastErrorText(const std::string& path) {
    return FileErrorText(path, SystemErrorText(GetLastError()));
}

// Opens `path` for reading when it is a file on a disk: not a folder, a pipe or a device (CON,
// NUL, COM1), whose reads could wait for ever. Others may read, write or delete it meanwhile,
// as they may on POSIX.
HANDLE OpenRegularFile(const std::string& path, std::string* error) {
    std::wstring wide;
    if (!WideFromUtf8(path, &wide)) {
        *error = FileErrorText(path, "the path is not valid UTF-8");
        return INVALID_HANDLE_VALUE;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = LastErrorText(path);
        return INVALID_HANDLE_VALUE;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = FileErrorText(path, "not a regular file");
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = LastErrorText(path);
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        *error = FileErrorText(path, "not a regular file");
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

// Windows keeps who may write a file in its access list, not in mode bits: every file reads as
// a plain file of its owner, and IsWritableByOthers has nothing to go on.
bool ReadRegularFile(const std::string& path, std::string* text, mode_t* mode, std::string* error) {
    FileHandle file(OpenRegularFile(path, error));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    text->clear();
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) {
            *error = LastErrorText(path);
            return false;
        }
        if (got == 0) {
            break;
        }
        text->append(chunk, got);
    }
    *mode = S_IFREG | S_IREAD | S_IWRITE;
    return true;
}

bool StatRegularFile(const std::string& path, mode_t* mode, std::string* error) {
    FileHandle file(OpenRegularFile(path, error));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    *mode = S_IFREG | S_IREAD | S_IWRITE;
    return true;
}

// See ReadRegularFile: an access-list check would go here.
bool IsWritableByOthers(mode_t mode) {
    (void)mode;
    return false;
}

}  // namespace pluginmanager
