// CatOptions.h - sluice-cat's command line.
#ifndef SLUICE_TOOLS_CAT_CATOPTIONS_H
#define SLUICE_TOOLS_CAT_CATOPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

namespace sluice::cat {

struct CatOptions {
    std::string url;
    std::string config;                  // as given; empty for the shipped one
    std::string startOptions;            // the --option pairs joined with ';'
    std::optional<int32_t> transMethod;  // --trans, SLUICE_TRANS_*
    std::string output = "-";            // -o; "-" is stdout
    bool outputGiven = false;
    bool discard = false;  // --null
    bool quiet = false;
    bool json = false;
    uint64_t frameLimit = 0;   // --frames; 0: none
    double durationLimit = 0;  // --duration in seconds; 0: none
    double interval = 1.0;     // seconds between plain progress lines
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

// Reads argv. kError comes with *error saying what is wrong.
ParseOutcome ParseCatOptions(int argc, char** argv, CatOptions* options, std::string* error);

// The text of --help.
const char* CatUsage();

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_CATOPTIONS_H
