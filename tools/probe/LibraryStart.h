// LibraryStart.h - starts the library for real and keeps the log records the start wrote.
#ifndef SLUICE_TOOLS_PROBE_LIBRARYSTART_H
#define SLUICE_TOOLS_PROBE_LIBRARYSTART_H

#include <cstdint>
#include <string>
#include <vector>

#include "pluginmanager/ConfigParser.h"

namespace sluice::probe {

// One stream created and destroyed again through the started library (--try).
struct StreamTry {
    std::string name;
    bool created = false;  // Sluice_CreateInstance gave a stream
};

struct StartRecords {
    int32_t result = -1;               // Sluice_Init's
    std::vector<std::string> records;  // one line each, as the log library wrote them
    std::string error;                 // why the start or the capture of its records failed
    std::vector<StreamTry> tries;      // in the order of the names asked for
};

// Runs Sluice_Init from the folder of `configPath` (and comes back), with the log library
// writing every record to a temporary file; creates and destroys one stream of each of
// `tryNames`, with the URL "<name>:"; reads the records back, then Sluice_Fini. The
// environment is restored. With `only`, the library reads a config of its own instead, in a
// temporary folder, that lists just those lines (their paths as the manager resolved them):
// for a start without the lines that must be left out.
StartRecords StartLibrary(const std::string& configPath, const std::vector<std::string>& tryNames,
                          const std::vector<pluginmanager::ConfigEntry>* only = nullptr);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_LIBRARYSTART_H
