// client.cpp - opens testsrc through the installed library and counts five frames.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include <sluice/Sluice.h>
#include <sluice/SluiceMedia.h>

namespace {

// The callbacks and main share the frame count and the end flag under this lock: OnData counts,
// OnMessage ends the wait, and main sleeps on g_ended until then. main reads g_frames without the
// lock only once the stream is stopped and destroyed.
std::mutex g_lock;
std::condition_variable g_ended;
int g_frames = 0;
bool g_done = false;

void OnData(intptr_t, const SluiceFrame*) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_frames;
}

void OnMessage(intptr_t, int32_t code, intptr_t) {
    std::lock_guard<std::mutex> guard(g_lock);
    // An error ends the wait too; the frame count then decides the exit code.
    if (code == SLUICE_MSG_END_OF_STREAM || code == SLUICE_MSG_ERROR) {
        g_done = true;
        g_ended.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string config = argc > 1 ? argv[1] : SLUICE_CONFIG_FILE;
    // Sluice_Init takes no path and loads its config from the working directory, so chdir comes
    // first. The path needs a slash.
    const std::string folder = config.substr(0, config.rfind('/'));
    if (chdir(folder.c_str()) != 0 || Sluice_Init() != 0) {
        std::fprintf(stderr, "client: no start with %s\n", config.c_str());
        return 1;
    }
    IStreamInterface* s = Sluice_CreateInstance("testsrc:package");
    if (s == nullptr) {
        Sluice_Fini();
        return 2;
    }
    // Set before StartStream, so that no early frame or message is lost.
    s->SetDataCallBack(reinterpret_cast<intptr_t>(&OnData), 0);
    s->SetMsgCallBack(reinterpret_cast<intptr_t>(&OnMessage), 0);
    const intptr_t started = s->StartStream(reinterpret_cast<intptr_t>("testsrc:package"),
                                            reinterpret_cast<intptr_t>("count=5;rate=max"), 0);
    {
        std::unique_lock<std::mutex> guard(g_lock);
        // The predicate covers an end reported before the wait begins.
        g_ended.wait(guard, [] { return g_done; });
    }
    s->StopStream();
    Sluice_DestroyInstance(s);
    Sluice_Fini();
    std::printf("client: started %ld, %d frames\n", static_cast<long>(started), g_frames);
    return started == 0 && g_frames == 5 ? 0 : 3;
}
