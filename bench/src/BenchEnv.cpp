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

const char* PluginPath() {
    return SLUICE_BENCH_PLUGIN_PATH;
}

std::string WorkDir(const std::string& name) {
    const std::string dir = std::string(SLUICE_BENCH_WORK_DIR) + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

std::vector<std::string> PluginNames(int count) {
    std::vector<std::string> names;
    if (count > 0) {
        names.emplace_back("bench");
    }
    for (int i = 1; i < count; ++i) {
        char name[32];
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

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* previous = std::getenv(name);
    m_had = previous != nullptr;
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
    ScopedCurrentDir here(dir);
    m_started = here.ok() && Sluice_Init() == 0;
    return m_started;
}

void StartedLibrary::Stop() {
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
    auto entry = [handle](const char* name) { return dlsym(handle, name); };
    t->Init = reinterpret_cast<SluiceInitFn>(entry(SLUICE_ENTRY_INIT));
    t->Fini = reinterpret_cast<SluiceFiniFn>(entry(SLUICE_ENTRY_FINI));
    t->CreateInstance =
        reinterpret_cast<SluiceCreateInstanceFn>(entry(SLUICE_ENTRY_CREATE_INSTANCE));
    t->DestroyInstance =
        reinterpret_cast<SluiceDestroyInstanceFn>(entry(SLUICE_ENTRY_DESTROY_INSTANCE));
    t->StartStream = reinterpret_cast<SluiceStartStreamFn>(entry(SLUICE_ENTRY_START_STREAM));
    t->StopStream = reinterpret_cast<SluiceStopStreamFn>(entry(SLUICE_ENTRY_STOP_STREAM));
    t->SetDataCallBack =
        reinterpret_cast<SluiceSetDataCallBackFn>(entry(SLUICE_ENTRY_SET_DATA_CALLBACK));
    t->SetMsgCallBack =
        reinterpret_cast<SluiceSetMsgCallBackFn>(entry(SLUICE_ENTRY_SET_MSG_CALLBACK));
    t->SetTransMethod =
        reinterpret_cast<SluiceSetTransMethodFn>(entry(SLUICE_ENTRY_SET_TRANS_METHOD));
    t->ForceIFrame = reinterpret_cast<SluiceForceIFrameFn>(entry(SLUICE_ENTRY_FORCE_IFRAME));
    t->PTZControl = reinterpret_cast<SluicePTZControlFn>(entry(SLUICE_ENTRY_PTZ_CONTROL));
    t->GetVideoEffect =
        reinterpret_cast<SluiceGetVideoEffectFn>(entry(SLUICE_ENTRY_GET_VIDEO_EFFECT));
    t->SetVideoEffect =
        reinterpret_cast<SluiceSetVideoEffectFn>(entry(SLUICE_ENTRY_SET_VIDEO_EFFECT));
    if (opened != nullptr) {
        *opened = handle;
    } else {
        dlclose(handle);
    }
    return t->Init && t->Fini && t->CreateInstance && t->DestroyInstance && t->StartStream &&
           t->StopStream && t->SetDataCallBack && t->SetMsgCallBack && t->SetTransMethod &&
           t->ForceIFrame && t->PTZControl && t->GetVideoEffect && t->SetVideoEffect;
}

}  // namespace sluice_bench
