// EntryTable.h - a PluginFuncTable filled by name, for tests that drive a plugin without the
// library: `find(name)` gives an entry's address or null.
#ifndef SLUICE_TESTS_SUPPORT_ENTRYTABLE_H
#define SLUICE_TESTS_SUPPORT_ENTRYTABLE_H

#include "sluice/SluicePlugin.h"

namespace sluice::test {

template <typename Find>
PluginFuncTable EntryTable(Find&& find) {
    PluginFuncTable t{};
    t.Init = reinterpret_cast<SluiceInitFn>(find(SLUICE_ENTRY_INIT));
    t.Fini = reinterpret_cast<SluiceFiniFn>(find(SLUICE_ENTRY_FINI));
    t.CreateInstance = reinterpret_cast<SluiceCreateInstanceFn>(find(SLUICE_ENTRY_CREATE_INSTANCE));
    t.DestroyInstance =
        reinterpret_cast<SluiceDestroyInstanceFn>(find(SLUICE_ENTRY_DESTROY_INSTANCE));
    t.StartStream = reinterpret_cast<SluiceStartStreamFn>(find(SLUICE_ENTRY_START_STREAM));
    t.StopStream = reinterpret_cast<SluiceStopStreamFn>(find(SLUICE_ENTRY_STOP_STREAM));
    t.SetDataCallBack =
        reinterpret_cast<SluiceSetDataCallBackFn>(find(SLUICE_ENTRY_SET_DATA_CALLBACK));
    t.SetMsgCallBack =
        reinterpret_cast<SluiceSetMsgCallBackFn>(find(SLUICE_ENTRY_SET_MSG_CALLBACK));
    t.SetTransMethod =
        reinterpret_cast<SluiceSetTransMethodFn>(find(SLUICE_ENTRY_SET_TRANS_METHOD));
    t.ForceIFrame = reinterpret_cast<SluiceForceIFrameFn>(find(SLUICE_ENTRY_FORCE_IFRAME));
    t.PTZControl = reinterpret_cast<SluicePTZControlFn>(find(SLUICE_ENTRY_PTZ_CONTROL));
    t.GetVideoEffect =
        reinterpret_cast<SluiceGetVideoEffectFn>(find(SLUICE_ENTRY_GET_VIDEO_EFFECT));
    t.SetVideoEffect =
        reinterpret_cast<SluiceSetVideoEffectFn>(find(SLUICE_ENTRY_SET_VIDEO_EFFECT));
    return t;
}

}  // namespace sluice::test

#endif  // SLUICE_TESTS_SUPPORT_ENTRYTABLE_H
