// TestSystemPosix.cpp - the tests' system calls on POSIX (Linux for ThreadCount).
#include "TestSystem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "TempFolder.h"

namespace sluice::test {

// Carries out the tests' environment, folder, loader and stderr operations with POSIX calls.
// Library handles are the loader's own and are counted by it, so each successful open needs its
// own close. Capturing stderr changes descriptor 2 for the whole process until it is restored.
void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
    unsetenv(name.c_str());
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so the string returned below is the name of
    // the folder made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder like " + pattern);
    }
    return pattern;
}

void* OpenLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : path + ": cannot be loaded";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

bool CloseLibrary(void* library) {
    return dlclose(library) == 0;
}

bool IsLibraryLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, but still takes a
    // reference. Without the dlclose below, the check itself would keep the library loaded after
    // its owner closed it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

void* FindInLoadedLibrary(const std::string& path, const char* name) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    // The address is good only while something else keeps the library loaded.
    void* address = dlsym(handle, name);
    dlclose(handle);  // drops only the reference taken here
    return address;
}

void DiscardFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string SystemErrorText(unsigned long code) {
    return std::generic_category().message(static_cast<int>(code));
}

StderrCapture::StderrCapture(std::string path) : m_path(std::move(path)) {
    // The old stderr has to be duplicated before dup2 replaces it, or there would be nothing to
    // restore. Afterwards descriptor 2 keeps the file open, so the extra descriptor can be closed.
    m_saved = dup(STDERR_FILENO);
    const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
}

void StderrCapture::Restore() {
    // The destructor calls this again after an explicit Restore; by then the saved number is
    // closed and could belong to another file.
    if (!m_restored) {
        dup2(static_cast<int>(m_saved), STDERR_FILENO);
        close(static_cast<int>(m_saved));
        m_restored = true;
    }
}

std::string StderrCapture::Text() const {
    return ReadFile(m_path);
}

std::string SystemLibraryPath() {
    Dl_info libc{};
    // Finds the loaded object that contains getpid and takes its file name.
    if (dladdr(reinterpret_cast<void*>(&getpid), &libc) == 0 || libc.dli_fname == nullptr) {
        return std::string();
    }
    return libc.dli_fname;
}

size_t ThreadCount() {
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(tasks)) {
        // The folder has one entry per thread plus "." and "..", so three threads show as five
        // entries and count as 3.
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

}  // namespace sluice::test
