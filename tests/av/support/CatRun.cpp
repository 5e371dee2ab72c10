// CatRun.cpp - command lines and the little parsing their output needs.
#include "CatRun.h"

#include <cstdlib>
#include <sstream>

namespace sluice::avtest {

std::string CatResult::Field(const std::string& name) const {
    const std::string& json = process.out;
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key);
    if (at == std::string::npos) {
        return "";
    }
    size_t begin = at + key.size();
    if (begin < json.size() && json[begin] == '"') {
        const size_t end = json.find('"', begin + 1);
        return json.substr(begin + 1, end - begin - 1);
    }
    size_t end = begin;
    while (end < json.size() && json[end] != ',' && json[end] != '}') {
        ++end;
    }
    return json.substr(begin, end - begin);
}

CatResult RunCat(const std::vector<std::string>& args, const std::string& url,
                 std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {SLUICE_AV_CAT, "--config", SLUICE_AV_CONFIG, "--json", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(url);
    return CatResult{RunToEnd(argv, timeout)};
}

Probe ProbeFile(const std::string& path) {
    const Finished run =
        RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-select_streams", "v:0", "-count_frames",
                  "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                  "default=noprint_wrappers=1", path},
                 std::chrono::seconds(30));
    Probe probe;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") {
            probe.codec = value;
        }
        if (key == "width") {
            probe.width = std::atoi(value.c_str());
        }
        if (key == "height") {
            probe.height = std::atoi(value.c_str());
        }
        if (key == "nb_read_frames") {
            probe.frames = std::atoi(value.c_str());
        }
    }
    return probe;
}

}  // namespace sluice::avtest
