/*
 * Holds the state behind the in-process fake plugins: counters, scripted answers and recorded
 * calls, one static slot per plugin number, which tests reset between runs.
 */
#include "FakePlugins.h"

namespace fake {

void PluginState::Reset() {
    inits = finis = creates = destroys = 0;
    nextHandle = 0x1000;
    refuse = false;
    result = 0;
    recordCalls = true;
    onInit = nullptr;
    onFini = nullptr;
    // The mutex guards only the recorded calls.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void PluginState::Record(const char* entry, std::vector<intptr_t> args) {
    if (!recordCalls)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({entry, std::move(args)});
}

std::vector<PluginCall> PluginState::Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

PluginState& Plugin(int n) {
    static PluginState states[kPluginCount];
    // Not range-checked: n must be from 0 to kPluginCount - 1.
    return states[n];
}

void ResetPlugins() {
    for (int i = 0; i < kPluginCount; ++i)
        Plugin(i).Reset();
}

}  // namespace fake
