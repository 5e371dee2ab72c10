// PluginManagerTest.h - the fixture of the plugin manager's tests with real plugin libraries,
// what its handlers hear, and the rows of libraries and configs that cannot be used. The tests
// every system shares are in pluginmanager_test.cpp; pluginmanager_posix_test.cpp and
// pluginmanager_windows_test.cpp hold each system's own cases and the rows of its loader.
#ifndef SLUICE_TESTS_LIBS_PLUGINMANAGERTEST_H
#define SLUICE_TESTS_LIBS_PLUGINMANAGERTEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LogRecords.h"
#include "PluginManager.h"
#include "TempFolder.h"
#include "TestSystem.h"

// A named namespace: the parameterised suites are defined in one file and filled in another.
namespace pluginmanager_test {

using sluice::test::LogCapture;
using sluice::test::Record;
using sluice::test::TempFolder;
using sluice::test::WriteFile;

inline const std::string kPluginOne = PM_PLUGIN_ONE;  // TestPlugin_Id 1, TestPlugin_OnlyInOne
inline const std::string kPluginTwo = PM_PLUGIN_TWO;  // TestPlugin_Id 2
inline const std::string kPluginDep = PM_PLUGIN_DEP;  // TestPlugin_Id 3, through PM_TEST_DEP

using IdFunction = int (*)();

// --- What the handlers hear --------------------------------------------------------------

struct Event {
    enum Kind { kLoad, kUnload, kOther } kind;
    intptr_t first;
    std::string name;
    intptr_t third;
    int id;            // TestPlugin_Id looked up from inside the handler, 0 if not found
    std::string text;  // onOther's error text
};

inline std::vector<Event> g_events;
inline void* g_manager = nullptr;  // onUnload is not given the manager

// Calls the plugin's TestPlugin_Id through the manager: needs the library open and the
// manager's lock free.
inline int LookUpId(void* manager, const char* name) {
    auto id = reinterpret_cast<IdFunction>(
        PluginManager_GetPluginFuncPtr(manager, name, "TestPlugin_Id"));
    return id != nullptr ? id() : 0;
}

inline int32_t OnLoad(intptr_t manager, intptr_t name, intptr_t index) {
    const char* text = reinterpret_cast<const char*>(name);
    const int id = LookUpId(reinterpret_cast<void*>(manager), text);
    g_events.push_back(Event{Event::kLoad, manager, text, index, id, ""});
    return 0;
}

inline int32_t OnUnload(intptr_t index, intptr_t name, intptr_t zero) {
    const char* text = reinterpret_cast<const char*>(name);
    g_events.push_back(Event{Event::kUnload, index, text, zero, LookUpId(g_manager, text), ""});
    return 0;
}

inline int32_t OnOther(intptr_t manager, intptr_t name, intptr_t error) {
    g_events.push_back(Event{Event::kOther, manager, reinterpret_cast<const char*>(name), 0, 0,
                             reinterpret_cast<const char*>(error)});
    return 0;
}

// A library is mapped in this process (without loading it when it is not).
inline bool IsLoaded(const std::string& path) {
    return sluice::test::IsLibraryLoaded(path);
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        manager = PluginManager_Create();
        g_manager = manager;
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        if (manager != nullptr) {
            PluginManager_Destroy(manager);
        }
        g_manager = nullptr;
    }

