// CStreamImplement.cpp - stream creation and destruction, and the nine forwarders.
#include "stream/CStreamImplement.h"

namespace sluice {

namespace {
constexpr intptr_t kNoEntry = -1;  // result of an optional operation the plugin lacks
}

// If the plugin's create entry throws, the assignment never happens and the handle keeps the 0
// from the constructor, just as after a refusal.
int32_t CStreamImplement::InitStream() {
    // The plugin's own create entry: it takes nothing, the URL never reaches it.
    m_streamHandle = m_entryPoints.CreateInstance();
    return m_streamHandle != 0 ? 0 : -1;
}

int32_t CStreamImplement::FiniStream() {
    // Covers both a refused create and a repeated call: handle 0 never reaches the plugin's
    // destroy entry.
    if (m_streamHandle == 0) {
        return 0;
    }
    m_entryPoints.DestroyInstance(m_streamHandle);
    // Clearing the handle makes a second call return at the test above, so the plugin is not asked
    // to destroy the same stream twice.
    m_streamHandle = 0;
    return 0;
}

// The handle goes out untested, so InitStream must have returned 0 first; the factory hands out no
// object otherwise.
intptr_t CStreamImplement::StartStream(intptr_t value1, intptr_t value2, intptr_t value3) {
    return m_entryPoints.StartStream(m_streamHandle, value1, value2, value3);
}

intptr_t CStreamImplement::StopStream() {
    return m_entryPoints.StopStream(m_streamHandle);
}

// Neither value is kept here, so a later call replaces nothing in this object; what the plugin
// holds is its own affair.
intptr_t CStreamImplement::SetDataCallBack(intptr_t value1, intptr_t value2) {
    return m_entryPoints.SetDataCallBack(m_streamHandle, value1, value2);
}

intptr_t CStreamImplement::SetMsgCallBack(intptr_t value1, intptr_t value2) {
    return m_entryPoints.SetMsgCallBack(m_streamHandle, value1, value2);
}

intptr_t CStreamImplement::SetTransMethod(intptr_t value) {
    return m_entryPoints.SetTransMethod(m_streamHandle, value);
}

intptr_t CStreamImplement::ForceIFrame() {
    return m_entryPoints.ForceIFrame(m_streamHandle);
}

intptr_t CStreamImplement::PTZControl(intptr_t value1, intptr_t value2, intptr_t value3,
                                      intptr_t value4, intptr_t value5) {
    // The table is a const copy, so this test gives the same answer for the object's whole life.
    if (m_entryPoints.PTZControl == nullptr) {
        return kNoEntry;
    }
    return m_entryPoints.PTZControl(m_streamHandle, value1, value2, value3, value4, value5);
}

intptr_t CStreamImplement::GetVideoEffect() {
    if (m_entryPoints.GetVideoEffect == nullptr) {
        return kNoEntry;
    }
    return m_entryPoints.GetVideoEffect(m_streamHandle);
}

intptr_t CStreamImplement::SetVideoEffect(intptr_t value1, intptr_t value2, intptr_t value3,
                                          intptr_t value4) {
    // Without the entry the four values are dropped and the caller gets -1, which looks the same
    // as a -1 returned by the plugin itself.
    if (m_entryPoints.SetVideoEffect == nullptr) {
        return kNoEntry;
    }
    return m_entryPoints.SetVideoEffect(m_streamHandle, value1, value2, value3, value4);
}

}  // namespace sluice
