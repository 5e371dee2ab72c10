// Process.h - the av tests' child processes (tests/support/process) and the loopback ports
// their servers listen on.
#ifndef SLUICE_TESTS_AV_PROCESS_H
#define SLUICE_TESTS_AV_PROCESS_H

#include <chrono>

#include "ChildProcess.h"

namespace sluice::avtest {

using process::Child;
using process::Finished;
using process::RunToEnd;

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

// True once something accepts connections on 127.0.0.1:`port`, within `timeout`.
bool WaitListening(int port, std::chrono::milliseconds timeout);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_PROCESS_H
