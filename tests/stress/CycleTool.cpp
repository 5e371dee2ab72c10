// CycleTool.cpp - sluice-cycles: thousands of starts and final stops with streams in between,
// made to run under valgrind's memcheck. Besides what memcheck finds, it checks after each stop
// that no plugin library is still mapped (the libraries really are closed) and that the numbers
// of open file descriptors and of mappings do not grow from one cycle to the next.
//
//   sluice-cycles [--cycles 1000] [--streams 3]
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "StressSupport.h"
#include "sluice/Sluice.h"

namespace {

using stress::Require;

const stress::ServedPlugin kServed[] = {
    {"alpha", STRESS_PLUGIN_ALPHA, 1},
    {"beta", STRESS_PLUGIN_BETA, 2},
    {"gamma", STRESS_PLUGIN_GAMMA, 3},
};

long OpenDescriptors() {
    DIR* fds = opendir("/proc/self/fd");
    Require(fds != nullptr, "/proc/self/fd can be read");
    long count = 0;
    while (readdir(fds) != nullptr)
        ++count;
    closedir(fds);
    return count;
}

// Mappings of files in /proc/self/maps, and whether any of them is a plugin library. Anonymous
// mappings are left out: the allocator (and valgrind's own) grows and shrinks them at will.
long Mappings(bool* pluginMapped) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    Require(maps != nullptr, "/proc/self/maps can be read");
    long count = 0;
    *pluginMapped = false;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        count += std::strchr(line, '/') != nullptr;
        for (const auto& p : kServed)
            *pluginMapped |= std::strstr(line, p.path) != nullptr;
    }
    std::fclose(maps);
    return count;
}

// One start, `streams` streams of every plugin driven and destroyed, one final stop.
void Cycle(long streams) {
    Require(Sluice_Init() == 0, "the library starts");
    for (const auto& p : kServed) {
        // The library the manager opened, looked up without opening it again.
        void* library = dlopen(p.path, RTLD_NOW | RTLD_NOLOAD);
        Require(library != nullptr, std::string(p.name) + " is loaded after the start");
        auto read = reinterpret_cast<stress::CountersFn>(dlsym(library, "Stress_Counters"));
        Require(read != nullptr, "the stress plugin exports its counters");
        for (long i = 0; i < streams; ++i) {
            IStreamInterface* s = Sluice_CreateInstance((std::string(p.name) + ":x").c_str());
            Require(s != nullptr, std::string(p.name) + " serves a stream");
            Require(s->StartStream(i, 0, 0) == p.tag * 1000000 + i, "a call reaches its plugin");
            Sluice_DestroyInstance(s);
        }
        stress::Counters c{};
        read(&c);
        // A fresh load every cycle: the counters start from zero each time.
        Require(c.inits == 1 && c.finis == 0, std::string(p.name) + " started once this cycle");
        Require(c.creates == streams && c.destroys == streams && c.errors == 0,
                std::string(p.name) + ": every stream destroyed once");
        dlclose(library);  // drops only the reference taken here
    }
    Sluice_Fini();
}

}  // namespace

int main(int argc, char** argv) {
    const long cycles = stress::ArgValue(argc, argv, "--cycles", 1000);
    const long streams = stress::ArgValue(argc, argv, "--streams", 3);
    const std::string dir = stress::EnterWorkFolder({std::begin(kServed), std::end(kServed)});
    setenv("KIVLOG_LEVEL", "5", 0);  // load records of thousands of cycles say nothing new

    // The first cycle pays for what is loaded once per process (the loader's own caches).
    Cycle(streams);
    bool mapped = true;
    const long fds = OpenDescriptors();
    const long maps = Mappings(&mapped);
    Require(!mapped, "no plugin library is mapped after the final stop");
    for (long n = 1; n < cycles; ++n) {
        Cycle(streams);
        Require(OpenDescriptors() == fds, "cycle " + std::to_string(n) + " left a descriptor open");
        Require(Mappings(&mapped) == maps, "cycle " + std::to_string(n) + " left a mapping");
        Require(!mapped, "cycle " + std::to_string(n) + " left a plugin library mapped");
    }
    std::printf(
        "cycles: %ld starts and final stops, %ld streams each, %ld descriptors and %ld "
        "file mappings throughout, no plugin library left mapped\n",
        cycles, streams * 3, fds, maps);
    std::filesystem::remove_all(dir);
    return 0;
}
