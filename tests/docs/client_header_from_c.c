/* A client in C that includes the C++ client header: must stop at the header's #error. */
#include "sluice/Sluice.h"
