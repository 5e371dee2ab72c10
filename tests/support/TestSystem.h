// TestSystem.h - the few system calls the tests make, once per system: TestSystemPosix.cpp and
// TestSystemWindows.cpp, of which the build compiles the one of its system. Paths are UTF-8.
#ifndef SLUICE_TESTS_SUPPORT_TESTSYSTEM_H
#define SLUICE_TESTS_SUPPORT_TESTSYSTEM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace sluice::test {

// Sets or removes an environment variable, for this process and what it starts; both the C
// runtime's copy (getenv) and the system's see the change.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// A new empty folder named like <parent>/<prefix>-XXXXXX, where no other process gets the same
// name; throws when it cannot be made.
std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix);

// Opens a library with every symbol bound now and none lent to other libraries; null, with the
// loader's text in *error, when it does not open.
void* OpenLibrary(const std::string& path, std::string* error);
// The address of `name` in the library, or null.
void* FindSymbol(void* library, const char* name);
// Closes it; true when the loader says it did.
bool CloseLibrary(void* library);

// Whether the library at `path` is loaded in this process now, without loading it; and the
// address of `name` in it, or null when it is not loaded or has no such symbol.
bool IsLibraryLoaded(const std::string& path);
void* FindInLoadedLibrary(const std::string& path, const char* name);

// Gone for every reader of `path`, even while a library holds the file open: removed on POSIX;
// emptied on Windows, where Wine keeps a removed file's name until its last handle closes.
void DiscardFile(const std::string& path);

// The system's text for the error `code` (errno on POSIX, GetLastError on Windows), as the
// platform libraries quote it.
std::string SystemErrorText(unsigned long code);

// Puts a file of its own in the place of stderr for its lifetime, and reads it back: the file
// descriptor 2 on POSIX, the standard error handle on Windows.
class StderrCapture {
public:
    explicit StderrCapture(std::string path);
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    void Restore();
    std::string Text() const;

private:
    std::string m_path;
    intptr_t m_saved = 0;  // the saved file descriptor, or handle
    bool m_restored = false;
};

// The file of a library every process has and no plugin is: the C library on POSIX,
// kernel32.dll on Windows; "" when it cannot be told.
std::string SystemLibraryPath();

// The threads this process has now, as the system counts them; 0 when it cannot tell.
size_t ThreadCount();

// The thread count once it has come down to `expected`, or as it is after two seconds: a thread
// just joined is still listed until the system has finished its exit, longer on a busy machine.
inline size_t ThreadCountOnceAt(size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t count = ThreadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ThreadCount();
    }
    return count;
}

}  // namespace sluice::test

#endif  // SLUICE_TESTS_SUPPORT_TESTSYSTEM_H
