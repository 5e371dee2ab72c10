/* The plugin contract is plain C99: a C plugin can be written against it. */
#include "sluice/SluicePlugin.h"

static intptr_t Init(void) {
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t plugin_header_c99_check(void);
SLUICE_PLUGIN_EXPORT intptr_t plugin_header_c99_check(void) {
    PluginFuncTable table = {0};
    const char* names[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};
    StreamHandle handle = 0;
    table.Init = Init;
    return table.Init() + handle + (names[12][0] == 'S');
}
