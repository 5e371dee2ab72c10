// AvStream.cpp - the reader thread: open, demux, convert, pace, reconnect.
#include "AvStream.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "CodecTags.h"
#include "Reconnect.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace sluice::av {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// A source whose known duration has this little left when it ends has played to its end.
constexpr int64_t kEndSlackUs = 500'000;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Null for Default makes Open leave rtsp_transport unset, so that FFmpeg picks the transport
// itself.
const char* TransportName(Transport transport) {
    switch (transport) {
        case Transport::Udp: return "udp";
        case Transport::Tcp: return "tcp";
        case Transport::Http: return "http";
        case Transport::Default: break;
    }
    return nullptr;
}

}  // namespace

// The policy is worked out from m_url, not from the moved-from parameter, so m_url has to be
// declared ahead of m_policy in the class. A URL without a policy is not refused here but in
// Start, which can say why.
AvStream::AvStream(std::string url, StreamOptions options, FrameSink& sink)
    : m_url(std::move(url)),
      m_options(options),
      m_policy(PolicyForUrl(m_url, options.transport)),
      m_sink(sink) {}

AvStream::~AvStream() { Stop(); }

// Only a joined thread makes room for a new one: a run that ended on its own still counts as
// started until Stop has collected it.
bool AvStream::Start(std::string& error) {
    if (!m_policy) {
        error = "scheme not served: " + m_url.substr(0, m_url.find(':'));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable()) {
        error = "stream already started";
        return false;
    }
    // Before the thread exists, or the new run could see the stop raised for the last one and end
    // at once.
    m_stop.Reset();
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Joins the reader thread, so it must be called from another one: the sink's callbacks run on the
// reader thread, which cannot join itself. A second call, or one without a start, finds nothing to
// join.
void AvStream::Stop() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    m_stop.Raise();
    if (m_thread.joinable()) m_thread.join();
}

// Only leaves a flag, since the demuxer belongs to the reader thread. Pump takes it up before its
// next read, so a read or a pacing wait under way finishes first.
bool AvStream::RequestKeyFrame() {
    if (IsLive()) return false;
    m_keyFrameWanted.store(true, std::memory_order_release);
    return true;
}

// FFmpeg calls this while it blocks, and a 1 makes it give up. Open and Pump also call it
// themselves to tell a timeout from other failures. A deadline of 0 means none is set.
int AvStream::Interrupt(void* opaque) {
    auto* self = static_cast<AvStream*>(opaque);
    if (self->m_stop.Raised()) return 1;
    const int64_t deadline = self->m_deadlineUs.load(std::memory_order_relaxed);
    return deadline != 0 && av_gettime_relative() > deadline ? 1 : 0;
}

// Milliseconds to microseconds, so 10000 becomes 10,000,000. The product is taken in 64 bits
// because an int would overflow above 2,147,483 ms.
void AvStream::ArmDeadline(int timeoutMs) {
    m_deadlineUs.store(av_gettime_relative() + int64_t{timeoutMs} * 1000,
                       std::memory_order_relaxed);
}

void AvStream::Report(StreamEvent event, const std::string& text) {
    // A stop is the client's own doing: nothing that follows from it is news to the client.
    if (!m_stop.Raised()) m_sink.OnEvent(event, text.c_str());
}

// The thread's whole life: one Open, then Pump until it says why it stopped. Only a live source
// whose session dropped is reopened; a failure, or a drop on any other source, ends the run with
// one Error. Close and the packet's release are reached on every path.
void AvStream::Run() {
    // The same object can be started again, so what the last run left in the timeline and the
    // counters is cleared first.
    m_sequence = 0;
    m_discontinuity = false;
    m_awaitKeyFrame = false;
    m_offsetUs = 0;
    m_firstRawUs.reset();
    m_endUs = 0;
    m_packet = av_packet_alloc();
    std::string error;
    if (m_packet == nullptr) {
        Report(StreamEvent::Error, "out of memory");
    } else if (!Open(error)) {
        Report(StreamEvent::Error, error);
    } else {
        Report(StreamEvent::Connected, m_url);
        for (;;) {
            const End end = Pump(error);
            if (end == End::Stopped) break;
            if (end == End::Ended) {
                Report(StreamEvent::EndOfStream, "end of stream");
                break;
            }
            if (end == End::Failed || !m_policy->live) {
                Report(StreamEvent::Error, error);
                break;
            }
            if (!Reconnect(error)) {
                Report(StreamEvent::Error, error);
                break;
            }
        }
    }
    Close();
    av_packet_free(&m_packet);
}

