// NameLess.h - the order of the registry's names.
#ifndef SLUICE_CORE_NAMELESS_H
#define SLUICE_CORE_NAMELESS_H

#include <cstddef>
#include <string_view>

namespace sluice {

// Orders names byte-wise as unsigned bytes, then by length: std::string's own order. Transparent,
// so a lookup compares a string_view against the keys without building a key of its own. The
// bytes are compared here rather than by memcmp: names are short, and a call per tree level was
// most of a lookup among 1000 plugins (docs/performance.md).
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        const size_t common = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < common; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y) {
                return x < y;
            }
        }
        return a.size() < b.size();
    }
};

}  // namespace sluice

#endif  // SLUICE_CORE_NAMELESS_H
