// FileSystem.cpp - what the file checks of every system share: the shape of their error texts.
#include "FileSystem.h"

namespace pluginmanager {
namespace {

// Paths longer than this are cut in error texts, so that the reason after them still fits in
// one record of the log library.
constexpr size_t kMaxShownPath = 1024;

}  // namespace

std::string FileErrorText(const std::string& path, const std::string& reason) {
    if (path.size() > kMaxShownPath) {
        return path.substr(0, kMaxShownPath) + "...: " + reason;
    }
    return path + ": " + reason;
}

}  // namespace pluginmanager
