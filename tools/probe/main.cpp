// main.cpp - sluice-probe: why a protocol is missing. Checks each line of the config file as
// the plugin manager and the library would take it, then starts the library for real and shows
// the records its start wrote.
//
// Exit codes: 0 every listed plugin is served, 1 some line is not, 2 usage, 3 the config cannot
// be read or is malformed, or the library did not start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ConfigPath.h"
#include "LibraryStart.h"
#include "ProbeReport.h"
#include "Verdict.h"
#include "pluginmanager/ConfigParser.h"

namespace {

constexpr int kExitAllServed = 0;
constexpr int kExitNotAllServed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitConfig = 3;

const char kUsage[] =
    "Usage: sluice-probe [--config FILE] [--json]\n"
    "Checks every plugin line of FILE (Sluice_Plugin.ini, or its folder; default: the config\n"
    "shipped with the tools): the library path, whether it opens, its thirteen entry points,\n"
    "and whether the library will serve it. Then starts the library and prints its records.\n"
    "\n"
    "  --config FILE   the config to check\n"
    "  --json          one JSON object on stdout instead of text\n"
    "  -h, --help      this text\n"
    "\n"
    "Exit codes: 0 all served, 1 not all served, 2 usage, 3 config unusable or no start.\n";

struct ProbeOptions {
    std::string config;
    bool json = false;
};

// 0 to run, or the exit code to leave with.
int ParseArguments(int argc, char** argv, ProbeOptions* options, bool* done) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            std::fputs(kUsage, stdout);
            *done = true;
            return 0;
        } else if (word == "--version") {
            std::printf("sluice-probe %s\n", SLUICE_VERSION);
            *done = true;
            return 0;
        } else if (word == "--json") {
            options->json = true;
        } else if (word == "--config" && i + 1 < argc) {
            options->config = argv[++i];
        } else if (word.rfind("--config=", 0) == 0) {
            options->config = word.substr(9);
        } else {
            std::fprintf(stderr, "sluice-probe: %s %s\nTry 'sluice-probe --help'.\n",
                         word == "--config" ? "--config needs a file:" : "unknown argument",
                         word == "--config" ? "" : word.c_str());
            *done = true;
            return kExitUsage;
        }
    }
    return 0;
}

// Reads and parses the config as the plugin manager does; false with *error when it cannot be
// read.
bool ReadConfig(const std::string& configPath, pluginmanager::ParsedConfig* config,
                std::string* error) {
    std::ifstream in(configPath, std::ios::binary);
    if (!in) {
        *error = "cannot read " + configPath + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    *config = pluginmanager::ParseConfig(text.str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace sluice::probe;
    ProbeOptions options;
    bool done = false;
    const int usage = ParseArguments(argc, argv, &options, &done);
    if (done) {
        return usage;
    }
    ProbeFindings findings;
    std::string error;
    const std::string given =
        options.config.empty() ? sluice::tools::DefaultConfigPath() : options.config;
    if (!sluice::tools::ResolveConfigPath(given, &findings.configPath, &error) ||
        !ReadConfig(findings.configPath, &findings.config, &error)) {
        std::fprintf(stderr, "sluice-probe: %s\n", error.c_str());
        return kExitConfig;
    }
    // The manager loads nothing from a malformed file; the entries above the bad line are still
    // checked, so that fixing that one line is known to be enough.
    const pluginmanager::ParsedConfig& config = findings.config;
    findings.lines = JudgeLines(config.errorLine != 0 ? config.entriesAboveError : config.entries,
                                findings.configPath);
    findings.start = StartLibrary(sluice::tools::FolderOf(findings.configPath));

    bool allServed = findings.config.errorLine == 0 && findings.start.result == 0;
    for (const LineReport& line : findings.lines) {
        allServed = allServed && line.verdict == Verdict::kServed;
    }
    findings.allServed = allServed;
    const std::string report = options.json ? ProbeJson(findings) + "\n" : ProbeText(findings);
    std::fputs(report.c_str(), stdout);
    if (findings.config.errorLine != 0 || findings.start.result != 0) {
        return kExitConfig;
    }
    return allServed ? kExitAllServed : kExitNotAllServed;
}