// Fills m_tracks and sets m_context for Pump, or returns false with the reason in `error`. Used
// for the first session and for each retry, so it sets up again everything that belongs to one
// session.
bool AvStream::Open(std::string& error) {
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        error = "out of memory";
        return false;
    }
    context->interrupt_callback.callback = &AvStream::Interrupt;
    context->interrupt_callback.opaque = this;

    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "protocol_whitelist", m_policy->whitelist.c_str(), 0);
    if (m_policy->rtsp) {
        if (const char* name = TransportName(m_options.transport)) {
            av_dict_set(&settings, "rtsp_transport", name, 0);
        }
        // FFmpeg's own socket timeout, microseconds; the deadline below backs it up.
        av_dict_set_int(&settings, "timeout", int64_t{m_options.readTimeoutMs} * 1000, 0);
    }
    // Live sources should start playing soon: probe about a second, not FFmpeg's five.
    if (m_policy->live) av_dict_set_int(&settings, "analyzeduration", 1000000, 0);

    // One deadline covers both opening and probing, so connectTimeoutMs bounds their sum.
    ArmDeadline(m_options.connectTimeoutMs);
    int result = avformat_open_input(&context, m_url.c_str(), nullptr, &settings);
    av_dict_free(&settings);
    if (result >= 0) result = avformat_find_stream_info(context, nullptr);
    // Has to be asked before the deadline is cleared, since a deadline of 0 never counts as
    // passed. A stop also interrupts FFmpeg but is not a timeout.
    const bool timedOut = Interrupt(this) != 0 && !m_stop.Raised();
    m_deadlineUs.store(0, std::memory_order_relaxed);
    if (result < 0) {
        avformat_close_input(&context);  // null after a failed open; frees it otherwise
        if (timedOut) {
            error = "open " + m_url + " timed out after " +
                    std::to_string(m_options.connectTimeoutMs) + " ms";
        } else {
            error = "open " + m_url + " failed: " + ErrorText(result);
        }
        return false;
    }

    // One entry per stream, ignored ones included, so that a packet's stream_index finds its track
    // directly.
    m_tracks.assign(context->nb_streams, Track{MediaKind::Video, 0, std::nullopt, 0});
    m_videoIndex = -1;
    bool anything = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        Track& track = m_tracks[i];
        const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO && m_options.audio;
        track.fourcc = video || audio ? FourCCForCodec(par->codec_id) : 0;
        // Only the first video stream is delivered: frames carry no stream number.
        if (video && m_videoIndex >= 0) track.fourcc = 0;
        // A fourcc of 0 marks a track that is not delivered. The demuxer is told to discard its
        // packets, and Deliver skips those that come all the same.
        if (track.fourcc == 0) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        anything = true;
        track.kind = video ? MediaKind::Video : MediaKind::Audio;
        // Set only for a video that has a fourcc: if stream 0 is a video of an unknown codec and
        // stream 1 is H.264, the index becomes 1.
        if (video) m_videoIndex = static_cast<int>(i);
        if (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) {
            track.annexB.emplace(par->codec_id == AV_CODEC_ID_H264 ? NalCodec::H264
                                                                    : NalCodec::H265);
            if (!track.annexB->SetExtradata(par->extradata,
                                            static_cast<size_t>(par->extradata_size))) {
                // The failed call may have kept sets it read before the record broke off. This one
                // clears them and leaves the writer expecting Annex-B packets.
                track.annexB->SetExtradata(nullptr, 0);  // fall back to in-band sets
            }
        }
    }
    if (!anything) {
        avformat_close_input(&context);
        error = "open " + m_url + ": no stream of a codec the plugin delivers";
        return false;
    }
    // Set only on success. After a failed retry it is still the null that Close left, which a
    // further Close accepts.
    m_context = context;
    m_pacer.Reset();
    return true;
}

void AvStream::Close() {
    // RTSP's TEARDOWN goes out here without waiting for the answer, so this is quick even after
    // a stop; the interrupt callback still cuts any wait short.
    avformat_close_input(&m_context);
    m_tracks.clear();
}

// Time played in this pass, without the loop offset and the source's own first stamp. For a
// duration of 60,000,000 us, 59,500,000 played is enough. Unknown durations are zero or negative
// and never count as reached.
bool AvStream::ReachedKnownEnd() const {
    if (m_context->duration <= 0 || !m_firstRawUs) return false;
    const int64_t playedUs = m_endUs - m_offsetUs - *m_firstRawUs;
    return playedUs >= m_context->duration - kEndSlackUs;
}

