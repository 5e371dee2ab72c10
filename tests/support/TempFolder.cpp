// TempFolder.cpp - the test's folder and its files.
#include "TempFolder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "TestSystem.h"

namespace sluice::test {

namespace fs = std::filesystem;

// Builds config text, reads and writes whole files, and gives a test a folder that lasts as long
// as its TempFolder. Writing a config goes through the same path as any other file and throws on
// failure, while reading a file that cannot be opened gives an empty result.
std::string ConfigText(const PluginLines& plugins) {
    std::string text = "; written by the test\n[Plugins]\n";
    for (const auto& [name, path] : plugins) {
        text += name + " = " + path + "\n";
    }
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

TempFolder::TempFolder(const std::string& prefix) {
    m_path = fs::u8path(MakeUniqueFolder(fs::temp_directory_path().u8string(), prefix));
}

TempFolder::~TempFolder() {
    std::error_code ignored;  // a test that made a file unreadable still gets its folder removed
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Both calls take the error code, so a filesystem error here does not throw out of the
    // destructor.
    fs::remove_all(m_path, ignored);
}

std::string TempFolder::Write(const fs::path& relative, const std::string& text) const {
    const fs::path path = m_path / relative;
    // For "a/b/c.txt" this makes a and a/b; folders that already exist are no error.
    fs::create_directories(path.parent_path());
    WriteFile(path, text);
    return path.u8string();
}

std::string TempFolder::WriteConfig(const PluginLines& plugins, const fs::path& relative) const {
    return Write(relative, ConfigText(plugins));
}

std::string TempFolder::Read(const fs::path& relative) const {
    return ReadFile(m_path / relative);
}

std::vector<std::string> TempFolder::Lines(const fs::path& relative) const {
    std::vector<std::string> lines;
    std::ifstream in(m_path / relative);
    // A last line without a newline still counts: "a\nb" gives two lines, "a\n" one, and an empty
    // file none.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace sluice::test
