/* pluginmanager.dll for the test programs with a fake plugin manager (see ProgramForwarder.h). */
#define PROGRAM_FORWARDS(XX)               \
    XX(PluginManager_Create)               \
    XX(PluginManager_DynamicLoadPlugins)   \
    XX(PluginManager_GetLastError)         \
    XX(PluginManager_GetPluginFuncPtr)     \
    XX(PluginManager_DynamicUnloadPlugins) \
    XX(PluginManager_Destroy)
#include "ProgramForwarder.h"
