// TempFolder.h - a folder of a test's own under /tmp, and the files a test writes into it.
#ifndef SLUICE_TESTS_SUPPORT_TEMPFOLDER_H
#define SLUICE_TESTS_SUPPORT_TEMPFOLDER_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sluice::test {

// `name = library path` lines of a config's [Plugins] section, in file order.
using PluginLines = std::vector<std::pair<std::string, std::string>>;

// The text of a config file that lists `plugins` in [Plugins].
std::string ConfigText(const PluginLines& plugins);

// The whole file at `path`, or "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes `text` as the whole file at `path`; throws when it cannot.
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Made empty at construction, removed with everything in it at destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "sluice-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return m_path / relative;
    }
    // <folder>/<relative> as a string, for C interfaces.
    std::string PathOf(const std::filesystem::path& relative) const {
        return (m_path / relative).u8string();
    }

    // Writes `text` as <folder>/<relative>, making folders on the way; gives the path.
    std::string Write(const std::filesystem::path& relative, const std::string& text) const;
    // Writes a config listing `plugins` as <folder>/<relative>; gives its path.
    std::string WriteConfig(const PluginLines& plugins,
                            const std::filesystem::path& relative = "Sluice_Plugin.ini") const;

    // The whole file, or "" when it cannot be read; and its lines without their ends.
    std::string Read(const std::filesystem::path& relative) const;
    std::vector<std::string> Lines(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_SUPPORT_TEMPFOLDER_H
