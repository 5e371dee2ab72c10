// clip_plugin.cpp - "clip:PATH" plays an Annex-B H.264 file as frames, as fast as it can, with
// times that may step backward at a chosen frame, as a camera's do when its clock is reset. An
// empty file makes a source that sends no frame. How the run ends is an option too, so that
// sluice-cat can be watched ending with and without frames in every way a real source ends.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sluice/PluginKit.h>

namespace {

using sluice::kit::ChoiceOption;
using sluice::kit::IntOption;

enum class Ending { kEndOfStream, kError, kSilence };

struct Settings {
    int64_t fps = 25;
    int64_t first = 0;   // the first frame's time, microseconds
    int64_t backAt = 0;  // the frame whose time steps backward; 0: none does
    int64_t backTo = 0;  // that frame's time; the frames after it follow on from there
    int64_t from = 0;    // frames of the file before this one are not sent
    int64_t count = 0;   // the most frames sent; 0: all from `from` on
    Ending ending = Ending::kEndOfStream;
};

constexpr int64_t kLargest = INT64_C(1) << 50;

const sluice::kit::OptionTable<Settings> kOptions = {
    IntOption("fps", &Settings::fps, 1, 1000, "frames a second of media time"),
    IntOption("first", &Settings::first, -kLargest, kLargest, "the first frame's time in us"),
    IntOption("back_at", &Settings::backAt, 0, kLargest,
              "from this frame on, times start again from back_to; 0: never"),
    IntOption("back_to", &Settings::backTo, -kLargest, kLargest, "the time of frame back_at"),
    IntOption("from", &Settings::from, 0, kLargest, "the first frame of the file that is sent"),
    IntOption("count", &Settings::count, 0, kLargest, "the most frames sent; 0: every one"),
    ChoiceOption(
        "end", &Settings::ending,
        {{"eos", Ending::kEndOfStream}, {"error", Ending::kError}, {"silence", Ending::kSilence}},
        "after the last frame: end of stream, an I/O error, or nothing until stopped"),
};

const sluice::kit::Description kDescription("clip", "1.0.0",
                                            "an H.264 file as frames, times stepping backward", {},
                                            kOptions);

// The start of each NAL unit behind its start code, and where the data ends.
std::vector<size_t> NalStarts(const std::vector<uint8_t>& data) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    return starts;
}

// The access units of an Annex-B stream: a new one begins at a delimiter, parameter set or SEI
// after a slice, and at a slice that starts a picture (first_mb_in_slice 0) after a slice.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> units;
    const std::vector<size_t> starts = NalStarts(data);
    size_t unitBegin = 0;
    bool sliceSeen = false;
    for (const size_t start : starts) {
        if (start >= data.size()) {
            break;
        }
        const int type = data[start] & 0x1f;
        const bool slice = type == 1 || type == 5;
        const bool firstSlice = slice && start + 1 < data.size() && (data[start + 1] & 0x80) != 0;
        const bool opener = type == 9 || type == 7 || type == 8 || type == 6;
        // The start code in front: three bytes, or four with a leading zero.
        size_t codeBegin = start - 3;
        if (codeBegin > 0 && data[codeBegin - 1] == 0) {
            --codeBegin;
        }
        if (sliceSeen && (opener || firstSlice)) {
            units.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(unitBegin),
                               data.begin() + static_cast<std::ptrdiff_t>(codeBegin));
            unitBegin = codeBegin;
            sliceSeen = false;
        }
        sliceSeen = sliceSeen || slice;
    }
    if (sliceSeen) {
        units.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(unitBegin), data.end());
    }
    return units;
}

bool IsKey(const std::vector<uint8_t>& unit) {
    for (const size_t start : NalStarts(unit)) {
        if (start < unit.size() && (unit[start] & 0x1f) == 5) {
            return true;
        }
    }
    return false;
}

class ClipStream final : public sluice::kit::Stream {
public:
    intptr_t Start(const char* url, const char* options) override {
        Settings s;
        const intptr_t result = kOptions.Read(options, &s);
        if (result != SLUICE_OK) {
            return result;
        }
        const std::string text = url != nullptr ? url : "";
        const size_t colon = text.find(':');
        std::ifstream in(text.substr(colon == std::string::npos ? 0 : colon + 1), std::ios::binary);
        if (!in) {
            return SLUICE_E_INVALID_ARGUMENT;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        return StartWorker(
            [s, units = AccessUnits(bytes)](sluice::kit::Worker& w) { Run(w, s, units); });
    }

private:
    static void Run(sluice::kit::Worker& w, const Settings& s,
                    const std::vector<std::vector<uint8_t>>& units) {
        const int64_t frameUs = 1000000 / s.fps;
        int64_t sent = 0;
        for (int64_t n = s.from; n < static_cast<int64_t>(units.size()) && w.Running(); ++n) {
            if (s.count != 0 && sent == s.count) {
                break;
            }
            const bool back = s.backAt != 0 && n >= s.backAt;
            SluiceFrame frame{};
            frame.kind = SLUICE_MEDIA_VIDEO;
            frame.codec = SLUICE_CODEC_H264;
            frame.flags = IsKey(units[n]) ? SLUICE_FRAME_KEY : 0u;
            frame.pts = back ? s.backTo + (n - s.backAt) * frameUs : s.first + n * frameUs;
            frame.sequence = static_cast<uint64_t>(sent);
            frame.data = units[n].data();
            frame.length = units[n].size();
            w.Deliver(frame);
            ++sent;
        }
        switch (s.ending) {
            case Ending::kEndOfStream:
                w.Notify(SLUICE_MSG_END_OF_STREAM, 0);
                break;
            case Ending::kError:
                w.Notify(SLUICE_MSG_ERROR, SLUICE_E_IO);
                break;
            case Ending::kSilence:
                while (w.WaitFor(std::chrono::seconds(1))) {
                }
                break;
        }
    }
};

}  // namespace

SLUICE_KIT_PLUGIN(ClipStream);
SLUICE_KIT_DESCRIBE(kDescription);
