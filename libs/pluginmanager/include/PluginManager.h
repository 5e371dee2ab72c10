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
 * "./Sluice_Plugin.ini"). On Windows that name is native; paths (UTF-8 in the file) are opened
 * with LoadLibraryExW, absolute from a drive, '\' or '/'; the DLLs a plugin needs are looked
 * for in its own folder, then the program's and the system's, never the current folder or
 * PATH; a skipped library's text is the system's (FormatMessageW); and no file is checked for
 * others' write access (Windows keeps that in access lists, not mode bits).
 * Details: the line is split at its first '='; a comment must take the whole line (a ';' after
 * a path is part of the path); a section header is a whole line "[name]", and its name is
 * matched without regard to case, as INI readers do; CRLF line ends and a leading UTF-8 byte
 * order mark are accepted. Malformed, anywhere in the file: a line with a NUL byte, a line that
 * starts with '[' but does not end with ']'. Malformed in [Plugins]: a line without '=', an
 * empty name, an empty path. The config file and each library must be regular files; one that
 * is writable by group or others is loaded with a warning record.
 *
 * Plugin ABI: before a library that opened is reported, its ABI stamp is read, when it has one
 * (the first fields of what its SluicePlugin_Describe gives, sluice/SluiceDescribe.h). A stamp
 * of another major version than SLUICE_PLUGIN_ABI_MAJOR: the library is closed again and
 * skipped like one that does not open (a warning record and onOther, both naming the two
 * versions), so none of its entry points is ever called. A newer minor version: loaded, with an
 * information record. No SluicePlugin_Describe, or one that gives null: loaded as ever. A
 * description too small to hold the stamp: loaded as one without a stamp, with a warning.
 *
 * Rescans: after a load, a thread of the manager's own reads the config file again every
 * `interval` seconds (the same file, by its absolute path, wherever the caller's current folder
 * goes). A line of a name the manager has not seen yet is loaded and reported as at the start,
 * with an information record; it is tried once. A name whose lines changed (another path, a
 * line more or less) or went is told in one warning record and otherwise left as it is until
 * the next load: its plugin stays loaded and keeps serving, since its callers may still hold
 * its entry points. Only of a name with a plugin loaded: a name whose every library was
 * skipped has nothing that stays, so a line of it that goes is not told, and one that changed
 * is told as waiting for the next load with no plugin of the name loaded. A config file that
 * cannot be read or is malformed is told once, and the loaded plugins stay. A changed file
 * counts once two reads a moment apart (up to 100 ms) agree, so that a file caught half written
 * does no harm; writing it elsewhere and renaming it into place is safest. DynamicUnloadPlugins
 * and Destroy stop the thread before anything else, and wake it at once: they never wait out an
 * interval, and no handler runs once they returned.
 * For tests: the environment variable PLUGINMANAGER_RESCAN_MS, a number of milliseconds,
 * replaces a nonzero interval when DynamicLoadPlugins is called.
 *
 * Handlers: every handler has the form int32_t (*)(intptr_t, intptr_t, intptr_t); their results
 * are not looked at. They are called on the thread that called the manager, and for lines that
 * a rescan loads on the rescan thread, possibly while the caller's other threads run:
 *     onLoad((intptr_t)manager, (intptr_t)pluginName, context)    a plugin came up
 *     onUnload(context, (intptr_t)pluginName, 0)                   a plugin goes away
 *     onOther((intptr_t)manager, (intptr_t)pluginName, (intptr_t)errorText)
 *                                                                 a listed library was skipped
 * The name and text buffers live only for the call. `context` is the plugin's index in load
 * order, counting from 0 and only the plugins that opened. No lock of the manager is held
 * during a handler, so a handler may call PluginManager_GetPluginFuncPtr (onLoad and onUnload
 * find the plugin still loaded). A handler that calls DynamicLoadPlugins, DynamicUnloadPlugins
 * or Destroy on its own manager is refused with PLUGINMANAGER_E_BUSY, on the rescan thread too.
 *
 * Records go to the log library with tag "PluginManager": errors (level 5) for every failed
 * call, warnings (level 4) for skipped or writable files and for a library that opens but lacks
 * an entry point every Sluice plugin must define (sluice/SluicePlugin.h: it is reported to
 * onLoad all the same, and Sluice refuses it), and debug records (level 2, shown with
 * KIVLOG_LEVEL=2) for each plugin loaded and for each unload: a start of many plugins should
 * not write two lines per plugin by default.
 */
