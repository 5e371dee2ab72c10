// ticker.cpp - a protocol plugin written with the plugin kit: "ticker:anything" sends a line of
// text as each frame, `fps` times a second, until stopped or `count` frames are out.
#include <chrono>
#include <string>

#include <sluice/PluginKit.h>

namespace {

class TickerStream final : public sluice::kit::Stream {
public:
    // Options: fps=N (1 to 1000, default 10), count=N (0 = endless), text=WORD (default tick).
    intptr_t Start(const char* /*url*/, const char* options) override {
        int64_t fps = 10;
        int64_t count = 0;
        std::string word = "tick";
        sluice::kit::Options o(options);
        o.TakeInt("fps", 1, 1000, &fps);
        o.TakeInt("count", 0, 1000000000, &count);
        o.TakeString("text", &word);
        const intptr_t result = o.Finish();  // the first bad value, or a key that no read took
        if (result != SLUICE_OK) {
            return result;
        }

        // The worker thread: the kit sends STARTED before and STOPPED after this body.
        return StartWorker([fps, count, word](sluice::kit::Worker& worker) {
            const auto start = std::chrono::steady_clock::now();
            for (int64_t n = 0; count == 0 || n < count; ++n) {
                if (!worker.WaitUntil(start + std::chrono::milliseconds(n * 1000 / fps))) {
                    return;  // StopStream was called
                }
                const std::string line = word + " " + std::to_string(n) + "\n";
                SluiceFrame frame{};
                frame.kind = SLUICE_MEDIA_DATA;
                frame.codec = SLUICE_FOURCC('T', 'E', 'X', 'T');
                frame.flags = SLUICE_FRAME_KEY;
                if (count != 0 && n == count - 1) {
                    frame.flags |= SLUICE_FRAME_END_OF_STREAM;
                }
                frame.pts = n * 1000000 / fps;
                frame.sequence = static_cast<uint64_t>(n);
                frame.data = reinterpret_cast<const uint8_t*>(line.data());
                frame.length = line.size();
                worker.Deliver(frame);
            }
            worker.Notify(SLUICE_MSG_END_OF_STREAM, 0);
        });
    }

    // Nothing to configure: every frame is a key frame already.
    intptr_t ForceIFrame() override { return SLUICE_OK; }
};

}  // namespace

SLUICE_KIT_PLUGIN(TickerStream);
