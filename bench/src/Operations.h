// Operations.h - the nine stream operations, called through the object and directly.
//
// Both ways pass the same values, so a benchmark or the instruction counter can put them side
// by side; each pair is inlined into the caller's loop, leaving only the call itself to time.
#ifndef SLUICE_BENCH_OPERATIONS_H
#define SLUICE_BENCH_OPERATIONS_H

#include <cstdint>
#include <type_traits>

#include "sluice/Sluice.h"
#include "sluice/SluicePlugin.h"

namespace sluice_bench {

enum class Op : int {
    kStartStream,
    kStopStream,
    kSetDataCallBack,
    kSetMsgCallBack,
    kSetTransMethod,
    kForceIFrame,
    kPTZControl,
    kGetVideoEffect,
    kSetVideoEffect,
};
constexpr int kOpCount = 9;

inline const char* OpName(Op op) {
    static const char* const kNames[kOpCount] = {
        "StartStream", "StopStream", "SetDataCallBack", "SetMsgCallBack", "SetTransMethod",
        "ForceIFrame", "PTZControl", "GetVideoEffect",  "SetVideoEffect",
    };
    return kNames[static_cast<int>(op)];
}

// The operation `op` through the client's interface.
template <Op op>
inline intptr_t CallObject(IStreamInterface* s) {
    if constexpr (op == Op::kStartStream)
        return s->StartStream(1, 2, 3);
    if constexpr (op == Op::kStopStream)
        return s->StopStream();
    if constexpr (op == Op::kSetDataCallBack)
        return s->SetDataCallBack(1, 2);
    if constexpr (op == Op::kSetMsgCallBack)
        return s->SetMsgCallBack(1, 2);
    if constexpr (op == Op::kSetTransMethod)
        return s->SetTransMethod(1);
    if constexpr (op == Op::kForceIFrame)
        return s->ForceIFrame();
    if constexpr (op == Op::kPTZControl)
        return s->PTZControl(1, 2, 3, 4, 5);
    if constexpr (op == Op::kGetVideoEffect)
        return s->GetVideoEffect();
    if constexpr (op == Op::kSetVideoEffect)
        return s->SetVideoEffect(1, 2, 3, 4);
}

// The same plugin function through a function pointer, with the same values.
template <Op op>
inline intptr_t CallDirect(const PluginFuncTable& t, StreamHandle h) {
    if constexpr (op == Op::kStartStream)
        return t.StartStream(h, 1, 2, 3);
    if constexpr (op == Op::kStopStream)
        return t.StopStream(h);
    if constexpr (op == Op::kSetDataCallBack)
        return t.SetDataCallBack(h, 1, 2);
    if constexpr (op == Op::kSetMsgCallBack)
        return t.SetMsgCallBack(h, 1, 2);
    if constexpr (op == Op::kSetTransMethod)
        return t.SetTransMethod(h, 1);
    if constexpr (op == Op::kForceIFrame)
        return t.ForceIFrame(h);
    if constexpr (op == Op::kPTZControl)
        return t.PTZControl(h, 1, 2, 3, 4, 5);
    if constexpr (op == Op::kGetVideoEffect)
        return t.GetVideoEffect(h);
    if constexpr (op == Op::kSetVideoEffect)
        return t.SetVideoEffect(h, 1, 2, 3, 4);
}

// Calls `f` with std::integral_constant<Op, op> for the runtime value `op`, so that a loop
// written inside `f` is compiled once per operation and holds no switch.
template <typename F>
inline void WithOp(Op op, F&& f) {
    switch (op) {
        case Op::kStartStream:
            return f(std::integral_constant<Op, Op::kStartStream>{});
        case Op::kStopStream:
            return f(std::integral_constant<Op, Op::kStopStream>{});
        case Op::kSetDataCallBack:
            return f(std::integral_constant<Op, Op::kSetDataCallBack>{});
        case Op::kSetMsgCallBack:
            return f(std::integral_constant<Op, Op::kSetMsgCallBack>{});
        case Op::kSetTransMethod:
            return f(std::integral_constant<Op, Op::kSetTransMethod>{});
        case Op::kForceIFrame:
            return f(std::integral_constant<Op, Op::kForceIFrame>{});
        case Op::kPTZControl:
            return f(std::integral_constant<Op, Op::kPTZControl>{});
        case Op::kGetVideoEffect:
            return f(std::integral_constant<Op, Op::kGetVideoEffect>{});
        case Op::kSetVideoEffect:
            return f(std::integral_constant<Op, Op::kSetVideoEffect>{});
    }
}

// Every operation once on one stream, through the object: the work a client thread does
// between creating and destroying a stream in the thread-scaling case.
inline intptr_t DriveAllOperations(IStreamInterface* s) {
    return CallObject<Op::kStartStream>(s) + CallObject<Op::kStopStream>(s) +
           CallObject<Op::kSetDataCallBack>(s) + CallObject<Op::kSetMsgCallBack>(s) +
           CallObject<Op::kSetTransMethod>(s) + CallObject<Op::kForceIFrame>(s) +
           CallObject<Op::kPTZControl>(s) + CallObject<Op::kGetVideoEffect>(s) +
           CallObject<Op::kSetVideoEffect>(s);
}

// The same calls made directly, for the nothing-shared floor of the thread-scaling case.
inline intptr_t DriveAllOperationsDirectly(const PluginFuncTable& t, StreamHandle h) {
    return CallDirect<Op::kStartStream>(t, h) + CallDirect<Op::kStopStream>(t, h) +
           CallDirect<Op::kSetDataCallBack>(t, h) + CallDirect<Op::kSetMsgCallBack>(t, h) +
           CallDirect<Op::kSetTransMethod>(t, h) + CallDirect<Op::kForceIFrame>(t, h) +
           CallDirect<Op::kPTZControl>(t, h) + CallDirect<Op::kGetVideoEffect>(t, h) +
           CallDirect<Op::kSetVideoEffect>(t, h);
}

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_OPERATIONS_H
