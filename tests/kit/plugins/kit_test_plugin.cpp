// kit_test_plugin.cpp - a kit plugin that overrides only Start, so that everything else shows
// the kit's own answers, and that fails on request to show the exception boundary.
//   Start("throw:bad_alloc")  throws std::bad_alloc
//   Start("throw:other")      throws an int
//   Start("refuse:", text)    refuses with `text` as the reason (Refuse)
//   Start("fail:")            gives SLUICE_E_IO and says nothing
//   Start(anything else)      runs a worker that sends one frame every 1 ms until stopped
// KitTest_FailNextCreate() makes the next constructor throw, KitTest_FailNextInit() the next
// PluginInit give SLUICE_E_IO; KitTest_Counts() tells how often PluginInit started the plugin
// and PluginFini ran. KitTest_RejectOutsideStart() lets the option reader find an error on the
// caller's thread outside any StartStream.
#include <chrono>
#include <cstring>
#include <new>

#include "sluice/PluginKit.h"

namespace {

int g_initRuns = 0;  // PluginInit runs that started the plugin; a failed one is not counted
int g_finiRuns = 0;
bool g_failCreate = false;
bool g_failInit = false;

class KitTestStream final : public sluice::kit::Stream {
public:
    KitTestStream() {
        if (g_failCreate) {
            g_failCreate = false;
            throw std::bad_alloc();
        }
    }

    static intptr_t PluginInit() {
        if (g_failInit) {
            g_failInit = false;
            return SLUICE_E_IO;
        }
        ++g_initRuns;
        return SLUICE_OK;
    }
    static void PluginFini() { ++g_finiRuns; }

    intptr_t Start(const char* url, const char* options) override {
        if (std::strcmp(url, "refuse:") == 0) {
            return Refuse(options);
        }
        if (std::strcmp(url, "fail:") == 0) {
            return SLUICE_E_IO;
        }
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
    g_failCreate = true;
}

SLUICE_PLUGIN_EXPORT void KitTest_FailNextInit(void) {
    g_failInit = true;
}

SLUICE_PLUGIN_EXPORT void KitTest_Counts(int* init, int* fini) {
    *init = g_initRuns;
    *fini = g_finiRuns;
}

SLUICE_PLUGIN_EXPORT void KitTest_RejectOutsideStart(void) {
    sluice::kit::Options o("stale=1");
    o.Finish();
}
