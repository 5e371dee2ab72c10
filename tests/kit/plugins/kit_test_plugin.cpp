// kit_test_plugin.cpp - a kit plugin that overrides only Start, so that everything else shows
// the kit's own answers, and that fails on request to show the exception boundary.
//   Start("throw:bad_alloc")  throws std::bad_alloc
//   Start("throw:other")      throws an int
//   Start(anything else)      runs a worker that sends one frame every 1 ms until stopped
// KitTest_FailNextCreate() makes the next constructor throw; KitTest_Counts() tells how often
// PluginInit and PluginFini ran.
#include <chrono>
#include <cstring>
#include <new>

#include "sluice/PluginKit.h"

namespace {

int InitRuns = 0;
int FiniRuns = 0;
bool FailCreate = false;

class KitTestStream final : public sluice::kit::Stream {
public:
    KitTestStream() {
        if (FailCreate) {
            FailCreate = false;
            throw std::bad_alloc();
        }
    }

    static intptr_t PluginInit() {
        ++InitRuns;
        return SLUICE_OK;
    }
    static void PluginFini() { ++FiniRuns; }

    intptr_t Start(const char* url, const char* /*options*/) override {
        if (std::strcmp(url, "throw:bad_alloc") == 0) {
            throw std::bad_alloc();
        }
        if (std::strcmp(url, "throw:other") == 0) {
            throw 42;
        }
        return StartWorker([](sluice::kit::Worker& w) {
            for (uint64_t n = 0; w.WaitFor(std::chrono::milliseconds(1)); ++n) {
                SluiceFrame frame{};
                frame.sequence = n;
                w.Deliver(frame);
            }
        });
    }
};

}  // namespace

SLUICE_KIT_PLUGIN(KitTestStream);

SLUICE_PLUGIN_EXPORT void KitTest_FailNextCreate(void) {
    FailCreate = true;
}

SLUICE_PLUGIN_EXPORT void KitTest_Counts(int* init, int* fini) {
    *init = InitRuns;
    *fini = FiniRuns;
}
