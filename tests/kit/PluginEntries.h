// PluginEntries.h - a plugin library opened directly, its thirteen entries at hand, and a
// recorder for the callbacks of one stream. The library is not involved: these tests drive a
// plugin exactly as the library would forward to it.
#ifndef SLUICE_TESTS_KIT_PLUGINENTRIES_H
#define SLUICE_TESTS_KIT_PLUGINENTRIES_H

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "EntryTable.h"
#include "TestSystem.h"
#include "sluice/SluiceMedia.h"
#include "sluice/SluicePlugin.h"

namespace sluice::test {

class PluginEntries {
public:
    explicit PluginEntries(const char* path) {
        std::string error;
        m_handle = OpenLibrary(path, &error);
        if (m_handle == nullptr) {
            ADD_FAILURE() << error;
            return;
        }
        t = EntryTable([&](const char* name) { return FindSymbol(m_handle, name); });
    }
    ~PluginEntries() {
        if (m_handle != nullptr) {
            CloseLibrary(m_handle);
        }
    }
    PluginEntries(const PluginEntries&) = delete;
    PluginEntries& operator=(const PluginEntries&) = delete;

    template <typename Fn>
    Fn Extra(const char* name) const {
        return reinterpret_cast<Fn>(FindSymbol(m_handle, name));
    }

    PluginFuncTable t{};

private:
    void* m_handle = nullptr;
};

inline intptr_t Text(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// What one stream's callbacks saw. `onFrame` runs inside the data callback, on the plugin's
// thread, for tests that act from there.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SluiceFrame> frames;  // data pointers are not valid after the call
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<std::pair<int32_t, intptr_t>> messages;
    std::vector<std::string> refusals;  // the texts of SLUICE_MSG_START_REFUSED, copied
    std::function<void(const SluiceFrame&)> onFrame;
    std::function<void(int32_t code)> onMessage;  // runs inside the message callback
    std::atomic<bool> closed{false};              // set by the test once no callback may come
    std::atomic<int> lateCallbacks{0};            // callbacks that came after `closed`

    static void OnData(intptr_t user, const SluiceFrame* frame) {
        auto* self = reinterpret_cast<Recorder*>(user);
        if (self->closed) {
            ++self->lateCallbacks;
        }
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->frames.push_back(*frame);
            self->payloads.emplace_back(frame->data, frame->data + frame->length);
        }
        self->changed.notify_all();
        if (self->onFrame) {
            self->onFrame(*frame);
        }
    }

    static void OnMessage(intptr_t user, int32_t code, intptr_t detail) {
        auto* self = reinterpret_cast<Recorder*>(user);
        if (self->closed) {
            ++self->lateCallbacks;
        }
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->messages.emplace_back(code, detail);
            if (code == SLUICE_MSG_START_REFUSED) {
                self->refusals.emplace_back(reinterpret_cast<const char*>(detail));
            }
        }
        self->changed.notify_all();
        if (self->onMessage) {
            self->onMessage(code);
        }
    }

    void Attach(const PluginFuncTable& t, StreamHandle h) {
        ASSERT_EQ(t.SetDataCallBack(h, reinterpret_cast<intptr_t>(&OnData),
                                    reinterpret_cast<intptr_t>(this)),
                  SLUICE_OK);
        ASSERT_EQ(t.SetMsgCallBack(h, reinterpret_cast<intptr_t>(&OnMessage),
                                   reinterpret_cast<intptr_t>(this)),
                  SLUICE_OK);
    }

    // Waits (at most 10 s) until a message with `code` has come.
    bool WaitForMessage(int32_t code) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const auto& m : messages) {
                if (m.first == code)
                    return true;
            }
            return false;
        });
    }

    bool WaitForFrames(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return frames.size() >= count; });
    }

    // Waits (at most 10 s) until `count` messages with `code` have come.
    bool WaitForMessages(int32_t code, size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            size_t seen = 0;
            for (const auto& m : messages) {
                seen += m.first == code ? 1 : 0;
            }
            return seen >= count;
        });
    }

    std::vector<int32_t> MessageCodes() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int32_t> codes;
        for (const auto& m : messages)
            codes.push_back(m.first);
        return codes;
    }
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_KIT_PLUGINENTRIES_H
