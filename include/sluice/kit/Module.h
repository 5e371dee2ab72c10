// kit/Module.h - from a plugin's stream class to the module behind its entry points.
//
// SLUICE_KIT_PLUGIN(StreamClass) makes one detail::Module from three parts of the class: a
// factory (its default constructor), and its optional hooks `static intptr_t PluginInit()`, run
// at the first of the counted starts (a result other than SLUICE_OK refuses the start), and
// `static void PluginFini()`, run at the last stop after every stream left open is stopped and
// freed.
#ifndef SLUICE_KIT_MODULE_H
#define SLUICE_KIT_MODULE_H

#include <cstdint>
#include <memory>
#include <type_traits>

#include "sluice/kit/Stream.h"
#include "sluice/kit/detail/Module.h"

namespace sluice::kit::detail {

template <typename T, typename = void>
struct HasPluginInit : std::false_type {};
template <typename T>
struct HasPluginInit<T, std::void_t<decltype(T::PluginInit())>> : std::true_type {};
template <typename T, typename = void>
struct HasPluginFini : std::false_type {};
template <typename T>
struct HasPluginFini<T, std::void_t<decltype(T::PluginFini())>> : std::true_type {};

template <typename T>
Module::InitHook InitHookOf() {
    if constexpr (HasPluginInit<T>::value) {
        return [] { return static_cast<intptr_t>(T::PluginInit()); };
    } else {
        return nullptr;
    }
}

template <typename T>
Module::FiniHook FiniHookOf() {
    if constexpr (HasPluginFini<T>::value) {
        return [] { T::PluginFini(); };
    } else {
        return nullptr;
    }
}

template <typename T>
std::shared_ptr<Stream> MakeStream() {
    static_assert(std::is_base_of_v<Stream, T>,
                  "a kit plugin's class derives from sluice::kit::Stream");
    return std::make_shared<T>();
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_MODULE_H
