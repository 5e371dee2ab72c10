// kit/detail/StartRefusal.h - why the StartStream running on this thread refused, kept until
// the kit sends it as SLUICE_MSG_START_REFUSED after the class's Start has returned.
#ifndef SLUICE_KIT_DETAIL_STARTREFUSAL_H
#define SLUICE_KIT_DETAIL_STARTREFUSAL_H

#include <cstddef>
#include <cstring>
#include <string_view>

namespace sluice::kit::detail {

// A fixed buffer, not a std::string: a thread_local with a destructor would keep the plugin's
// library mapped for as long as any thread that started a stream lives.
struct StartRefusal {
    bool pending;
    char text[512];
};

// Each plugin has its own (the kit is built into each with hidden visibility).
inline thread_local StartRefusal g_startRefusal{};

// Keeps `text` as this thread's refusal, cut to the buffer on a UTF-8 character boundary.
inline void RecordStartRefusal(std::string_view text) {
    size_t length =
        text.size() < sizeof g_startRefusal.text ? text.size() : sizeof g_startRefusal.text - 1;
    while (length < text.size() && length > 0 &&
           (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u) {
        --length;  // text[length] continues a character: cut before that character
    }
    std::memcpy(g_startRefusal.text, text.data(), length);
    g_startRefusal.text[length] = '\0';
    g_startRefusal.pending = true;
}

inline void ClearStartRefusal() {
    g_startRefusal.pending = false;
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_STARTREFUSAL_H
