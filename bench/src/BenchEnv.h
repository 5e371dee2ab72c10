// BenchEnv.h - where the benchmarks keep their files, and how they start the library.
//
// The library reads its plugin list from the current directory, so every case writes its own
// list into its own folder under the work folder and starts the library from there.
#ifndef SLUICE_BENCH_BENCHENV_H
#define SLUICE_BENCH_BENCHENV_H

#include <string>
#include <vector>

#include "sluice/SluicePlugin.h"

namespace sluice_bench {

// The benchmarks' plugin library, as built.
const char* PluginPath();

// The av plugin as built, and the media the av cases read (bench/media.sh makes them): the
// media folder's path of `name`. Empty where the build has no av plugin.
const char* AvPluginPath();
std::string MediaPath(const std::string& name);

// A program of the build: the benchmarks' helpers (sluice-bench-streams, sluice-bench-rtsp)
// beside sluice-bench, the tools (sluice-cat) in the build's bin folder.
std::string HelperPath(const std::string& name);
std::string ToolPath(const std::string& name);

// The folder of the config shipped in the build tree, which lists every shipped plugin, and the
// folder of the shipped plugins.
std::string ShippedConfigDir();
std::string PluginDir();

// The folder `name` under the work folder, created if missing.
std::string WorkDir(const std::string& name);

// Writes `text` to `path`, replacing it. False when it could not be written.
bool WriteFile(const std::string& path, const std::string& text);

// The pairs StartUp/LibraryShare times with `plugins` listed (its name carries the number):
// enough for a median at every size in about a second a repetition.
inline int LibrarySharePairs(int plugins) {
    return plugins <= 1 ? 400 : plugins <= 100 ? 40 : 12;
}

// `count` names for the plugin list: "bench", then filler names that sort after it.
std::vector<std::string> PluginNames(int count);

// A plugin list that files the benchmarks' plugin under each of `names`.
std::string PluginList(const std::vector<std::string>& names);

// The library started from a folder of its own, stopped again when the object goes.
class StartedLibrary {
public:
    StartedLibrary() = default;
    ~StartedLibrary() { Stop(); }
    StartedLibrary(const StartedLibrary&) = delete;
    StartedLibrary& operator=(const StartedLibrary&) = delete;

    // Writes `config` as the plugin list in `dir`, starts the library with `dir` as the
    // current directory and goes back. False (library not started) when a step failed.
    bool Start(const std::string& dir, const std::string& config);
    void Stop();

private:
    bool m_started = false;
};

// Makes `dir` the current directory for the object's lifetime.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

// Sets an environment variable for the object's lifetime and then puts the old value back: the
// log library reads its settings at each record.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_previous;
    bool m_had = false;
};

// The benchmarks' plugin's entry points, resolved by the loader itself: what a client would
// call if it skipped Sluice. By default the library must hold the plugin open already; with
// `opened`, the plugin is opened here and *opened is the handle to dlclose. False if an entry
// is missing.
bool ResolveDirect(PluginFuncTable* table, void** opened = nullptr);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_BENCHENV_H
