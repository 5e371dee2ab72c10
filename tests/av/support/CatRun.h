// CatRun.h - sluice-cat and ffprobe as the tests run them: a subprocess each, with the outcome
// read from sluice-cat's JSON summary and ffprobe's counts.
#ifndef SLUICE_TESTS_AV_CATRUN_H
#define SLUICE_TESTS_AV_CATRUN_H

#include <chrono>
#include <string>
#include <vector>

#include "Process.h"

namespace sluice::avtest {

struct CatResult {
    Finished process;
    // A field of the JSON summary, as its text ("end-of-stream", "5"), or "" when missing.
    std::string Field(const std::string& name) const;
};

// Runs sluice-cat with the shipped config, a JSON summary, and `args` before `url`.
CatResult RunCat(const std::vector<std::string>& args, const std::string& url,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = -1;
};

// What ffprobe makes of the first video stream of `path`, counting its frames.
Probe ProbeFile(const std::string& path);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_CATRUN_H
