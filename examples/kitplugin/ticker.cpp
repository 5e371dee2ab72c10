// ticker.cpp - a protocol plugin written with the plugin kit: "ticker:anything" sends a line of
// text as each frame, `fps` times a second, until stopped or `count` frames are out.
#include <chrono>
#include <string>

#include <sluice/PluginKit.h>

namespace {

// The options' fields; their initial values are the defaults.
struct Settings {
    int64_t fps = 10;
    int64_t count = 0;
    std::string text = "tick";
};

// Each option once: key, field, what it takes, a line of help. The table reads the options
// and describes them (sluice-probe ticker shows them).
const sluice::kit::OptionTable<Settings> kOptions = {
    sluice::kit::IntOption("fps", &Settings::fps, 1, 1000, "lines a second"),
    sluice::kit::IntOption("count", &Settings::count, 0, 1000000000,
                           "end after N lines; 0: endless"),
    sluice::kit::TextOption("text", &Settings::text, "the word before each line's number"),
};

// Name, version, a line on what it serves, its URL schemes and its options. The schemes are
// {}: none of its own, so it serves whatever name the config lists it under.
const sluice::kit::Description kDescription("ticker", "1.0.0",
                                            "a line of text as each frame, at a set rate", {},
                                            kOptions);

class TickerStream final : public sluice::kit::Stream {
public:
    intptr_t Start(const char* /*url*/, const char* options) override {
        Settings s;
        // The first bad value, or a key no row takes: the client hears which and why.
        const intptr_t result = kOptions.Read(options, &s);
        if (result != SLUICE_OK) {
            return result;
        }

        // The worker thread: the kit sends STARTED before and STOPPED after this body.
        return StartWorker([s](sluice::kit::Worker& worker) {
            const auto start = std::chrono::steady_clock::now();
            for (int64_t n = 0; s.count == 0 || n < s.count; ++n) {
                if (!worker.WaitUntil(start + std::chrono::milliseconds(n * 1000 / s.fps))) {
                    return;  // StopStream was called
                }
                const std::string line = s.text + " " + std::to_string(n) + "\n";
                SluiceFrame frame{};
                frame.kind = SLUICE_MEDIA_DATA;
                frame.codec = SLUICE_FOURCC('T', 'E', 'X', 'T');
                frame.flags = SLUICE_FRAME_KEY;
                if (s.count != 0 && n == s.count - 1) {
                    frame.flags |= SLUICE_FRAME_END_OF_STREAM;
                }
                frame.pts = n * 1000000 / s.fps;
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
SLUICE_KIT_DESCRIBE(kDescription);
