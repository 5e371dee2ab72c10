/* The plugin contract is plain C99: a C plugin can be written against it. */
#include "sluice/SluicePlugin.h"

static intptr_t Init(void) { return 0; }

SLUICE_PLUGIN_EXPORT intptr_t plugin_header_c99_check(void);
SLUICE_PLUGIN_EXPORT intptr_t plugin_header_c99_check(void) {
    PluginFuncTable table = {0};
    const char* names[SLUICE_ENTRY_COUNT] = {
        SLUICE_ENTRY_INIT,           SLUICE_ENTRY_FINI,           SLUICE_ENTRY_CREATE_INSTANCE,
        SLUICE_ENTRY_DESTROY_INSTANCE, SLUICE_ENTRY_START_STREAM, SLUICE_ENTRY_STOP_STREAM,
        SLUICE_ENTRY_SET_DATA_CALLBACK, SLUICE_ENTRY_SET_MSG_CALLBACK,
        SLUICE_ENTRY_SET_TRANS_METHOD, SLUICE_ENTRY_FORCE_IFRAME, SLUICE_ENTRY_PTZ_CONTROL,
        SLUICE_ENTRY_GET_VIDEO_EFFECT, SLUICE_ENTRY_SET_VIDEO_EFFECT};
    StreamHandle handle = 0;
    table.Init = Init;
    return table.Init() + handle + (names[12][0] == 'S');
}
