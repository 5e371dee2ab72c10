// HostileLibraryWindows.cpp - the library's exports in the loaded sluice.dll: Windows has no
// global scope of symbols.
#include <windows.h>

#include "HostileReentry.h"

namespace hostile {

void* LibraryExportAddress(const char* name) {
    HMODULE library = GetModuleHandleW(L"sluice.dll");
    return library != nullptr ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

}  // namespace hostile
