/* Built as strict C99: the stand-ins' headers must serve C clients too. Compiled, not run. */
#include "PluginManager.h"
#include "kivlog.h"

int HeadersCompileAsC(void) {
    void* manager = PluginManager_Create();
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "%d", PLUGINMANAGER_OK);
    return PluginManager_Destroy(manager);
}
