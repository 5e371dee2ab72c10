// ExceptionBarrier.h - keeps C++ exceptions from unwinding into C callers.
//
// Every exported function and every handler handed to the plugin manager runs its body through
// ExceptionBarrier. The bodies handle the failures they expect (memory running out, a plugin
// that throws) themselves; the barrier is the safety net for anything else.
#ifndef SLUICE_CORE_EXCEPTIONBARRIER_H
#define SLUICE_CORE_EXCEPTIONBARRIER_H

#include "platform/Log.h"

namespace sluice {

// Runs `body` and gives its result; if it throws, writes one error record for `operation` and
// gives `failure` instead.
template <typename Result, typename Body>
Result ExceptionBarrier(const char* operation, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        SLUICE_LOG_ERROR(operation, "sluice unexpected exception");
        return failure;
    }
}

}  // namespace sluice

#endif  // SLUICE_CORE_EXCEPTIONBARRIER_H
