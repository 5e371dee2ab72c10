// RegistryMap.h - the registry's map from protocol name to PluginFuncTable, spread over a fixed
// number of ordered trees by a hash of the name.
//
// A lookup among a thousand plugins then walks a tree a few levels deep instead of ten, and the
// cost of creating a stream hardly grows with the number of plugins (docs/performance.md). Each
// name lives in exactly one tree, so every operation stays an operation on one ordered map. The
// map takes no lock of its own: its owner guards it.
#ifndef SLUICE_CORE_REGISTRYMAP_H
#define SLUICE_CORE_REGISTRYMAP_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/NameLess.h"
#include "sluice/SluicePlugin.h"

namespace sluice {

class RegistryMap {
public:
    using Tree = std::map<std::string, PluginFuncTable, NameLess>;

    static constexpr size_t kTrees = 64;

    // The tree that holds `name`, if it is filed. Tests use TreeIndex to pick names that share
    // a tree, where a lookup and a filing touch the same nodes.
    static size_t TreeIndex(std::string_view name) { return Hash(name) % kTrees; }

    Tree& TreeOf(std::string_view name) { return m_trees[TreeIndex(name)]; }

    void clear() {
        for (Tree& tree : m_trees) {
            tree.clear();
        }
    }

private:
    // FNV-1a, folded so the low bits that pick the tree depend on every byte.
    static size_t Hash(std::string_view name) {
        uint64_t h = 14695981039346656037ull;
        for (char c : name) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return static_cast<size_t>(h ^ (h >> 32));
    }

    Tree m_trees[kTrees];
};

}  // namespace sluice

#endif  // SLUICE_CORE_REGISTRYMAP_H
