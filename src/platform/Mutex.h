// Mutex.h - the runtime mutex and its scoped guard, as the registry uses them.
#ifndef SLUICE_PLATFORM_MUTEX_H
#define SLUICE_PLATFORM_MUTEX_H

#include "KIV_Mutex.h"

#endif  // SLUICE_PLATFORM_MUTEX_H