// Reads and delivers until something ends the session. Stopped wins over any other result, Ended
// is a proper finish, Failed is final, and Dropped lets Run reconnect a live source.
AvStream::End AvStream::Pump(std::string& error) {
    while (!m_stop.Raised()) {
        // The exchange takes the request and clears it in one step, so several requests made
        // during one read cause a single seek, and one made during the seek is kept for the next
        // turn.
        if (m_keyFrameWanted.exchange(false, std::memory_order_acq_rel) && !SeekToKeyFrame()) {
            error = "seek to a key frame failed";
            return End::Failed;
        }
        ArmDeadline(m_options.readTimeoutMs);
        const int result = av_read_frame(m_context, m_packet);
        const bool timedOut = Interrupt(this) != 0 && !m_stop.Raised();
        // The deadline is for the read alone. Left standing, it could expire during a pacing wait
        // in Deliver and then interrupt the next seek.
        m_deadlineUs.store(0, std::memory_order_relaxed);
        if (m_stop.Raised()) {
            if (result >= 0) av_packet_unref(m_packet);
            return End::Stopped;
        }
        if (result == AVERROR(EAGAIN)) {
            // Waits on the stop rather than sleeping, so that Stop need not sit out the pause.
            m_stop.WaitFor(std::chrono::milliseconds(10));
            continue;
        }
        if (result < 0) {
            if (timedOut) {
                error = "no data from " + m_url + " for " +
                        std::to_string(m_options.readTimeoutMs) + " ms";
                return End::Dropped;
            }
            if (result == AVERROR_EOF) {
                if (!m_policy->live && m_options.loop) {
                    if (RewindForLoop()) continue;
                    error = "rewinding " + m_url + " failed";
                    return End::Failed;
                }
                // An endless source that ends has dropped; one of known length has finished.
                if (!m_policy->live || ReachedKnownEnd()) return End::Ended;
                error = m_url + " ended early";
                return End::Dropped;
            }
            error = "reading " + m_url + " failed: " + ErrorText(result);
            return End::Dropped;
        }
        const bool delivered = Deliver(m_packet);
        av_packet_unref(m_packet);
        // Deliver gives false only when a stop cut its pacing wait short; packets it skips or
        // drops count as delivered.
        if (!delivered && m_stop.Raised()) return End::Stopped;
    }
    return End::Stopped;
}

// Each drop gets a Backoff of its own, so a successful reconnect gives the next drop the full
// number of retries again. When a stop cuts it short, `error` stays as it was, and Report keeps it
// from the client.
bool AvStream::Reconnect(std::string& error) {
    Report(StreamEvent::Reconnecting, error);
    Close();
    Backoff backoff(m_options.retries, std::chrono::milliseconds(m_options.retryDelayMs),
                    std::chrono::milliseconds(m_options.retryDelayMaxMs));
    std::chrono::milliseconds delay{};
    int attempt = 0;
    // Starts as the reason for the drop, so the final message still has a cause if no retry is
    // allowed at all.
    std::string lastError = error;
    while (backoff.Next(delay)) {
        ++attempt;
        if (!m_stop.WaitFor(delay)) return false;
        if (Open(lastError)) {
            Report(StreamEvent::Reconnected, "reconnected after " + std::to_string(attempt) +
                                                 (attempt == 1 ? " try" : " tries"));
            m_discontinuity = true;
            m_firstRawUs.reset();  // the new session has a timeline of its own
            m_endUs = 0;
            return true;
        }
        if (m_stop.Raised()) return false;
    }
    error = "gave up after " + std::to_string(attempt) +
            (attempt == 1 ? " retry: " : " retries: ") + lastError;
    return false;
}

