// CountingPlugins.h - in-process plugins that only count, and so never allocate.
#ifndef SLUICE_TESTS_FAULTS_COUNTINGPLUGINS_H
#define SLUICE_TESTS_FAULTS_COUNTINGPLUGINS_H

#include <atomic>
#include <cstdint>

#include "QuietPlatform.h"

namespace faults {

// Tallies for one plugin type; the fields are atomic, so entry points may run on several threads
// without losing a count.
struct Counters {
    std::atomic<int> inits{0};
    std::atomic<int> finis{0};
    std::atomic<int> creates{0};
    std::atomic<int> destroys{0};
    std::atomic<intptr_t> nextHandle{0x100};

    // Stores each field separately, not as one step. Call it with no stream open: a later Destroy
    // would bring Open() to -1.
    void Reset() {
        inits = finis = creates = destroys = 0;
        nextHandle = 0x100;
    }
    // Streams created and not yet destroyed.
    int Open() const { return creates - destroys; }
};

// N only separates the types: CountingPlugin<1> and CountingPlugin<2> each have their own counters
// and table.
template <int N>
struct CountingPlugin {
    static Counters& C() {
        static Counters counters;
        return counters;
    }
    static intptr_t Init() { return ++C().inits, 0; }
    static intptr_t Fini() { return ++C().finis, 0; }
    // Post-increment returns the old value: after a Reset the first stream gets 0x100, the next
    // 0x101.
    static StreamHandle Create() { return ++C().creates, C().nextHandle++; }
    // Ignores the handle, so destroying one stream twice counts twice.
    static intptr_t Destroy(StreamHandle) { return ++C().destroys, 0; }
    static intptr_t Op1(StreamHandle) { return 0; }
    static intptr_t Op2(StreamHandle, intptr_t) { return 0; }
    static intptr_t Op3(StreamHandle, intptr_t, intptr_t) { return 0; }
    static intptr_t Op4(StreamHandle, intptr_t, intptr_t, intptr_t) { return 0; }
    static intptr_t Op5(StreamHandle, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
    static intptr_t Op6(StreamHandle, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
        return 0;
    }

    template <typename Fn>
    static void* Addr(Fn fn) {
        return reinterpret_cast<void*>(fn);
    }
    static const quiet::Entries* Table() {
        // Filled by position, so the order must match the fields of quiet::Entries. Slots taking
        // the same number of arguments share a stub, as Op1 does three times.
        static const quiet::Entries entries = {
            Addr(&Init), Addr(&Fini), Addr(&Create), Addr(&Destroy), Addr(&Op4),
            Addr(&Op1),  Addr(&Op3),  Addr(&Op3),    Addr(&Op2),     Addr(&Op1),
            Addr(&Op6),  Addr(&Op1),  Addr(&Op5)};
        return &entries;
    }
};

}  // namespace faults

#endif  // SLUICE_TESTS_FAULTS_COUNTINGPLUGINS_H
