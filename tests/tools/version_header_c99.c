/* SluiceVersion.h compiles as strict C99, and its numbers work in #if and as text. */
#include "sluice/SluiceVersion.h"

#if SLUICE_VERSION_MAJOR < 0 || SLUICE_VERSION_MINOR < 0 || SLUICE_VERSION_PATCH < 0
#error "the version's numbers must be plain numbers"
#endif

const char* SluiceVersionText(void);
const char* SluiceVersionText(void) {
    return SLUICE_VERSION_STRING;
}
