// CatOptions.h - sluice-cat's command line.
#ifndef SLUICE_TOOLS_CAT_CATOPTIONS_H
#define SLUICE_TOOLS_CAT_CATOPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "OutputFormat.h"

namespace sluice::cat {

struct CatOptions {
    std::string url;
    std::string config;                  // as given; empty for the shipped one
    std::string startOptions;            // the --option pairs joined with ';'
    std::optional<int32_t> transMethod;  // --trans, SLUICE_TRANS_*
    std::string output = "-";            // -o; "-" is stdout
    bool outputGiven = false;
    std::optional<OutputFormat> format;  // --format; otherwise the output's extension decides
    bool discard = false;                // --null
    bool noOverwrite = false;            // -n: an existing output file is refused
    bool quiet = false;
    int verbose = 0;  // -v: the library's records from information up; twice, also debug
    bool json = false;
    uint64_t frameLimit = 0;   // --frames; 0: none
    double durationLimit = 0;  // --duration in seconds; 0: none
    double interval = 1.0;     // seconds between plain progress lines
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

// Reads argv with getopt_long: short options combine (-qo FILE, -oFILE), long ones take
// --name=value or --name value, "--" ends the options. kError comes with *error saying what is
// wrong. Reads the file system only to tell a bare path given as the URL.
ParseOutcome ParseCatOptions(int argc, char** argv, CatOptions* options, std::string* error);

// The format the run writes: --format, else the output file's extension.
OutputFormat ChosenFormat(const CatOptions& options);

// The text of --help: every option, the output formats and the exit codes.
std::string CatUsage();

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_CATOPTIONS_H
