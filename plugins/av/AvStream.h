// AvStream.h - one stream of the av plugin: a reader thread that opens a URL with FFmpeg's
// libavformat, demuxes it and hands each packet to a FrameSink as a frame.
#ifndef SLUICE_AV_AVSTREAM_H
#define SLUICE_AV_AVSTREAM_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AnnexB.h"
#include "FrameSink.h"
#include "Options.h"
#include "Pacer.h"
#include "ProtocolPolicy.h"
#include "StopSignal.h"

struct AVFormatContext;
struct AVPacket;

namespace sluice::av {

// Threading: Start, Stop and RequestKeyFrame may come from any client thread; the sink is called
// only on the reader thread. Stop (and the destructor) interrupt whatever the thread is blocked
// in, wait for it, and after they return the sink is not called again. The sink must not stop or
// destroy its own stream from inside a call.
class AvStream {
public:
    AvStream(std::string url, StreamOptions options, FrameSink& sink);
    ~AvStream();
    AvStream(const AvStream&) = delete;
    AvStream& operator=(const AvStream&) = delete;

    // Starts the reader thread; opening happens there, and its outcome arrives through the
    // sink. Returns false, with the reason in `error`, when the URL's scheme is not served or
    // the stream already runs.
    bool Start(std::string& error);

    // Stops the reader thread; a stopped stream may be started again. Safe to repeat.
    void Stop();

    // A file's next frame will be a key frame (reached by seeking). Returns false for a live
    // source, whose key frames the plugin cannot call for.
    bool RequestKeyFrame();

    // Whether the URL names a file (a source that can seek), known from the URL alone.
    bool IsLive() const { return !m_policy || m_policy->live; }

private:
    struct Track {
        MediaKind kind;
        uint32_t fourcc;
        std::optional<AnnexBWriter> annexB;  // set for H.264 and H.265
        int64_t nextUs;                      // when a packet carries no time at all
    };
    enum class End { Stopped, Ended, Dropped, Failed };

    void Run();
    bool Open(std::string& error);
    void Close();
    End Pump(std::string& error);
    bool Reconnect(std::string& error);
    bool Deliver(AVPacket* packet);
    bool SeekToKeyFrame();
    bool RewindForLoop();
    bool ReachedKnownEnd() const;
    void Report(StreamEvent event, const std::string& text);
    void ArmDeadline(int timeoutMs);
    static int Interrupt(void* opaque);

    const std::string m_url;
    const StreamOptions m_options;
    const std::optional<ProtocolPolicy> m_policy;
    FrameSink& m_sink;

    std::mutex m_threadMutex;  // guards m_thread against concurrent Start / Stop
    std::thread m_thread;
    StopSignal m_stop;
    std::atomic<bool> m_keyFrameWanted{false};
    std::atomic<int64_t> m_deadlineUs{0};  // av_gettime_relative() bound of the current call

    // Reader-thread state below; touched by no other thread while the thread runs.
    AVFormatContext* m_context = nullptr;
    std::vector<Track> m_tracks;  // by FFmpeg stream index; fourcc 0 means not delivered
    int m_videoIndex = -1;
    AVPacket* m_packet = nullptr;
    std::vector<uint8_t> m_buffer;
    Pacer m_pacer;
    uint32_t m_sequence = 0;
    bool m_discontinuity = false;
    bool m_awaitKeyFrame = false;  // after a seek: drop frames until a video key frame
    int64_t m_offsetUs = 0;        // added to every time; grows on each loop of a file
    std::optional<int64_t> m_firstRawUs;
    int64_t m_endUs = 0;  // end of the latest delivered frame, offset included
};

}  // namespace sluice::av

#endif  // SLUICE_AV_AVSTREAM_H
