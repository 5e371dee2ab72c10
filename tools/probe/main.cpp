// main.cpp - sluice-probe: why a protocol is missing. Checks each line of the config file as
// the plugin manager and the library would take it (each in a child process of its own, unless
// --no-isolate), then starts the library for real, without the lines whose library crashed,
// hung or exited when checked, and tells how its start went (its records with -v). Without a
// name, one line per config line; with one, all about that name, its plugin's description
// included.
//
// Exit codes: 0 every line is served, or with NAME a line of that name is (and, with --try,
// each served name gives a stream that neither crashes nor hangs), 1 not so, or no line has the
// name, 2 usage, 3 the config cannot be read or is malformed, or the library did not start.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ConfigPath.h"
#include "Isolation.h"
#include "LibraryFile.h"
#include "LibraryStart.h"
#include "LinesBelowError.h"
#include "ProbeReport.h"
#include "ReportOutput.h"
#include "Verdict.h"
#include "pluginmanager/ConfigParser.h"
#include "sluice/SluiceVersion.h"

namespace {

constexpr int kExitAllServed = 0;
constexpr int kExitNotAllServed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitConfig = 3;

const char kUsage[] =
    "Usage: sluice-probe [OPTION]... [NAME]\n"
    "Checks the plugin lines of a config file as the library takes them: the library path,\n"
    "whether it opens, its thirteen entry points, and whether the library will serve it. Then\n"
    "starts the library and says how its start went.\n"
    "Without NAME: one line per config line (line, name, verdict, library). With NAME: all\n"
    "about the lines of that name: what the plugin says of itself (version, ABI, schemes and\n"
    "options) and its entry points.\n"
    "\n"
    "  -c, --config=FILE  the config to check: a Sluice_Plugin.ini or its folder (default:\n"
    "                     the config shipped with the tools)\n"
    "      --try          make one stream of each served name: started and stopped alone in\n"
    "                     its checking child, created and destroyed through the library, so\n"
    "                     that a plugin that crashes in a stream or refuses every one is named\n"
    "      --isolate      check each line in a child process first, and start and stop its\n"
    "                     plugin there: a library that crashes, hangs or exits is named, and\n"
    "                     left out of the library's start (the default)\n"
    "      --no-isolate   check each line in the probe itself, without starting its plugin\n"
    "      --time-limit=S seconds a child may take to check one line (default 10)\n"
    "  -j, --json         one JSON object on stdout instead of text, with every record of the\n"
    "                     library's start\n"
    "  -q, --quiet        a shorter text: only the lines that are not served, and the tally\n"
    "  -v, --verbose      show the records of the library's start from information up; twice\n"
    "                     (-vv), also debug ones; a KIVLOG_LEVEL of yours chooses instead\n"
    "      --names        print the names the config lists, one a line, and nothing else\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version of the tool and of the library it runs with\n"
    "\n"
    "Exit codes: 0 all served, 1 not all served (or no line of NAME), 2 usage, 3 config\n"
    "unusable or no start.\n";

struct ProbeOptions {
    std::string config;
    std::string name;  // empty: every line
    bool json = false;
    bool tryStreams = false;
    bool quiet = false;
    int verbose = 0;
    bool namesOnly = false;
    sluice::probe::CheckWay way;
};

// A time limit: seconds, more than 0 and at most a day.
bool ParseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value > 0) || value > 86400) {
        return false;
    }
    *seconds = value;
    return true;
}

enum class Parsed { kRun, kDone, kBadUsage };

Parsed UsageError(const std::string& message) {
    std::fprintf(stderr, "sluice-probe: %s\nTry 'sluice-probe --help'.\n", message.c_str());
    return Parsed::kBadUsage;
}

