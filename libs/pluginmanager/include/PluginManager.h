/*
 * PluginManager.h - the plugin manager (stand-in): loads the plugins that a config file lists
 * and reports each one through notification handlers.
 *
 * Config file: INI. In section [Plugins], one line per plugin, `name = library path`. Lines
 * starting with ';' or '#' are comments, blank lines are skipped, blanks around name and path
 * are trimmed, other sections are ignored. Names are case-sensitive and used verbatim. The same
 * name may appear twice: each line is loaded and reported, in file order. A relative library
 * path is resolved against the config file's own folder, never through the loader's search
 * path. On POSIX a '\' in the config file's name is read as '/' (".\Sluice_Plugin.ini" is
 * "./Sluice_Plugin.ini").
 *
 * Handlers: every handler has the form int32_t (*)(intptr_t, intptr_t, intptr_t); their results
 * are not looked at. They are called on the thread that called the manager:
 *     onLoad((intptr_t)manager, (intptr_t)pluginName, context)    a plugin came up
 *     onUnload(context, (intptr_t)pluginName, 0)                   a plugin goes away
 *     onOther((intptr_t)manager, (intptr_t)pluginName, (intptr_t)errorText)
 *                                                                 a listed library was skipped
 * The name and text buffers live only for the call. `context` is the plugin's index in load
 * order.
 *
 * Records go to the log library with tag "PluginManager".
 */
#ifndef PLUGINMANAGER_H
#define PLUGINMANAGER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PLUGINMANAGER_API __attribute__((visibility("default")))
#else
#define PLUGINMANAGER_API
#endif

typedef int32_t (*PluginManager_Handler)(intptr_t value1, intptr_t value2, intptr_t value3);

/* Error codes of PluginManager_GetLastError. */
#define PLUGINMANAGER_OK 0
#define PLUGINMANAGER_E_INVALID_ARGUMENT 1 /* null manager, config name or load handler */
#define PLUGINMANAGER_E_CONFIG_OPEN 2      /* config file missing, unreadable or not a file */
#define PLUGINMANAGER_E_CONFIG_SYNTAX 3    /* malformed line in [Plugins] */
#define PLUGINMANAGER_E_NO_MEMORY 4        /* memory ran out */
#define PLUGINMANAGER_E_ALREADY_LOADED 5   /* DynamicLoadPlugins called twice without unload */

/* Flags of PluginManager_DynamicLoadPlugins. 0: load once, now. Other bits are reserved. */
#define PLUGINMANAGER_FLAGS_NONE 0

/* A new manager, or null when memory runs out. */
PLUGINMANAGER_API void* PluginManager_Create(void);

/* Loads every plugin listed in `configFile`, reporting each one that opens to onLoad and each
 * one that cannot be opened to onOther (which may be null); then returns nonzero. Returns 0 when
 * the config file cannot be read or has a malformed line in [Plugins]; then nothing is loaded.
 * `flags` must be PLUGINMANAGER_FLAGS_NONE. `interval` is the number of seconds between checks
 * of the config file for changes, reserved for reloading: it has no effect yet. */
PLUGINMANAGER_API int32_t PluginManager_DynamicLoadPlugins(
    void* manager, const char* configFile, PluginManager_Handler onLoad,
    PluginManager_Handler onUnload, PluginManager_Handler onOther, int32_t flags,
    int32_t interval);

/* The code of the last failure of this manager, PLUGINMANAGER_OK if none. */
PLUGINMANAGER_API int32_t PluginManager_GetLastError(void* manager);

/* The address of `funcName` when it is defined in the library of the loaded plugin `pluginName`
 * itself (not in a library it depends on), else null. With several plugins of one name, the
 * first loaded one. */
PLUGINMANAGER_API void* PluginManager_GetPluginFuncPtr(void* manager, const char* pluginName,
                                                       const char* funcName);

/* Reports every loaded plugin to onUnload in reverse load order, then closes the libraries.
 * Returns 0, or -1 for a null manager. */
PLUGINMANAGER_API int32_t PluginManager_DynamicUnloadPlugins(void* manager);

/* Closes what is still open, without reporting, and frees the manager. Returns 0, or -1 for a
 * null manager. */
PLUGINMANAGER_API int32_t PluginManager_Destroy(void* manager);

#ifdef __cplusplus
}
#endif

#endif /* PLUGINMANAGER_H */
