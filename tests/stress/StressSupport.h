// StressSupport.h - what the stress and cycle tools share: their plugins' counters, a private
// working folder with a config file, and reporting a broken invariant.
#ifndef SLUICE_TESTS_STRESS_STRESSSUPPORT_H
#define SLUICE_TESTS_STRESS_STRESSSUPPORT_H

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace stress {

// Mirrors StressCounters of plugins/stress_plugin.c.
struct Counters {
    long inits, finis, creates, destroys, calls, errors;
};
using CountersFn = void (*)(Counters*);

struct ServedPlugin {
    const char* name;  // the protocol it is listed under
    const char* path;  // its library
    long tag;          // STRESS_TAG it was built with
};

// Fails the run: the invariant is printed and the process ends with status 1.
[[noreturn]] inline void Broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

inline void Require(bool condition, const std::string& what) {
    if (!condition)
        Broken(what);
}

// Makes a fresh folder the current one, with Sluice_Plugin.ini listing `plugins` and the log
// going to log.txt there (unless KIVLOG_FILE is set already). Gives the folder.
inline std::string EnterWorkFolder(const std::vector<ServedPlugin>& plugins) {
    char pattern[] = "/tmp/sluice-stress-XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "a working folder can be made");
    const std::string dir = pattern;
    std::FILE* config = std::fopen((dir + "/Sluice_Plugin.ini").c_str(), "w");
    Require(config != nullptr, "the config file can be written");
    std::fprintf(config, "[Plugins]\n");
    for (const ServedPlugin& p : plugins)
        std::fprintf(config, "%s = %s\n", p.name, p.path);
    std::fclose(config);
    Require(chdir(dir.c_str()) == 0, "the working folder can be entered");
    setenv("KIVLOG_FILE", (dir + "/log.txt").c_str(), 0);
    return dir;
}

// Lines of the log that hold `part`.
inline long CountLogLines(const std::string& part) {
    const char* path = std::getenv("KIVLOG_FILE");
    std::FILE* log = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (log == nullptr)
        return 0;
    long count = 0;
    std::string line;
    for (int c; (c = std::fgetc(log)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        count += line.find(part) != std::string::npos;
        line.clear();
    }
    std::fclose(log);
    return count;
}

inline long ArgValue(int argc, char** argv, const char* option, long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == option)
            return std::strtol(argv[i + 1], nullptr, 10);
    }
    return fallback;
}

}  // namespace stress

#endif  // SLUICE_TESTS_STRESS_STRESSSUPPORT_H