Parsed ParseArguments(int argc, char** argv, ProbeOptions* options) {
    enum { kNames = 256, kTry, kIsolate, kNoIsolate, kTimeLimit };
    static const option kLong[] = {
        {"config", required_argument, nullptr, 'c'},
        {"try", no_argument, nullptr, kTry},
        {"json", no_argument, nullptr, 'j'},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"names", no_argument, nullptr, kNames},
        {"isolate", no_argument, nullptr, kIsolate},
        {"no-isolate", no_argument, nullptr, kNoIsolate},
        {"time-limit", required_argument, nullptr, kTimeLimit},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages below say more than getopt's
    bool configGiven = false;
    for (int c; (c = getopt_long(argc, argv, ":c:jqvhV", kLong, nullptr)) != -1;) {
        switch (c) {
            case 'c':
                options->config = optarg;
                configGiven = true;
                break;
            case kTry:
                options->tryStreams = true;
                break;
            case 'j':
                options->json = true;
                break;
            case 'q':
                options->quiet = true;
                break;
            case 'v':
                ++options->verbose;
                break;
            case kNames:
                options->namesOnly = true;
                break;
            case kIsolate:
                options->way.isolate = true;
                break;
            case kNoIsolate:
                options->way.isolate = false;
                break;
            case kTimeLimit:
                if (!ParseSeconds(optarg, &options->way.timeLimit)) {
                    return UsageError(std::string("--time-limit takes seconds, more than 0 and at "
                                                  "most 86400, not '") +
                                      optarg + "'");
                }
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return Parsed::kDone;
            case 'V':
                std::printf("sluice-probe %s\nruns with %s\n", SLUICE_VERSION_STRING,
                            sluice::tools::RunningLibraryText().c_str());
                return Parsed::kDone;
            case ':': {
                const std::string word = argv[optind - 1];
                const size_t equals = word.find('=');  // mingw-w64's answer to --json=1
                return UsageError(equals == std::string::npos
                                      ? word + " needs a value"
                                      : word.substr(0, equals) + " takes no value");
            }
            default:  // a short option is named by its letter: it may sit inside a group, -jx
                return UsageError("unknown option " +
                                  (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                               : std::string(argv[optind - 1])));
        }
    }
    if (configGiven && options->config.empty()) {
        return UsageError("--config needs a file or folder, not an empty value");
    }
    if (optind < argc) {
        options->name = argv[optind++];
    }
    if (optind < argc) {
        return UsageError("one NAME at most; '" + sluice::probe::ShownName(argv[optind]) +
                          "' is one more");
    }
    return Parsed::kRun;
}

