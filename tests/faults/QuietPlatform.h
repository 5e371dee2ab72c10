// QuietPlatform.h - a plugin manager and a log that never allocate, for the allocation-failure
// tests. The fakes of tests/fakes keep their calls and records in strings and vectors; here
// everything sits in fixed arrays, so every allocation the injector counts is the library's.
// Single-threaded except where a test says otherwise.
#ifndef SLUICE_TESTS_FAULTS_QUIETPLATFORM_H
#define SLUICE_TESTS_FAULTS_QUIETPLATFORM_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "PluginManager.h"
#include "sluice/SluicePlugin.h"

namespace quiet {

// A plugin's exports in PluginFuncTable order; null where the plugin lacks the entry.
using Entries = std::array<void*, SLUICE_ENTRY_COUNT>;

struct Record {
    int level;
    const char* format;  // the library's own literal
    char text[512];
};

// No plugins listed, no records, the handlers forgotten.
void Reset();

// Lists a plugin; `name` and `entries` must outlive the test. At most 8. DynamicLoadPlugins
// reports it unless `atStart` is false, which leaves its load report to the test;
// DynamicUnloadPlugins reports every listed plugin.
void List(const char* name, const Entries* entries, bool atStart = true);

// Reports listed plugin `index` to the load handler, with the name in a buffer that is
// overwritten after the call, as a real manager's would be.
int32_t ReportLoad(size_t index);
int32_t ReportUnload(const char* name);

size_t RecordCount();
const Record& RecordAt(size_t index);
void ClearRecords();

}  // namespace quiet

#endif  // SLUICE_TESTS_FAULTS_QUIETPLATFORM_H
