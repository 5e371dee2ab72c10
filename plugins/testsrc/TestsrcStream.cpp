// TestsrcStream.cpp - testsrc, a synthetic video source for client developers without a camera.
//
// Each started stream has its own thread that sends frames of a checkable payload (see
// TestsrcPayload.h), or with codec=h264 H.264 that players show (H264Pattern.h), the payload's
// header in an SEI. Its options are declared once, in kOptions below, which both reads them and
// describes them (sluice-probe testsrc lists them). The URL is not looked at: any name the
// plugin is listed under serves.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "H264Pattern.h"
#include "sluice/PluginKit.h"
#include "sluice/SluiceVersion.h"
#include "sluice/TestsrcPayload.h"

namespace {

using sluice::kit::ChoiceOption;
using sluice::kit::IntOption;
using sluice::kit::VideoEffect;
using sluice::kit::Worker;
using sluice::testsrc::H264Pattern;

enum class Codec { kTsrc, kH264 };

// The options' fields, with their defaults.
struct Settings {
    int64_t fps = 25;
    bool maxRate = false;
    int64_t gop = 50;
    int64_t count = 0;
    int64_t size = 2048;
    int64_t width = 640;
    int64_t height = 360;
    int64_t errorAfter = 0;
    Codec codec = Codec::kTsrc;
    uint32_t transMethod = SLUICE_TRANS_AUTO;  // SetTransMethod's value when the run started
};

constexpr int64_t kEndless = INT64_C(1) << 62;  // more frames than any run sends

const sluice::kit::OptionTable<Settings> kOptions = {
    IntOption("fps", &Settings::fps, 1, 10000, "frames a second; also sets the frames' times"),
    ChoiceOption("rate", &Settings::maxRate, {{"real", false}, {"max", true}},
                 "real: fps frames a second; max: as fast as possible, times still as for fps"),
    IntOption("gop", &Settings::gop, 1, 1000000, "a key frame every N frames"),
    IntOption("count", &Settings::count, 0, kEndless,
              "end after N frames, the last flagged end of stream; 0: endless"),
    IntOption("size", &Settings::size, TESTSRC_HEADER_LENGTH, 16 << 20,
              "payload bytes a frame (codec=tsrc; H.264 takes what the picture needs)"),
    IntOption("width", &Settings::width, 1, 16384,
              "picture width reported with each frame (codec=h264: even)"),
    IntOption("height", &Settings::height, 1, 16384,
              "picture height reported with each frame (codec=h264: even)"),
    IntOption("error", &Settings::errorAfter, 0, kEndless,
              "after N frames, report SLUICE_E_IO and end the run; 0: never"),
    ChoiceOption("codec", &Settings::codec, {{"tsrc", Codec::kTsrc}, {"h264", Codec::kH264}},
                 "tsrc: the checkable payload (TestsrcPayload.h); h264: H.264 that any player "
                 "shows, the payload's header in an SEI"),
};

const sluice::kit::Description kDescription(
    "testsrc", SLUICE_VERSION_STRING,
    "a synthetic camera: checkable frames or H.264 at a set rate, for clients without a camera", {},
    kOptions);

class TestsrcStream final : public sluice::kit::Stream {
public:
    intptr_t Start(const char* /*url*/, const char* options) override {
        Settings settings;
        const intptr_t parsed = kOptions.Read(options, &settings);
        if (parsed != SLUICE_OK) {
            return parsed;
        }
        if (settings.codec == Codec::kH264) {
            const std::string refusal = H264Pattern::Refusal(settings.width, settings.height);
            if (!refusal.empty()) {
                return Refuse("width=" + std::to_string(settings.width) +
                              ";height=" + std::to_string(settings.height) + ": " + refusal);
            }
            if (settings.size != kOptions.Defaults().size) {
                return Refuse("size=" + std::to_string(settings.size) +
                              ": codec=h264 takes no size; a frame is what its picture needs");
            }
        }
        settings.transMethod = m_transMethod;
        return StartWorker([this, settings](Worker& w) { Run(w, settings); });
    }

    // Every method is accepted, since nothing travels anywhere; the payload reports it back.
    intptr_t SetTransMethod(int32_t method) override {
        m_transMethod = static_cast<uint32_t>(method);
        return SLUICE_OK;
    }

    intptr_t ForceIFrame() override {
        m_forceKey = true;
        return SLUICE_OK;
    }

