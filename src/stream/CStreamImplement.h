// CStreamImplement.h - the one implementation of IStreamInterface: a forwarder to a plugin.
//
// The object holds its own copy of the plugin's entry points and the plugin's handle of the
// stream. Each of the nine operations is one indirect call: handle first, the caller's values
// unchanged after it, the plugin's result back unchanged. No lock, no check, no record.
#ifndef SLUICE_STREAM_CSTREAMIMPLEMENT_H
#define SLUICE_STREAM_CSTREAMIMPLEMENT_H

#include <cstdint>

#include "sluice/Sluice.h"
#include "sluice/SluicePlugin.h"

namespace sluice {

class CStreamImplement final : public IStreamInterface {
public:
    // Copies the table; calls no plugin.
    explicit CStreamImplement(const PluginFuncTable& entryPoints)
        : m_entryPoints(entryPoints), m_streamHandle(0) {}

    // Calls no plugin, also while a stream is open: FiniStream closes it first.
    ~CStreamImplement() override { m_streamHandle = 0; }

    CStreamImplement(const CStreamImplement&) = delete;
    CStreamImplement& operator=(const CStreamImplement&) = delete;

    // Has the plugin create its stream. 0 when it did, -1 when it refused (handle 0). Called
    // once, on a new object.
    int32_t InitStream();

    // Has the plugin destroy its stream, if there is one. Always 0; harmless to repeat.
    int32_t FiniStream();

    intptr_t StartStream(intptr_t value1, intptr_t value2, intptr_t value3) override;
    intptr_t StopStream() override;
    intptr_t SetDataCallBack(intptr_t value1, intptr_t value2) override;
    intptr_t SetMsgCallBack(intptr_t value1, intptr_t value2) override;
    intptr_t SetTransMethod(intptr_t value) override;
    intptr_t ForceIFrame() override;
    // The next three give -1 when the plugin does not export the entry.
    intptr_t PTZControl(intptr_t value1, intptr_t value2, intptr_t value3, intptr_t value4,
                        intptr_t value5) override;
    intptr_t GetVideoEffect() override;
    intptr_t SetVideoEffect(intptr_t value1, intptr_t value2, intptr_t value3,
                            intptr_t value4) override;

private:
    const PluginFuncTable m_entryPoints;  // never compared with the registry again
    StreamHandle m_streamHandle;          // 0 while the plugin has no stream for this object
};

}  // namespace sluice

#endif  // SLUICE_STREAM_CSTREAMIMPLEMENT_H
