// LibraryStart.cpp - Sluice_Init with the log library pointed at a temporary file.
#include "LibraryStart.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "ConfigPath.h"
#include "ToolSystem.h"
#include "sluice/Sluice.h"

namespace sluice::probe {
namespace {

// Sets an environment variable for a scope and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        m_old = sluice::tools::GetEnv(name);
        sluice::tools::SetEnv(name, value, true);
    }
    ~ScopedEnv() {
        if (m_old) {
            sluice::tools::SetEnv(m_name, *m_old, true);
        } else {
            sluice::tools::UnsetEnv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// TMPDIR (then TMP, TEMP) or /tmp on POSIX, GetTempPathW on Windows.
std::string TempFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::string(".") : folder.u8string();
}

// Each name's stream, created and destroyed at once: a plugin that gives 0 is named.
void TryStreams(const std::vector<std::string>& names, std::vector<StreamTry>* tries) {
    for (const std::string& name : names) {
        const std::string url = name + ":";
        IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
        tries->push_back(StreamTry{name, stream != nullptr});
        if (stream != nullptr) {
            Sluice_DestroyInstance(stream);
        }
    }
}

// A folder of its own with a config that lists `lines`; removed again with it.
class OwnConfig {
public:
    bool Make(const std::vector<pluginmanager::ConfigEntry>& lines, std::string* error) {
        namespace fs = std::filesystem;
        std::random_device random;
        std::error_code code;
        // A name nobody else has: create_directory makes it only where none is yet.
        for (int attempt = 0; attempt < 100 && m_folder.empty(); ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
            const fs::path folder =
                fs::u8path(TempFolder()) / ("sluice-probe-" + std::string(suffix));
            if (fs::create_directory(folder, code)) {
                m_folder = folder;
            } else if (code) {
                break;
            }
        }
        if (m_folder.empty()) {
            *error = "cannot make a folder for the start's config in " + TempFolder() +
                     (code ? ": " + code.message() : std::string());
            return false;
        }
        m_path = (m_folder / tools::kConfigFileName).u8string();
        std::ofstream out(m_folder / tools::kConfigFileName);
        out << "; sluice-probe's start: the lines that may be loaded\n[Plugins]\n";
        for (const pluginmanager::ConfigEntry& line : lines) {
            out << line.name << " = " << line.path << "\n";
        }
        out.close();
        if (!out) {
            *error = "cannot write the start's config " + m_path;
            return false;
        }
        return true;
    }
    ~OwnConfig() {
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::filesystem::path m_folder;
    std::string m_path;
};

}  // namespace

StartRecords StartLibrary(const std::string& givenConfig, const std::vector<std::string>& tryNames,
                          const std::vector<pluginmanager::ConfigEntry>* only) {
    StartRecords start;
    OwnConfig own;
    std::string configPath = givenConfig;
    if (only != nullptr) {
        if (!own.Make(*only, &start.error)) {
            return start;
        }
        configPath = own.Path();
    }
    std::string reason;
    const std::string name = tools::MakeTempFile(TempFolder(), "sluice-probe-", &reason);
    const bool recorded = !name.empty();
    if (!recorded) {
        start.error = "cannot make a file for the records in " + TempFolder() + ": " + reason;
    }
    {
        // The log library reads both at every record: set before the start, kept for the stop.
        std::optional<ScopedEnv> file;
        if (recorded) {
            file.emplace("KIVLOG_FILE", name);
        }
        ScopedEnv level("KIVLOG_LEVEL", "0");
        tools::StartFolder folder;
        std::string error;
        if (folder.Enter(configPath, &error)) {
            start.result = Sluice_Init();
            if (!folder.Leave(&error)) {
                start.error = error;
            }
            if (start.result == 0) {
                TryStreams(tryNames, &start.tries);
            }
        } else {
            start.error = error;
        }
        if (recorded) {
            std::ifstream in(std::filesystem::u8path(name));
            for (std::string line; std::getline(in, line);) {
                start.records.push_back(line);
            }
        }
        if (start.result == 0) {
            Sluice_Fini();
        }
    }
    if (recorded) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(name), ignored);
    }
    return start;
}

}  // namespace sluice::probe
