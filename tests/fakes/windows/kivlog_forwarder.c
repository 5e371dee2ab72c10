/* kivlog.dll for the test programs with a fake log (see ProgramForwarder.h). */
#define PROGRAM_FORWARDS(XX) XX(kivlog_write)
#include "ProgramForwarder.h"
