// LibraryStart.h - starts the library for real and keeps the log records the start wrote.
#ifndef SLUICE_TOOLS_PROBE_LIBRARYSTART_H
#define SLUICE_TOOLS_PROBE_LIBRARYSTART_H

#include <cstdint>
#include <string>
#include <vector>

namespace sluice::probe {

struct StartRecords {
    int32_t result = -1;               // Sluice_Init's
    std::vector<std::string> records;  // one line each, as the log library wrote them
    std::string error;                 // why the records could not be captured, if so
};

// Changes to `configFolder`, runs Sluice_Init with the log library writing every record to a
// temporary file, reads the records back, then Sluice_Fini. The environment is restored.
StartRecords StartLibrary(const std::string& configFolder);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_LIBRARYSTART_H
