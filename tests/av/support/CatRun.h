// CatRun.h - sluice-cat and ffprobe as the tests run them: a subprocess each, with the outcome
// read from sluice-cat's JSON summary and ffprobe's counts, and ffmpeg's verdict on whether a
// written file decodes.
#ifndef SLUICE_TESTS_AV_CATRUN_H
#define SLUICE_TESTS_AV_CATRUN_H

#include <chrono>
#include <string>
#include <vector>

#include "Process.h"

namespace sluice::avtest {

struct CatResult {
    Finished process;
    // A field at the top of the JSON summary, as its text ("end-of-stream", "5"), or "" when
    // missing.
    std::string Field(const std::string& name) const;
    // A field of the summary's first track of `kind` ("video", "audio"), or of the one of that
    // kind with `stream` when it is not 0; "" when missing.
    std::string TrackField(const std::string& kind, const std::string& name, int stream = 0) const;
    // TrackField as a number, -1 when missing.
    long TrackNumber(const std::string& kind, const std::string& name, int stream = 0) const;
};

// Runs sluice-cat with the shipped config, a JSON summary, and `args` before `url`; `env`
// ("NAME=value") is added to its environment.
CatResult RunCat(const std::vector<std::string>& args, const std::string& url,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60),
                 const std::vector<std::string>& env = {});

// sluice-cat running beside the test, as RunCat starts it, until the test ends it with a signal
// or it ends on its own. Its stderr goes to the test's.
class CatChild {
public:
    bool Start(const std::vector<std::string>& args, const std::string& url);
    // Waits until the file at `path` holds data, at most `timeout`.
    static bool WaitForData(const std::string& path, std::chrono::milliseconds timeout);
    void Signal(int signal) { m_child.Signal(signal); }
    // Waits for its JSON summary (up to `timeout`) and its end.
    CatResult Finish(std::chrono::milliseconds timeout);

private:
    Child m_child;
};

struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = -1;
};

// What ffprobe makes of the first video stream of `path`, counting its frames.
Probe ProbeFile(const std::string& path);

struct StreamProbe {
    std::string type;   // "video", "audio"
    std::string codec;  // ffprobe's name: "h264", "aac"
    int packets = -1;
    std::string startTime;  // seconds as text, "N/A" when the file has none
};

struct FileProbe {
    std::vector<StreamProbe> streams;
    double duration = -1;  // seconds; -1 when ffprobe gives none
    // The stream of `type`, or null.
    const StreamProbe* Stream(const std::string& type) const;
};

// Every stream of `path` with its packets counted, and the file's duration.
FileProbe ProbeStreams(const std::string& path);

struct PacketProbe {
    int stream;
    double pts;  // seconds; NaN when the packet has none
    bool key;
};

// The packets of `path` in file order.
std::vector<PacketProbe> ProbePackets(const std::string& path);

// What `ffmpeg -v error -i path -f null -` says: empty when the file decodes without an error.
std::string DecodeErrors(const std::string& path);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_CATRUN_H
