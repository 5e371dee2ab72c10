// Config files and listed libraries that are broken or hostile, through the whole stack: the
// library, the real plugin manager and log library, and a real plugin that must still load. Each
// case gets its documented error code, or its skip record carrying the loader's own text, and
// the load goes on; nothing hangs (each test also runs under a ctest timeout).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RealStackTest.h"
#include "sluice/Sluice.h"

namespace fs = std::filesystem;

namespace {

const std::string kGoodPlugin = RECORDER_FULL;
const std::string kUnresolvedPlugin = PLUGIN_UNRESOLVED;
const std::string kForeignLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
const std::string kMegabyte(1 << 20, 'm');

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the good plugin with one byte of its ELF header changed.
std::string PatchedElf(const fs::path& dir, const char* name, size_t offset, char value) {
    std::string image = ReadFile(kGoodPlugin);
    image[offset] = value;
    WriteFile(dir / name, image);
    return (dir / name).string();
}

class HostileConfigTest : public sluice::test::RealStackTest {
protected:
    // The config file: `lines` in [Plugins], followed by the good plugin.
    void WriteConfig(const std::string& lines) const {
        WriteConfigText("[Plugins]\n" + lines + "good = " + kGoodPlugin + "\n");
    }

    const fs::path& Dir() const { return m_folder.Path(); }

    // The good plugin listed after the broken line is filed and serves streams.
    void ExpectGoodPluginServed() const {
        EXPECT_TRUE(HasRecord(3, "StreamInfo", {"plugin name[good], ret[0]"}));
        EXPECT_TRUE(CanOpen("good:x"));
    }

    // The start fails with the plugin manager's code in the library's record.
    void ExpectStartFails(int code) {
        EXPECT_EQ(Start(), -1);
        const auto errors = Messages(5, "StreamError");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("plugin manager load error"), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].substr(errors[0].rfind(", err:")), ", err:" + std::to_string(code));
        EXPECT_EQ(Sluice_CreateInstance("good:x"), nullptr);
    }
};

// --- The config file itself ------------------------------------------------------------------

struct ConfigRow {
    const char* label;
    std::function<void(const HostileConfigTest&, const fs::path& config)> make;
    int code;                 // the manager's error code in the record
    const char* managerText;  // part of the manager's own error record
};

void PrintTo(const ConfigRow& row, std::ostream* out) {
    *out << row.label;
}

class BrokenConfigTest : public HostileConfigTest,
                         public ::testing::WithParamInterface<ConfigRow> {};

TEST_P(BrokenConfigTest, FailsTheStartWithTheManagersCode) {
    GetParam().make(*this, Config());
    ExpectStartFails(GetParam().code);
    EXPECT_TRUE(HasRecord(5, "PluginManager", {GetParam().managerText})) << LogText();
    // Nothing was left behind: a good file starts the library.
    fs::remove_all(Config());
    WriteConfig("");
    ASSERT_EQ(Start(), 0);
    ExpectGoodPluginServed();
}

std::string BinaryBytes() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 7919) & 0xff));
    return bytes;
}

const ConfigRow kConfigRows[] = {
    {"Missing", [](const HostileConfigTest&, const fs::path&) {}, 2, "No such file"},
    {"Directory", [](const HostileConfigTest&, const fs::path& c) { fs::create_directory(c); }, 2,
     "not a regular file"},
    {"Fifo", [](const HostileConfigTest&, const fs::path& c) { mkfifo(c.c_str(), 0644); }, 2,
     "not a regular file"},
    {"SymlinkLoop",
     [](const HostileConfigTest&, const fs::path& c) { fs::create_symlink(c.filename(), c); }, 2,
     "Too many levels of symbolic links"},
    {"Binary", [](const HostileConfigTest&, const fs::path& c) { WriteFile(c, BinaryBytes()); }, 3,
     "line"},
    {"MegabyteLineWithoutEquals",
     [](const HostileConfigTest&, const fs::path& c) {
         WriteFile(c, "[Plugins]\n" + kMegabyte + "\ngood = " + kGoodPlugin + "\n");
     },
     3, "line 2: no '='"},
    {"UnclosedSectionWithoutFinalNewline",
     [](const HostileConfigTest&, const fs::path& c) {
         WriteFile(c, "[Plugins]\r\ngood = " + kGoodPlugin + "\r\n[Plug");
     },
     3, "line 3"},
};

INSTANTIATE_TEST_SUITE_P(Configs, BrokenConfigTest, ::testing::ValuesIn(kConfigRows),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(HostileConfigTest, UnreadableConfigFailsTheStartEvenForAnotherUser) {
    WriteConfig("");
    chmod(Config().c_str(), 0);
    if (geteuid() != 0) {
        ExpectStartFails(2);
        return;
    }
    // Root reads any file: run the start as an unprivileged user in a child process.
    chmod(Dir().c_str(), 0755);
    m_folder.Write("log.txt", "");
    chmod(LogPath().c_str(), 0666);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped ? (Sluice_Init() == -1 ? 0 : 1) : 2);  // the child is not counted
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << LogText();
    EXPECT_TRUE(HasRecord(5, "PluginManager", {"Permission denied"})) << LogText();
    EXPECT_TRUE(HasRecord(5, "StreamError", {"err:2"})) << LogText();
}

