// ToolVersion.cpp - the tool's version and the file of the library it runs with.
#include "ToolVersion.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "sluice/Sluice.h"
#include "sluice/SluiceVersion.h"

namespace sluice::tools {
namespace {

// The version in "libsluice.so.0.1.0", after the ".so."; empty for a file named otherwise.
std::string VersionOfFile(const std::string& file) {
    const std::string name = std::filesystem::path(file).filename().string();
    const size_t so = name.find(".so.");
    return so == std::string::npos ? "" : name.substr(so + 4);
}

}  // namespace

std::string VersionText(const char* tool) {
    std::string text = std::string(tool) + " " SLUICE_VERSION_STRING "\n";
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Sluice_Init), &info) == 0 || info.dli_fname == nullptr) {
        return text + "libsluice: not found by the loader\n";
    }
    // The loader names the link it followed (libsluice.so.0); the file it leads to has the
    // whole version.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
    const std::string path = error ? std::string(info.dli_fname) : file.string();
    const std::string version = VersionOfFile(path);
    return text + "libsluice " + (version.empty() ? "of unknown version" : version) + " (" + path +
           ")\n";
}

}  // namespace sluice::tools
