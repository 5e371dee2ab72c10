// PluginCheckPosix.cpp - dlopen, dlsym and dladdr on one plugin library.
#include "PluginCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sluice::probe {

namespace {

// Whether the file starts like an ELF object; false also when it cannot be read.
bool HasElfHeader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    unsigned char magic[4] = {};
    const ssize_t got = ::read(fd, magic, sizeof magic);
    ::close(fd);
    return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The file must be there and regular before the loader sees it: dlopen would wait on a FIFO.
bool CheckFile(const std::string& path, PluginCheck* check) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        check->failure = errno == ENOENT ? OpenFailure::kMissing : OpenFailure::kLoaderError;
        check->error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        check->failure = OpenFailure::kNotRegularFile;
        check->error = path + ": not a regular file";
        return false;
    }
    return true;
}

// Which loaded object holds `address`; the same test as the plugin manager's.
const link_map* OwnerOf(void* address) {
    Dl_info info;
    link_map* owner = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return owner;
}

EntryCheck CheckEntry(void* handle, const link_map* own, const char* name) {
    EntryCheck entry;
    dlerror();  // clear: a null symbol value is told from a missing one by dlerror
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        return entry;
    }
    const link_map* owner = OwnerOf(address);
    if (owner == own) {
        entry.state = EntryState::kPresent;
    } else {
        entry.state = EntryState::kInDependency;
        entry.foundIn = owner != nullptr && owner->l_name != nullptr && owner->l_name[0] != '\0'
                            ? owner->l_name
                            : "the program";
    }
    return entry;
}

}  // namespace

PluginCheck CheckPlugin(const std::string& path, CheckSteps* steps, const std::string& streamUrl) {
    PluginCheck check;
    if (!CheckFile(path, &check)) {
        return check;
    }
    if (steps != nullptr) {
        steps->Entering("loading");
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        check.error = text != nullptr ? text : path + ": cannot be loaded";
        check.failure =
            HasElfHeader(path) ? OpenFailure::kLoaderError : OpenFailure::kNotSharedObject;
        return check;
    }
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) {
        own = nullptr;
    }
    for (size_t i = 0; i < SLUICE_ENTRY_COUNT; ++i) {
        check.entries[i] = CheckEntry(handle, own, kEntryNames[i]);
    }
    // Only the plugin's own, as the plugin manager takes it; the manager calls it at every
    // start, so a crash or a hang in it is one of the plugin's.
    if (CheckEntry(handle, own, SLUICE_DESCRIBE_ENTRY).state == EntryState::kPresent) {
        const auto describe =
            reinterpret_cast<SluicePluginDescribeFn>(dlsym(handle, SLUICE_DESCRIBE_ENTRY));
        if (steps != nullptr) {
            steps->Entering(SLUICE_DESCRIBE_ENTRY);
        }
        check.description = ReadDescription(describe());
    }
    if (steps != nullptr) {
        RunStartAndStop([handle](const char* name) { return dlsym(handle, name); }, &check, steps,
                        streamUrl);
        steps->Entering("closing");
    }
    dlclose(handle);
    return check;
}

}  // namespace sluice::probe