    // Writes plugins.ini in the test's folder, with `entries` under [Plugins].
    // Names and paths are UTF-8 on every system.
    std::string WriteConfig(const std::string& entries, const std::string& name = "plugins.ini") {
        const std::filesystem::path path = std::filesystem::u8path(dir.PathOf(""));
        const std::filesystem::path file = path / std::filesystem::u8path(name);
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file, "[Plugins]\n" + entries);
        return file.u8string();
    }

    int32_t Load(const std::string& config) {
        return PluginManager_DynamicLoadPlugins(manager, config.c_str(), OnLoad, OnUnload, OnOther,
                                                PLUGINMANAGER_FLAGS_NONE, 30);
    }

    // A copy of `library` in the test's folder, with its own permissions (where the system
    // has such bits).
    std::string CopyLibrary(const std::string& library, const std::string& name,
                            std::filesystem::perms perms = std::filesystem::perms::owner_all |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::group_exec |
                                                           std::filesystem::perms::others_read |
                                                           std::filesystem::perms::others_exec) {
        const std::filesystem::path path = dir.Path() / std::filesystem::u8path(name);
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(library, path);
        std::filesystem::permissions(path, perms);
        return path.u8string();
    }

    std::vector<Event> EventsOf(Event::Kind kind) const {
        std::vector<Event> result;
        for (const Event& event : g_events) {
            if (event.kind == kind) {
                result.push_back(event);
            }
        }
        return result;
    }

    std::vector<std::string> NamesOf(Event::Kind kind) const {
        std::vector<std::string> names;
        for (const Event& event : EventsOf(kind)) {
            names.push_back(event.name);
        }
        return names;
    }

    // Records of the manager at `level` whose message holds every one of `parts`, compared
    // with the log's escapes undone (a Windows path's '\\' is written \x5c).
    size_t CountRecords(int level, const std::vector<std::string>& parts) const {
        size_t count = 0;
        for (const Record& record : log.Records()) {
            bool all = record.level == level && record.tag == "PluginManager";
            const std::string message = sluice::test::Unescaped(record.message);
            for (const std::string& part : parts) {
                all = all && Contains(message, part);
            }
            count += all ? 1 : 0;
        }
        return count;
    }

    TempFolder dir;
    LogCapture log{dir.PathOf("records.log")};
    void* manager = nullptr;
};

// Restores the current directory at the end of the scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& path)
        : m_saved(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

// --- Libraries that do not open ------------------------------------------------------------

struct SkipCase {
    const char* label;
    std::string (*make)(const TempFolder& dir);  // the library path to list
    std::string text;                            // part of the error text
};

inline void PrintTo(const SkipCase& row, std::ostream* out) {
    *out << row.label;
}

inline std::string TextFile(const TempFolder& dir) {
    WriteFile(dir.PathOf("notes.so"), "not a shared object, just text\n");
    return dir.PathOf("notes.so");
}

inline std::string Directory(const TempFolder& dir) {
    std::filesystem::create_directory(dir.PathOf("folder.so"));
    return dir.PathOf("folder.so");
}

class SkipTest : public PluginManagerTest, public ::testing::WithParamInterface<SkipCase> {};

// --- Config files that cannot be used ------------------------------------------------------

struct ConfigCase {
    const char* label;
    std::string (*make)(const TempFolder& dir);  // the config path to pass
    int32_t code;
    std::string detail;  // part of the error record besides the path
    // A reason to skip the row where this system or user cannot make the fault; may be null.
    const char* (*skipReason)(const std::string& config) = nullptr;
};

inline void PrintTo(const ConfigCase& row, std::ostream* out) {
    *out << row.label;
}

// Valid lines ahead of the fault, so that a partial load would show.
inline std::string GoodLines() {
    return "[Plugins]\none = " + kPluginOne + "\n";
}

inline std::string ConfigDirectory(const TempFolder& dir) {
    std::filesystem::create_directory(dir.PathOf("folder.ini"));
    return dir.PathOf("folder.ini");
}

inline std::string LineWithoutEquals(const TempFolder& dir) {
    WriteFile(dir.PathOf("syntax.ini"), GoodLines() + "\n  just words\n");
    return dir.PathOf("syntax.ini");
}

inline std::string LineWithNul(const TempFolder& dir) {
    // Not "nul.ini": Windows reads that as its NUL device.
    WriteFile(dir.PathOf("nulbyte.ini"), GoodLines() + std::string("two = a\0b.so\n", 13));
    return dir.PathOf("nulbyte.ini");
}

inline std::string EmptyPath(const TempFolder& dir) {
    WriteFile(dir.PathOf("empty.ini"), "; header\r\n" + GoodLines() + "two =\r\n");
    return dir.PathOf("empty.ini");
}

class ConfigFailureTest : public PluginManagerTest,
                          public ::testing::WithParamInterface<ConfigCase> {};

}  // namespace pluginmanager_test

#endif  // SLUICE_TESTS_LIBS_PLUGINMANAGERTEST_H
