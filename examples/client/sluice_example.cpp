// sluice_example.cpp - a small client: start the library, open a stream, print the frames that
// come, and stop the stream from inside its own data callback after the third, as the threading
// rules of sluice/SluiceMedia.h allow. It runs in the folder of its Sluice_Plugin.ini.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"
#include "sluice/SluiceUrl.h"

namespace {

struct Watch {
    IStreamInterface* stream = nullptr;
    // The first frame may come before StartStream returns: its line waits for the start's.
    std::mutex printing;
    std::mutex lock;
    std::condition_variable changed;
    bool over = false;  // stopped from the callback, or the stream ended
};

void OnData(intptr_t user, const SluiceFrame* frame) {
    auto* watch = reinterpret_cast<Watch*>(user);
    // The example plugin's frames are lines of text.
    const auto* text = reinterpret_cast<const char*>(frame->data);
    size_t length = frame->length;
    while (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    {
        std::lock_guard<std::mutex> guard(watch->printing);
        std::printf("frame %llu: %.*s\n", static_cast<unsigned long long>(frame->sequence),
                    static_cast<int>(length), text);
    }
    if (frame->sequence == 2) {
        // On the plugin's thread: it marks the run stopped and no callback follows this one.
        std::printf("StopStream() from the data callback -> %ld\n",
                    static_cast<long>(watch->stream->StopStream()));
        std::lock_guard<std::mutex> guard(watch->lock);
        watch->over = true;
        watch->changed.notify_all();
    }
}

void OnMessage(intptr_t user, int32_t code, intptr_t detail) {
    auto* watch = reinterpret_cast<Watch*>(user);
    // The plugin's words: why the start was refused, or why the run fails or reconnects.
    if (code == SLUICE_MSG_START_REFUSED || code == SLUICE_MSG_REASON) {
        std::fprintf(stderr, "sluice-example: %s\n", reinterpret_cast<const char*>(detail));
    }
    if (code == SLUICE_MSG_END_OF_STREAM || code == SLUICE_MSG_ERROR) {
        std::lock_guard<std::mutex> guard(watch->lock);
        watch->over = true;
        watch->changed.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* url = argc > 1 ? argv[1] : "example:hello";
    const char* options = argc > 2 ? argv[2] : "fps=100";
    // What is printed never holds the URL's password.
    const std::string shown = sluice::RedactedUrl(url);
    if (Sluice_Init() != 0) {
        std::fprintf(stderr, "sluice-example: the library did not start\n");
        return 2;
    }
    Watch watch;
    watch.stream = Sluice_CreateInstance(url);
    if (watch.stream == nullptr) {
        std::fprintf(stderr, "sluice-example: no stream for %s\n", shown.c_str());
        Sluice_Fini();
        return 3;
    }
    std::printf("opened %s\n", shown.c_str());
    IStreamInterface* s = watch.stream;
    s->SetDataCallBack(reinterpret_cast<intptr_t>(&OnData), reinterpret_cast<intptr_t>(&watch));
    s->SetMsgCallBack(reinterpret_cast<intptr_t>(&OnMessage), reinterpret_cast<intptr_t>(&watch));
    intptr_t started = 0;
    {
        std::lock_guard<std::mutex> guard(watch.printing);
        started =
            s->StartStream(reinterpret_cast<intptr_t>(url), reinterpret_cast<intptr_t>(options), 0);
        std::printf("StartStream -> %ld\n", static_cast<long>(started));
    }
    bool over = false;
    if (started == SLUICE_OK) {
        std::unique_lock<std::mutex> guard(watch.lock);
        over = watch.changed.wait_for(guard, std::chrono::seconds(10), [&] { return watch.over; });
    }
    // Stopping a stopped stream is no error: it gives 0.
    std::printf("StopStream() -> %ld\n", static_cast<long>(s->StopStream()));
    Sluice_DestroyInstance(s);
    Sluice_Fini();
    std::printf("closed\n");
    return started == SLUICE_OK && over ? 0 : 4;
}
