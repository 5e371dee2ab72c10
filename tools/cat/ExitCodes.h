// ExitCodes.h - sluice-cat's exit codes, one per way a run can end.
#ifndef SLUICE_TOOLS_CAT_EXITCODES_H
#define SLUICE_TOOLS_CAT_EXITCODES_H

namespace sluice::cat {

enum ExitCode : int {
    kExitOk = 0,                  // the stream ran until its end or a limit
    kExitStreamError = 1,         // the plugin reported an error while streaming
    kExitUsage = 2,               // bad command line, or an output format the source does not fit
    kExitLibraryStartFailed = 3,  // config unusable, or Sluice_Init failed
    kExitStreamRefused = 4,       // no plugin for the URL, or the plugin refused the stream
    kExitStartFailed = 5,         // callbacks, transport or StartStream refused
    kExitWriteFailed = 6,         // the output could not be opened or written (closed pipe)
    kExitOutputExists = 7,        // --no-overwrite, and the output file is there
    kExitInterrupted = 130,       // stopped by SIGINT (128 + SIGINT, the shell's convention)
    kExitTerminated = 143,        // stopped by SIGTERM (128 + SIGTERM)
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_EXITCODES_H
