// kit/detail/Guarded.h - the exception boundary of every entry point the kit defines.
#ifndef SLUICE_KIT_DETAIL_GUARDED_H
#define SLUICE_KIT_DETAIL_GUARDED_H

#include <cstdint>
#include <new>

#include "sluice/SluiceMedia.h"

namespace sluice::kit::detail {

// Runs `body`; an exception becomes a SLUICE_E_* result, so none crosses the C boundary.
template <typename Body>
intptr_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SLUICE_E_NO_MEMORY;
    } catch (...) {
        return SLUICE_E_INTERNAL;
    }
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_GUARDED_H