bool AvStream::SeekToKeyFrame() {
    // Forward to the next key frame of the video, else back to the one before; a file with no
    // video has nothing but key frames.
    if (m_videoIndex < 0) return true;
    AVStream* video = m_context->streams[m_videoIndex];
    // m_endUs is on the delivered timeline; taking off the loop offset gives the source's own
    // time, which is what the seek needs. Before the first packet the position is 0.
    const int64_t here =
        m_firstRawUs ? av_rescale_q(m_endUs - m_offsetUs, kMicroseconds, video->time_base) : 0;
    if (av_seek_frame(m_context, m_videoIndex, here, 0) < 0 &&
        av_seek_frame(m_context, m_videoIndex, here, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // A seek may land ahead of the key frame, or bring audio first, so Deliver skips packets until
    // the video's key frame.
    m_awaitKeyFrame = true;
    m_discontinuity = true;
    m_pacer.Reset();
    return true;
}

bool AvStream::RewindForLoop() {
    const int64_t start = m_context->start_time != AV_NOPTS_VALUE ? m_context->start_time : 0;
    if (av_seek_frame(m_context, -1, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Times go on rising across the loop: the next pass starts where this one ended.
    if (m_firstRawUs) m_offsetUs = m_endUs - *m_firstRawUs;
    for (Track& track : m_tracks) track.nextUs = 0;
    m_awaitKeyFrame = true;
    return true;
}

// Turns one packet into a frame for the sink. The order matters: skipped packets return before
// they touch the timeline, while a damaged one has already moved it and only leaves no frame.
bool AvStream::Deliver(AVPacket* packet) {
    // A demuxer can add streams after the open; those have no track and are skipped.
    if (packet->stream_index < 0 || static_cast<size_t>(packet->stream_index) >= m_tracks.size()) {
        return true;
    }
    Track& track = m_tracks[packet->stream_index];
    if (track.fourcc == 0) return true;
    // Audio packets all count as key frames, since each can start playback.
    const bool key = track.kind == MediaKind::Audio || (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (m_awaitKeyFrame) {
        // With a video, only its key frame ends the wait, and audio ahead of it is skipped too.
        // Without one, the first packet of any delivered track does.
        if (m_videoIndex >= 0 && (track.kind != MediaKind::Video || !key)) return true;
        m_awaitKeyFrame = false;
    }

    AVStream* stream = m_context->streams[packet->stream_index];
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // In a time base of 1/90000 a stamp of 180,000 becomes 2,000,000 us. A packet with no stamp
    // follows on from its track's last one; the offset is taken off here because it is added again
    // below.
    int64_t rawUs = stamp != AV_NOPTS_VALUE ? av_rescale_q(stamp, stream->time_base, kMicroseconds)
                                            : track.nextUs - m_offsetUs;
    const int64_t durationUs =
        packet->duration > 0 ? av_rescale_q(packet->duration, stream->time_base, kMicroseconds)
                             : 0;
    if (!m_firstRawUs) m_firstRawUs = rawUs;
    const int64_t timeUs = rawUs + m_offsetUs;
    track.nextUs = timeUs + durationUs;
    // The maximum, because stamps do not come in rising order: reordered video frames and
    // interleaved audio may end earlier than what was already delivered.
    m_endUs = std::max(m_endUs, timeUs + durationUs);

    const uint8_t* data = packet->data;
    size_t size = static_cast<size_t>(packet->size);
    if (track.annexB) {
        size_t extraSize = 0;
        const uint8_t* extra = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &extraSize);
        // Must come before Convert: new extradata can change both the parameter sets and the way
        // this very packet is framed.
        if (extra != nullptr) track.annexB->SetExtradata(extra, extraSize);
        // A packet whose NAL units do not parse is damaged: it is dropped, the stream goes on.
        if (!track.annexB->Convert(data, size, key, m_buffer)) return true;
        data = m_buffer.data();
        size = m_buffer.size();
    }

    // Only sources that are not live are held back; a live one already arrives at its own pace.
    if (!m_policy->live && m_options.paced) {
        const auto due = m_pacer.Due(timeUs, Pacer::Clock::now());
        if (!m_stop.WaitUntil(due)) return false;
    }

    const AVCodecParameters* par = stream->codecpar;
    MediaFrame frame{};
    frame.kind = track.kind;
    frame.fourcc = track.fourcc;
    frame.key = key;
    frame.discontinuity = m_discontinuity;
    frame.timeUs = timeUs;
    // Counted only for frames that reach the sink, so dropped packets leave no gap. It runs on
    // across loops and reconnects.
    frame.sequence = m_sequence++;
    if (track.kind == MediaKind::Video) {
        frame.width = par->width;
        frame.height = par->height;
    } else {
        frame.sampleRate = par->sample_rate;
        frame.channels = par->ch_layout.nb_channels;
    }
    // Points into the packet or m_buffer. The packet is released after this call and the buffer is
    // written again for a later one, so a sink that keeps the bytes has to copy them.
    frame.data = data;
    frame.size = size;
    // Cleared only once a frame carries it, so the mark survives packets dropped after a seek or
    // reconnect and goes to the first frame delivered.
    m_discontinuity = false;
    m_sink.OnFrame(frame);
    return true;
}

}  // namespace sluice::av
