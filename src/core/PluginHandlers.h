// PluginHandlers.h - the three notification handlers the plugin manager calls as plugins come
// and go, in the form it calls them: three pointer-width values in, an integer out (always 0).
#ifndef SLUICE_CORE_PLUGINHANDLERS_H
#define SLUICE_CORE_PLUGINHANDLERS_H

#include <cstdint>

namespace sluice {

// A plugin came up: (manager, name, unused). Resolves its thirteen entry points, starts it and
// files it under its name, unless a required entry is missing. A name already filed keeps its
// table; the newcomer is started and, since nothing could ever stop it later, stopped again at
// once. Writes one information record with the outcome.
int32_t LoadPlugin(intptr_t manager, intptr_t name, intptr_t unused);

// A plugin goes away: (unused, name, unused). Removes the entry of that name, then calls its
// Sluice_Fini outside the lock. An unknown name does nothing.
int32_t UnloadPlugin(intptr_t unused, intptr_t name, intptr_t unused2);

// Any other event of the plugin manager: ignored.
int32_t IgnorePluginEvent(intptr_t, intptr_t, intptr_t);

}  // namespace sluice

#endif  // SLUICE_CORE_PLUGINHANDLERS_H