#ifndef PLUGINMANAGER_H
#define PLUGINMANAGER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows a function is exported by the module that defines it, the DLL or a stand-in for
 * it; callers need no dllimport for functions. */
#if defined(_WIN32)
#define PLUGINMANAGER_API __declspec(dllexport)
#elif defined(__GNUC__)
#define PLUGINMANAGER_API __attribute__((visibility("default")))
#else
#define PLUGINMANAGER_API
#endif

typedef int32_t (*PluginManager_Handler)(intptr_t value1, intptr_t value2, intptr_t value3);

/* Error codes of PluginManager_GetLastError. */
#define PLUGINMANAGER_OK 0
#define PLUGINMANAGER_E_INVALID_ARGUMENT 1 /* a required argument is null, or reserved flags */
#define PLUGINMANAGER_E_CONFIG_OPEN 2      /* config file missing, unreadable or not a file */
#define PLUGINMANAGER_E_CONFIG_SYNTAX 3    /* malformed line (see the format above) */
#define PLUGINMANAGER_E_NO_MEMORY 4        /* memory ran out */
#define PLUGINMANAGER_E_ALREADY_LOADED 5   /* DynamicLoadPlugins called twice without unload */
#define PLUGINMANAGER_E_BUSY 6             /* called while this manager loads or unloads */
#define PLUGINMANAGER_E_INTERNAL 7         /* unexpected failure inside the manager */

/* Flags of PluginManager_DynamicLoadPlugins. 0: load once, now. Other bits are reserved. */
#define PLUGINMANAGER_FLAGS_NONE 0

/* A new manager, or null when memory runs out. */
PLUGINMANAGER_API void* PluginManager_Create(void);

/* Loads every plugin listed in `configFile`, reporting each one that opens to onLoad and each
 * one that cannot be opened to onOther (which may be null); then returns nonzero. Returns 0 when
 * the config file cannot be read or has a malformed line in [Plugins]; then nothing is loaded.
 * Returns 0 as well when memory runs out part way; then the plugins already reported to onLoad
 * are reported to onUnload (newest first) and closed before the call returns.
 * onUnload (which may be null) is kept for DynamicUnloadPlugins. Every call sets the last error
 * code: PLUGINMANAGER_OK on success.
 * `flags` must be PLUGINMANAGER_FLAGS_NONE (other bits: PLUGINMANAGER_E_INVALID_ARGUMENT).
 * `interval` is the number of seconds between rescans of the config file (see Rescans above);
 * 0 or less: none. */
PLUGINMANAGER_API int32_t PluginManager_DynamicLoadPlugins(void* manager, const char* configFile,
                                                           PluginManager_Handler onLoad,
                                                           PluginManager_Handler onUnload,
                                                           PluginManager_Handler onOther,
                                                           int32_t flags, int32_t interval);

/* The code of the last failure of this manager, PLUGINMANAGER_OK if none or if the latest
 * DynamicLoadPlugins succeeded. PLUGINMANAGER_E_INVALID_ARGUMENT for a null manager. */
PLUGINMANAGER_API int32_t PluginManager_GetLastError(void* manager);

/* The address of `funcName` when it is defined in the library of the loaded plugin `pluginName`
 * itself (not in a library it depends on), else null. With several plugins of one name: while
 * one of them is being reported to onLoad, that one; otherwise the first loaded one. A null name
 * sets PLUGINMANAGER_E_INVALID_ARGUMENT; a name that is not found leaves the error code alone. Safe
 * from several threads at once, also while a rescan loads a plugin; the address is valid until
 * the plugin is unloaded. */
PLUGINMANAGER_API void* PluginManager_GetPluginFuncPtr(void* manager, const char* pluginName,
                                                       const char* funcName);

/* Stops the rescans, then reports every loaded plugin to onUnload in reverse load order, then
 * closes the libraries (in reverse load order) and forgets them, so that DynamicLoadPlugins may
 * be called again.
 * Returns 0 (also when nothing is loaded), or -1 for a null manager or PLUGINMANAGER_E_BUSY. */
PLUGINMANAGER_API int32_t PluginManager_DynamicUnloadPlugins(void* manager);

/* Stops the rescans, closes what is still open, without reporting, and frees the manager.
 * Returns 0, or -1 for a null manager or when called from a handler (PLUGINMANAGER_E_BUSY; the
 * manager stays). */
PLUGINMANAGER_API int32_t PluginManager_Destroy(void* manager);

#ifdef __cplusplus
}
#endif

#endif /* PLUGINMANAGER_H */
