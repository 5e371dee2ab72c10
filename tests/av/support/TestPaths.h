// TestPaths.h - where the av tests find their tools and media (set by CMake).
#ifndef SLUICE_TESTS_AV_TESTPATHS_H
#define SLUICE_TESTS_AV_TESTPATHS_H

#include <string>

namespace sluice::avtest {

inline std::string MediaPath(const std::string& name) {
    return std::string(SLUICE_AV_MEDIA_DIR) + "/" + name;
}

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_TESTPATHS_H
