// Floor.h - the least that one create/destroy cycle can cost, built from its parts.
//
// The library's cycle is: find the plugin under the registry lock and copy its table, allocate
// the stream object, have the plugin create its stream; later have the plugin destroy it and
// free the object. The floor does exactly these steps, with a std::map ordered as the registry's,
// one runtime mutex taken uncontended, and an object of the stream's shape, and nothing else; so
// the ratio of the two is what the library adds.
#ifndef SLUICE_BENCH_FLOOR_H
#define SLUICE_BENCH_FLOOR_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KIV_Mutex.h"
#include "core/NameLess.h"
#include "sluice/SluicePlugin.h"

namespace sluice_bench {

// Keeps `p` and everything it points to alive in the compiler's eyes.
inline void Escape(const void* p) {
    asm volatile("" : : "g"(p) : "memory");
}

class CreateDestroyFloor {
public:
    // A map of `names`, each filed with `entries`, as the registry files its plugins.
    CreateDestroyFloor(const PluginFuncTable& entries, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            m_map.emplace(name, entries);
        }
    }

    // One cycle for `protocol`, which must be filed. Gives the plugin's handle.
    StreamHandle Cycle(std::string_view protocol) {
        PluginFuncTable table;
        {
            KIV_Guard guard(m_lock);
            table = m_map.find(protocol)->second;
        }
        auto* stream = new Stream(table);
        Escape(stream);
        stream->handle = stream->entries.CreateInstance();
        const StreamHandle handle = stream->handle;
        stream->entries.DestroyInstance(handle);
        delete stream;
        return handle;
    }

private:
    // The stream object's shape: a vtable, a copy of the table and the plugin's handle.
    struct Stream final {
        explicit Stream(const PluginFuncTable& t) : entries(t) {}
        virtual ~Stream() = default;
        const PluginFuncTable entries;
        StreamHandle handle = 0;
    };

    std::map<std::string, PluginFuncTable, sluice::NameLess> m_map;
    KIV_Mutex m_lock;
};

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_FLOOR_H