    intptr_t PTZControl(int32_t command, int32_t speed, int32_t pan, int32_t tilt,
                        int32_t zoom) override {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_ptz = {command, speed, pan, tilt, zoom};
        return SLUICE_OK;
    }

    intptr_t GetVideoEffect(VideoEffect* effect) override {
        std::lock_guard<std::mutex> guard(m_stateLock);
        *effect = m_effect;
        return SLUICE_OK;
    }

    intptr_t SetVideoEffect(const VideoEffect& effect) override {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_effect = effect;
        return SLUICE_OK;
    }

private:
    void Run(Worker& w, const Settings& s) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        // With H.264 the payload is the header alone, and the picture is made around it.
        std::vector<uint8_t> payload(
            static_cast<size_t>(s.codec == Codec::kH264 ? TESTSRC_HEADER_LENGTH : s.size));
        std::optional<H264Pattern> h264;
        std::vector<uint8_t> accessUnit;
        if (s.codec == Codec::kH264) {
            h264.emplace(static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height), s.fps);
        }
        for (int64_t seq = 0; w.Running(); ++seq) {
            if (s.errorAfter != 0 && seq == s.errorAfter) {
                const std::string why = "error=" + std::to_string(s.errorAfter) +
                                        ": the I/O error this option asks for, after that many "
                                        "frames";
                w.Notify(SLUICE_MSG_REASON, reinterpret_cast<intptr_t>(why.c_str()));
                w.Notify(SLUICE_MSG_ERROR, SLUICE_E_IO);
                return;
            }
            // Deadlines from the start, not from the last frame, so lateness does not add up.
            if (!s.maxRate &&
                !w.WaitUntil(start + std::chrono::nanoseconds(seq * 1000000000 / s.fps))) {
                return;
            }
            const bool last = s.count != 0 && seq == s.count - 1;
            SluiceFrame frame = MakeFrame(s, seq, last, &payload);
            if (h264) {
                h264->Frame(frame.sequence, (frame.flags & SLUICE_FRAME_KEY) != 0, payload.data(),
                            &accessUnit);
                frame.codec = SLUICE_CODEC_H264;
                frame.data = accessUnit.data();
                frame.length = accessUnit.size();
            }
            w.Deliver(frame);
            if (last) {
                w.Notify(SLUICE_MSG_END_OF_STREAM, 0);
                return;
            }
        }
    }

    SluiceFrame MakeFrame(const Settings& s, int64_t seq, bool last,
                          std::vector<uint8_t>* payload) {
        uint32_t flags = 0;
        // exchange first: a request is used up by the next frame even when it is a key anyway.
        if (m_forceKey.exchange(false) || seq % s.gop == 0) {
            flags |= SLUICE_FRAME_KEY;
        }
        if (last) {
            flags |= SLUICE_FRAME_END_OF_STREAM;
        }
        TestsrcHeader header{};
        header.sequence = static_cast<uint64_t>(seq);
        header.pts = seq * 1000000 / s.fps;
        header.length = static_cast<uint32_t>(payload->size());
        header.flags = flags;
        header.transMethod = s.transMethod;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            for (size_t i = 0; i < m_ptz.size(); ++i) {
                header.ptz[i] = m_ptz[i];
            }
            header.effect[0] = static_cast<uint8_t>(m_effect.brightness);
            header.effect[1] = static_cast<uint8_t>(m_effect.contrast);
            header.effect[2] = static_cast<uint8_t>(m_effect.saturation);
            header.effect[3] = static_cast<uint8_t>(m_effect.hue);
        }
        TestsrcWrite(&header, payload->data());

        SluiceFrame frame{};
        frame.kind = SLUICE_MEDIA_VIDEO;
        frame.codec = SLUICE_CODEC_TESTSRC;
        frame.flags = flags;
        frame.pts = header.pts;
        frame.sequence = header.sequence;
        frame.data = payload->data();
        frame.length = payload->size();
        frame.width = static_cast<uint32_t>(s.width);
        frame.height = static_cast<uint32_t>(s.height);
        return frame;
    }

    std::atomic<bool> m_forceKey{false};
    std::atomic<uint32_t> m_transMethod{SLUICE_TRANS_AUTO};
    std::mutex m_stateLock;
    std::array<int32_t, 5> m_ptz{};  // guarded by m_stateLock
    VideoEffect m_effect;            // guarded by m_stateLock
};

}  // namespace

SLUICE_KIT_PLUGIN(TestsrcStream);
SLUICE_KIT_DESCRIBE(kDescription);
