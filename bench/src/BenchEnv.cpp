// BenchEnv.cpp - the benchmarks' folders, plugin lists and library start.
#include "BenchEnv.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sluice/Sluice.h"

namespace sluice_bench {

// Gives the benchmarks their paths, their plugin lists and a started library. The paths come from
// macros fixed at build time. StartedLibrary::Start writes a list, such as one from PluginList,
// into a folder, enters it through ScopedCurrentDir and starts the library there. The current
// directory and the environment belong to the whole process, so the scoped objects affect other
// threads too.
const char* PluginPath() {
    return SLUICE_BENCH_PLUGIN_PATH;
}

const char* AvPluginPath() {
    return SLUICE_BENCH_AV_PLUGIN_PATH;
}

std::string MediaPath(const std::string& name) {
    return std::string(SLUICE_BENCH_MEDIA_DIR) + "/" + name;
}

std::string HelperPath(const std::string& name) {
    return std::string(SLUICE_BENCH_HELPER_DIR) + "/" + name;
}

std::string ToolPath(const std::string& name) {
    return std::string(SLUICE_BENCH_TOOL_DIR) + "/" + name;
}

std::string ShippedConfigDir() {
    return SLUICE_BENCH_CONFIG_DIR;
}

std::string PluginDir() {
    return SLUICE_BENCH_SHIPPED_PLUGIN_DIR;
}

std::string WorkDir(const std::string& name) {
    const std::string dir = std::string(SLUICE_BENCH_WORK_DIR) + "/" + name;
    std::error_code ignored;
    // A failure is dropped here and shows when WriteFile cannot create a file in the folder. A
    // folder that exists keeps its old files.
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing first brings out errors in writing buffered text, such as a full disk; a failed
    // open gives false as well.
    return static_cast<bool>(out.flush());
}

std::vector<std::string> PluginNames(int count) {
    std::vector<std::string> names;
    if (count > 0) {
        names.emplace_back("bench");
    }
    for (int i = 1; i < count; ++i) {
        char name[32];
        // Zero padding keeps text order equal to number order up to filler9999.
        std::snprintf(name, sizeof name, "filler%04d", i);
        names.emplace_back(name);
    }
    return names;
}

std::string PluginList(const std::vector<std::string>& names) {
    std::string text = "[Plugins]\n";
    for (const std::string& name : names) {
        text += name + " = " + PluginPath() + "\n";
    }
    return text;
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
    char previous[PATH_MAX];
    if (getcwd(previous, sizeof previous) == nullptr) {
        return;
    }
    m_previous = previous;
    m_ok = chdir(dir.c_str()) == 0;
}

ScopedCurrentDir::~ScopedCurrentDir() {
    if (m_ok && chdir(m_previous.c_str()) != 0) {
        std::perror("sluice-bench: cannot go back to the previous directory");
    }
}

// Keeps the pointer `name`, not its text, so the text must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* previous = std::getenv(name);
    m_had = previous != nullptr;
    // Copied before setenv, which may invalidate what getenv returned. m_had tells an unset
    // variable from an empty one.
    m_previous = m_had ? previous : "";
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had) {
        setenv(m_name, m_previous.c_str(), 1);
    } else {
        unsetenv(m_name);
    }
}

bool StartedLibrary::Start(const std::string& dir, const std::string& config) {
    Stop();
    if (!WriteFile(dir + "/Sluice_Plugin.ini", config)) {
        return false;
    }
    // Goes back only when Start returns, after Sluice_Init has run in `dir`.
    ScopedCurrentDir here(dir);
    m_started = here.ok() && Sluice_Init() == 0;
    return m_started;
}

void StartedLibrary::Stop() {
    // Makes a repeated call, such as the destructor's after Stop, do nothing.
    if (m_started) {
        Sluice_Fini();
        m_started = false;
    }
}

bool ResolveDirect(PluginFuncTable* t, void** opened) {
    // RTLD_NOLOAD finds the copy the plugin manager opened; the extra reference is dropped at
    // once, and the addresses stay good while the library keeps the plugin loaded.
    void* handle = dlopen(PluginPath(), RTLD_NOW | RTLD_LOCAL | (opened ? 0 : RTLD_NOLOAD));
    if (handle == nullptr) {
        return false;
    }
    bool complete = true;
#define SLUICE_BENCH_RESOLVE_(number, NAME, Field, FnType)                   \
    t->Field = reinterpret_cast<FnType>(dlsym(handle, SLUICE_ENTRY_##NAME)); \
    complete = complete && t->Field != nullptr;
    SLUICE_ENTRY_MAP(SLUICE_BENCH_RESOLVE_)
#undef SLUICE_BENCH_RESOLVE_
    if (opened != nullptr) {
        *opened = handle;
    } else {
        dlclose(handle);
    }
    // With `opened` given, a missing entry returns false but still leaves a handle in *opened to
    // close; a failed dlopen leaves *opened untouched.
    return complete;
}

}  // namespace sluice_bench