TEST_F(HostileConfigTest, EmptyConfigStartsWithNoPlugin) {
    WriteFile(Config(), "");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Messages(3, "StreamInfo").empty());
    EXPECT_TRUE(Messages(5, "StreamError").empty());
    EXPECT_EQ(Sluice_CreateInstance("good:x"), nullptr);
}

TEST_F(HostileConfigTest, OddButValidLinesStillLoad) {
    // A megabyte comment, CRLF line ends, no final newline, and a megabyte plugin name.
    WriteFile(Config(), "; " + kMegabyte + "\r\n[Plugins]\r\n" + kMegabyte + " = " + kGoodPlugin +
                            "\r\ngood = " + kGoodPlugin);
    ASSERT_EQ(Start(), 0);
    ExpectGoodPluginServed();
    // The name is far beyond the log's limit: its record is cut, and still one line.
    EXPECT_TRUE(HasRecord(3, "StreamInfo", {"plugin name[mmmm", "...[cut]"}));
    IStreamInterface* stream = Sluice_CreateInstance((kMegabyte + ":x").c_str());
    EXPECT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);
}

// --- Listed libraries that must be skipped ------------------------------------------------------

struct LibraryRow {
    const char* label;
    std::function<std::string(const fs::path& dir)> make;  // the path to list as "bad"
    const char* loaderText;  // part of the skip record, from the loader or the manager's check
};

void PrintTo(const LibraryRow& row, std::ostream* out) {
    *out << row.label;
}

class BrokenLibraryTest : public HostileConfigTest,
                          public ::testing::WithParamInterface<LibraryRow> {};

TEST_P(BrokenLibraryTest, IsSkippedWithTheLoadersTextAndTheLoadGoesOn) {
    const std::string path = GetParam().make(Dir());
    WriteConfig("bad = " + path + "\n");
    ASSERT_EQ(Start(), 0);
    const std::string shownPath = path.size() > 200 ? path.substr(0, 200) : path;
    EXPECT_TRUE(
        HasRecord(4, "PluginManager", {"skipped plugin bad", shownPath, GetParam().loaderText}))
        << LogText().substr(0, 4000);
    ExpectGoodPluginServed();
    EXPECT_EQ(Sluice_CreateInstance("bad:x"), nullptr);
}

const LibraryRow kLibraryRows[] = {
    {"Directory",
     [](const fs::path& d) { return fs::create_directory(d / "dir.so"), (d / "dir.so").string(); },
     "not a regular file"},
    {"Fifo",
     [](const fs::path& d) {
         return mkfifo((d / "fifo.so").c_str(), 0644), (d / "fifo.so").string();
     },
     "not a regular file"},
    {"NotElf",
     [](const fs::path& d) {
         return WriteFile(d / "text.so", "hello\n"), (d / "text.so").string();
     },
     "file too short"},
    {"ElfOfAnotherClass", [](const fs::path& d) { return PatchedElf(d, "class32.so", 4, 1); },
     "wrong ELF class"},
    {"ElfOfAnotherMachine",
     [](const fs::path& d) { return PatchedElf(d, "arm.so", 18, 40); },  // EM_ARM
     "cannot open shared object file"},  // glibc's words for a foreign machine
    {"RelocatableObject", [](const fs::path& d) { return PatchedElf(d, "object.so", 16, 1); },
     "ET_DYN"},
    {"Executable", [](const fs::path&) { return fs::read_symlink("/proc/self/exe").string(); },
     "position-independent executable"},
    {"UnresolvedSymbols", [](const fs::path&) { return kUnresolvedPlugin; }, "undefined symbol"},
    {"SymlinkLoop",
     [](const fs::path& d) {
         fs::create_symlink("loop.so", d / "loop.so");
         return (d / "loop.so").string();
     },
     "Too many levels of symbolic links"},
    {"MegabytePath", [](const fs::path&) { return "/" + kMegabyte; }, "File name too long"},
};

INSTANTIATE_TEST_SUITE_P(Libraries, BrokenLibraryTest, ::testing::ValuesIn(kLibraryRows),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(HostileConfigTest, SkipRecordOfAMegabyteNameStillGivesTheReason) {
    WriteConfig(kMegabyte + " = ./missing.so\n");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(HasRecord(4, "PluginManager", {"skipped plugin mmmm", "No such file"}));
    ExpectGoodPluginServed();
}

TEST_F(HostileConfigTest, ForeignLibraryOpensButIsRefusedAsAPlugin) {
    WriteConfig("zlib = " + kForeignLibrary + "\n");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(HasRecord(3, "StreamInfo", {"plugin name[zlib], ret[-1]"})) << LogText();
    ExpectGoodPluginServed();
    EXPECT_EQ(Sluice_CreateInstance("zlib:x"), nullptr);
}

TEST_F(HostileConfigTest, FilesOthersMayWriteAreNamedInAWarningAndStillLoaded) {
    fs::copy_file(kGoodPlugin, Dir() / "shared.so");
    chmod((Dir() / "shared.so").c_str(), 0757);
    WriteConfig("shared = ./shared.so\n");
    chmod(Config().c_str(), 0666);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(HasRecord(4, "PluginManager", {"config file", "Sluice_Plugin.ini", "writable"}))
        << LogText();
    EXPECT_TRUE(HasRecord(4, "PluginManager", {"library", "shared.so", "writable"})) << LogText();
    EXPECT_TRUE(HasRecord(3, "StreamInfo", {"plugin name[shared], ret[0]"}));
    ExpectGoodPluginServed();
}

}  // namespace