// Reads and parses the config as the plugin manager does, and keeps its text; false with *error
// when it cannot be read.
bool ReadConfig(const std::string& configPath, pluginmanager::ParsedConfig* config,
                std::string* text, std::string* error) {
    std::ifstream in(std::filesystem::u8path(configPath), std::ios::binary);
    if (!in) {
        *error = "cannot read " + configPath + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream read;
    read << in.rdbuf();
    *text = read.str();
    *config = pluginmanager::ParseConfig(*text);
    return true;
}

// Each name once, in file order.
std::vector<std::string> NamesOf(const std::vector<pluginmanager::ConfigEntry>& entries) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const pluginmanager::ConfigEntry& entry : entries) {
        if (seen.insert(entry.name).second) {
            names.push_back(entry.name);
        }
    }
    return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + sluice::probe::ShownName(name);
    }
    return text.empty() ? "none" : text;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace sluice::probe;
    sluice::tools::Arguments arguments(argc, argv);
    if (RunChildCheckIfAsked(arguments.Count(), arguments.Values())) {
        return 0;
    }
    ProbeOptions options;
    switch (ParseArguments(arguments.Count(), arguments.Values(), &options)) {
        case Parsed::kDone:
            return kExitAllServed;
        case Parsed::kBadUsage:
            return kExitUsage;
        case Parsed::kRun:
            break;
    }
    // From here on plugins may run in this process and in its children: stdout is the
    // report's alone, and the library's records stay off the terminal unless asked for.
    SetReportOutputAside();
    TextView view;
    view.brief = options.quiet;
    view.recordLevel = sluice::tools::SetLogVerbosity(options.verbose);
    ProbeFindings findings;
    std::string error;
    std::string configText;
    const std::string given =
        options.config.empty() ? sluice::tools::DefaultConfigPath() : options.config;
    if (!sluice::tools::ResolveConfigPath(given, &findings.configPath, &error) ||
        !ReadConfig(findings.configPath, &findings.config, &configText, &error)) {
        std::fprintf(stderr, "sluice-probe: %s\n", error.c_str());
        return kExitConfig;
    }
    // The manager loads nothing from a malformed file; the entries above the bad line are still
    // checked, so that fixing that one line is known to be enough. Those below it are listed as
    // not reached: the manager never reads them.
    const pluginmanager::ParsedConfig& config = findings.config;
    const bool malformed = config.errorLine != 0;
    const std::vector<pluginmanager::ConfigEntry>& entries =
        malformed ? config.entriesAboveError : config.entries;
    const std::vector<pluginmanager::ConfigEntry> below = EntriesBelowError(configText, config);
    if (options.namesOnly) {
        std::string text;
        for (const std::string& name : NamesOf(entries)) {
            text += ShownName(name) + "\n";
        }
        WriteReport(text);
        return malformed ? kExitConfig : kExitAllServed;
    }
    std::vector<pluginmanager::ConfigEntry> listed = entries;
    listed.insert(listed.end(), below.begin(), below.end());
    const std::vector<std::string> names = NamesOf(listed);
    if (!options.name.empty() &&
        std::find(names.begin(), names.end(), options.name) == names.end()) {
        std::fprintf(stderr, "sluice-probe: no line of %s names '%s'; its names: %s\n",
                     findings.configPath.c_str(), ShownName(options.name).c_str(),
                     JoinNames(names).c_str());
        return kExitNotAllServed;
    }
    options.way.tryStreams = options.tryStreams;
    options.way.tryName = options.name;
    findings.lines = JudgeLines(entries, findings.configPath, options.way);
    for (LineReport& line : NotReachedLines(below, findings.configPath, config.errorLine)) {
        findings.lines.push_back(std::move(line));
    }
    findings.isolated = options.way.isolate;

    std::vector<std::string> tryNames;
    if (options.tryStreams) {
        for (const LineReport& line : findings.lines) {
            const bool wanted = options.name.empty() || line.config.name == options.name;
            if (wanted && line.verdict == Verdict::kServed) {
                tryNames.push_back(line.config.name);
            }
        }
    }
    findings.tried = options.tryStreams;
    // A library that misbehaved alone would do so in the start too: the start goes without it.
    // A malformed file is started as it is: the manager refuses it whole, as it would the
    // library's own start, and loads none of its lines.
    std::vector<pluginmanager::ConfigEntry> kept;
    for (const LineReport& line : malformed ? std::vector<LineReport>() : findings.lines) {
        // What a stream did, the start does not do: a line whose stream misbehaved is started,
        // only its stream is not tried again here.
        if (line.verdict == Verdict::kMisbehaved && !IsStreamStep(line.child.step)) {
            findings.leftOut.push_back(line.config.line);
        } else {
            pluginmanager::ConfigEntry entry = line.config;
            entry.path = line.resolved;
            kept.push_back(entry);
        }
    }
    findings.start =
        StartLibrary(findings.configPath, tryNames, findings.leftOut.empty() ? nullptr : &kept);

    // Every line, or for a name: that a line of it is served (a later one is shadowed).
    bool allServed = findings.config.errorLine == 0 && findings.start.result == 0;
    bool nameServed = false;
    for (const LineReport& line : findings.lines) {
        if (options.name.empty()) {
            allServed = allServed && line.verdict == Verdict::kServed;
        } else if (line.config.name == options.name) {
            nameServed = nameServed || line.verdict == Verdict::kServed;
        }
    }
    allServed = allServed && (options.name.empty() || nameServed);
    for (const StreamTry& streamTry : findings.start.tries) {
        allServed = allServed && streamTry.created;
    }
    findings.allServed = allServed;
    std::string report;
    if (options.json) {
        report = ProbeJson(findings, options.name) + "\n";
    } else {
        report = options.name.empty() ? ProbeList(findings, view)
                                      : ProbeDetail(findings, options.name, view);
    }
    WriteReport(report);
    if (findings.config.errorLine != 0 || findings.start.result != 0) {
        return kExitConfig;
    }
    return allServed ? kExitAllServed : kExitNotAllServed;
}
