// SourceReader.cpp - open, demux, convert, pace, reconnect.
#include "SourceReader.h"

#include <algorithm>
#include <chrono>

#include "AvErrors.h"
#include "CodecTags.h"
#include "Reconnect.h"
#include "sluice/SluiceUrl.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace sluice::av {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};

const char* TransportName(Transport transport) {
    switch (transport) {
        case Transport::Udp:
            return "udp";
        case Transport::Tcp:
            return "tcp";
        case Transport::Http:
            return "http";
        case Transport::Auto:
            break;
    }
    return nullptr;
}

// Why a stream failed, in words, for whoever reads FFmpeg's log (the message callback carries
// only a code).
void LogFailure(const std::string& text) {
    av_log(nullptr, AV_LOG_ERROR, "sluice av: %s\n", text.c_str());
}

}  // namespace

SourceReader::SourceReader(std::string url, const StreamOptions& options, ProtocolPolicy policy)
    : m_url(std::move(url)),
      m_shownUrl(RedactedUrl(m_url)),
      m_options(options),
      m_policy(std::move(policy)) {}

SourceReader::~SourceReader() {
    avformat_close_input(&m_context);
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
}

bool SourceReader::RequestKeyFrame() {
    if (m_policy.live) {
        return false;
    }
    m_keyFrameWanted.store(true, std::memory_order_release);
    return true;
}

int SourceReader::Interrupt(void* opaque) {
    auto* self = static_cast<SourceReader*>(opaque);
    return !self->m_output->Running() || self->DeadlinePassed() ? 1 : 0;
}

void SourceReader::ArmDeadline(int timeoutMs) {
    m_deadlineUs.store(av_gettime_relative() + int64_t{timeoutMs} * 1000,
                       std::memory_order_relaxed);
}

bool SourceReader::DeadlinePassed() const {
    const int64_t deadline = m_deadlineUs.load(std::memory_order_relaxed);
    return deadline != 0 && av_gettime_relative() > deadline;
}

void SourceReader::Notify(int32_t code, intptr_t detail) {
    // What follows from a stop is the client's own doing, and no news to it.
    if (!Stopping()) {
        m_output->Notify(code, detail);
    }
}

void SourceReader::Run(ReaderOutput& output) {
    m_output = &output;
    m_packet = av_packet_alloc();
    m_pending = av_packet_alloc();
    Failure failure{SLUICE_E_NO_MEMORY, "out of memory"};
    bool failed = m_packet == nullptr || m_pending == nullptr || !Open(&failure);
    while (!failed) {
        const End end = Pump(&failure);
        if (end == End::Stopped) {
            break;
        }
        if (end == End::Ended) {
            SendEnd();
            break;
        }
        failed = end == End::Failed || !m_policy.live || !Reconnect(&failure);
    }
    if (failed && !Stopping()) {
        LogFailure(failure.text);
        Notify(SLUICE_MSG_ERROR, failure.code);
    }
    Close();
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
}

void SourceReader::SendEnd() {
    Sent sent = Sent::Skipped;
    if (m_pending->data != nullptr) {
        sent = Deliver(m_pending, SLUICE_FRAME_END_OF_STREAM);
        av_packet_unref(m_pending);
    }
    if (sent == Sent::Stopped) {
        return;
    }
    if (sent == Sent::Skipped) {
        SluiceFrame last{};
        last.size = sizeof last;
        last.kind = m_videoIndex >= 0 ? SLUICE_MEDIA_VIDEO : SLUICE_MEDIA_AUDIO;
        last.codec = m_lastVideoCodec;
        last.flags = SLUICE_FRAME_END_OF_STREAM;
        last.pts = m_endUs;
        last.sequence = m_sequence++;
        if (!Stopping()) {
            m_output->Deliver(last);
        }
    }
    Notify(SLUICE_MSG_END_OF_STREAM, 0);
}

bool SourceReader::Open(Failure* failure) {
    // A server whose certificate goes unchecked could be anyone on the way: connect to one
    // only when the client said so.
    if (m_policy.tls && m_options.tlsVerify && !m_policy.tlsCheckable) {
        *failure = {SLUICE_E_NOT_SUPPORTED,
                    "opening " + m_shownUrl +
                        ": FFmpeg cannot check the server's certificate on this scheme; "
                        "tls_verify=0 connects without the check"};
        return false;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        *failure = {SLUICE_E_NO_MEMORY, "out of memory"};
        return false;
    }
    context->interrupt_callback.callback = &SourceReader::Interrupt;
    context->interrupt_callback.opaque = this;

    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "protocol_whitelist", m_policy.whitelist.c_str(), 0);
    if (m_policy.tls && m_options.tlsVerify) {
        // FFmpeg's TLS layer checks nothing unless asked; then it checks the chain against the
        // system's authorities (or ca_file) and the certificate's name against the URL's host.
        av_dict_set(&settings, "tls_verify", "1", 0);
        if (!m_options.caFile.empty()) {
            av_dict_set(&settings, "ca_file", m_options.caFile.c_str(), 0);
        }
    }
    if (m_policy.rtsp) {
        if (const char* name = TransportName(m_options.transport)) {
            av_dict_set(&settings, "rtsp_transport", name, 0);
        }
        // RTSP's own socket timeout (microseconds); the deadline below backs it up.
        av_dict_set_int(&settings, "timeout", int64_t{m_options.readTimeoutMs} * 1000, 0);
    }
    // A live source should start soon: probe about a second of it, not FFmpeg's five.
    if (m_policy.live) {
        av_dict_set_int(&settings, "analyzeduration", 1000000, 0);
    }

    ArmDeadline(m_options.connectTimeoutMs);
    int result = avformat_open_input(&context, m_url.c_str(), nullptr, &settings);
    av_dict_free(&settings);
    if (result >= 0) {
        result = avformat_find_stream_info(context, nullptr);
    }
    const bool timedOut = DeadlinePassed();
    m_deadlineUs.store(0, std::memory_order_relaxed);
    if (result < 0) {
        avformat_close_input(&context);  // already null after a failed open
        if (timedOut) {
            *failure = {SLUICE_E_TIMEOUT, "opening " + m_shownUrl + " timed out after " +
                                              std::to_string(m_options.connectTimeoutMs) + " ms"};
        } else {
            *failure = {SluiceErrorFor(result),
                        "opening " + m_shownUrl + " failed: " + AvErrorText(result)};
        }
        return false;
    }

    m_tracks.clear();
    m_tracks.resize(context->nb_streams);
    m_videoIndex = -1;
    bool any = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        Track& track = m_tracks[i];
        // Frames carry no stream number, so one video stream (the first) is delivered.
        const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO && m_videoIndex < 0;
        const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO && m_options.audio;
        track.codec = video || audio ? FourCCForCodec(par->codec_id) : 0;
        if (track.codec == 0) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        any = true;
        track.kind = video ? SLUICE_MEDIA_VIDEO : SLUICE_MEDIA_AUDIO;
        if (video) {
            m_videoIndex = static_cast<int>(i);
            m_lastVideoCodec = track.codec;
        }
        const auto extraSize = static_cast<size_t>(par->extradata_size);
        if (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) {
            track.annexB.emplace(par->codec_id == AV_CODEC_ID_H264 ? NalCodec::H264
                                                                   : NalCodec::H265);
            if (!track.annexB->SetExtradata(par->extradata, extraSize)) {
                track.annexB->SetExtradata(nullptr, 0);  // then only in-band sets count
            }
        } else if (par->codec_id == AV_CODEC_ID_AAC) {
            track.adts.emplace();
            track.adts->SetConfig(par->extradata, extraSize);
        }
    }
    if (!any) {
        avformat_close_input(&context);
        *failure = {SLUICE_E_NOT_SUPPORTED,
                    m_shownUrl + " has no stream of a codec the plugin delivers"};
        return false;
    }
    m_context = context;
    m_pacer.Reset();
    return true;
}

void SourceReader::Close() {
    // RTSP's TEARDOWN goes out without waiting for its answer, so this is quick after a stop.
    avformat_close_input(&m_context);
    m_tracks.clear();
}

bool SourceReader::EndedCleanly() {
    if (!m_policy.rtsp) {
        return true;
    }
    // FFmpeg gives the same end of file for an RTSP server's BYE (the media is over) and for a
    // lost connection. A server that sent BYE still answers on the session, so a PAUSE tells
    // the two apart.
    ArmDeadline(m_options.connectTimeoutMs);
    const int result = av_read_pause(m_context);
    m_deadlineUs.store(0, std::memory_order_relaxed);
    return result >= 0;
}

SourceReader::End SourceReader::Pump(Failure* failure) {
    while (!Stopping()) {
        if (m_keyFrameWanted.exchange(false, std::memory_order_acq_rel) && !SeekToKeyFrame()) {
            *failure = {SLUICE_E_IO, "seeking " + m_shownUrl + " to a key frame failed"};
            return End::Failed;
        }
        ArmDeadline(m_options.readTimeoutMs);
        const int result = av_read_frame(m_context, m_packet);
        const bool timedOut = DeadlinePassed();
        m_deadlineUs.store(0, std::memory_order_relaxed);
        if (result >= 0) {
            Sent sent = Sent::Skipped;
            if (!m_policy.live && !m_options.loop) {
                // Held back one packet, so that the last one can carry the end flag.
                if (m_pending->data != nullptr) {
                    sent = Deliver(m_pending, 0);
                }
                av_packet_unref(m_pending);
                av_packet_move_ref(m_pending, m_packet);
            } else {
                sent = Deliver(m_packet, 0);
                av_packet_unref(m_packet);
            }
            if (sent == Sent::Stopped) {
                return End::Stopped;
            }
            continue;
        }
        if (Stopping()) {
            return End::Stopped;
        }
        if (result == AVERROR(EAGAIN)) {
            WaitFor(std::chrono::milliseconds(10));
            continue;
        }
        // AVERROR_EXIT without a stop is the deadline's doing, seen now or on an earlier read
        // (FFmpeg's buffered reader keeps the error until its buffer is used up).
        if (timedOut || result == AVERROR(ETIMEDOUT) || result == AVERROR_EXIT) {
            *failure = {SLUICE_E_TIMEOUT, "no data from " + m_shownUrl + " for " +
                                              std::to_string(m_options.readTimeoutMs) + " ms"};
            return End::Dropped;
        }
        if (result != AVERROR_EOF) {
            *failure = {SluiceErrorFor(result),
                        "reading " + m_shownUrl + " failed: " + AvErrorText(result)};
            return m_policy.live ? End::Dropped : End::Failed;
        }
        if (!m_policy.live && m_options.loop) {
            if (RewindForLoop()) {
                continue;
            }
            *failure = {SLUICE_E_IO, "rewinding " + m_shownUrl + " failed"};
            return End::Failed;
        }
        if (!m_policy.live || EndedCleanly()) {
            return End::Ended;
        }
        *failure = {SLUICE_E_IO, m_shownUrl + " closed the connection"};
        return End::Dropped;
    }
    return End::Stopped;
}

bool SourceReader::Reconnect(Failure* failure) {
    LogFailure(failure->text + ", reconnecting");
    Close();
    Backoff backoff(m_options.retries, std::chrono::milliseconds(m_options.retryDelayMs),
                    std::chrono::milliseconds(m_options.retryDelayMaxMs));
    std::chrono::milliseconds delay{};
    int attempt = 0;
    while (backoff.Next(&delay)) {
        ++attempt;
        Notify(SLUICE_MSG_RECONNECTING, attempt);
        if (!WaitFor(delay)) {
            return false;
        }
        if (Open(failure)) {
            Notify(SLUICE_MSG_RECONNECTED, 0);
            m_discontinuity = true;
            m_firstRawUs.reset();  // the new session has its own timeline
            m_endUs = 0;
            return true;
        }
        if (Stopping()) {
            return false;
        }
    }
    failure->text = "gave up after " + std::to_string(attempt) + " retries: " + failure->text;
    return false;
}

bool SourceReader::SeekToKeyFrame() {
    // On to the next key frame of the video, or else back to the one before. A file with no
    // video has nothing but key frames.
    if (m_videoIndex < 0) {
        return true;
    }
    AVStream* video = m_context->streams[m_videoIndex];
    const int64_t here =
        m_firstRawUs ? av_rescale_q(m_endUs - m_offsetUs, kMicroseconds, video->time_base) : 0;
    if (av_seek_frame(m_context, m_videoIndex, here, 0) < 0 &&
        av_seek_frame(m_context, m_videoIndex, here, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    av_packet_unref(m_pending);  // read before the seek: no longer next
    m_awaitKeyFrame = true;
    m_discontinuity = true;
    m_pacer.Reset();
    return true;
}

bool SourceReader::RewindForLoop() {
    const int64_t start = m_context->start_time != AV_NOPTS_VALUE ? m_context->start_time : 0;
    if (av_seek_frame(m_context, -1, start, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // Times keep rising across the loop: the next pass starts where this one ended.
    if (m_firstRawUs) {
        m_offsetUs = m_endUs - *m_firstRawUs;
    }
    m_awaitKeyFrame = true;
    return true;
}

SourceReader::Sent SourceReader::Deliver(AVPacket* packet, uint32_t extraFlags) {
    if (packet->stream_index < 0 || static_cast<size_t>(packet->stream_index) >= m_tracks.size()) {
        return Sent::Skipped;
    }
    Track& track = m_tracks[packet->stream_index];
    if (track.kind == 0) {
        return Sent::Skipped;
    }
    const bool video = track.kind == SLUICE_MEDIA_VIDEO;
    const bool key = !video || (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (m_awaitKeyFrame) {
        if (m_videoIndex >= 0 && (!video || !key)) {
            return Sent::Skipped;
        }
        m_awaitKeyFrame = false;
    }

    AVStream* stream = m_context->streams[packet->stream_index];
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const int64_t rawUs = stamp != AV_NOPTS_VALUE
                              ? av_rescale_q(stamp, stream->time_base, kMicroseconds)
                              : track.nextUs - m_offsetUs;
    const int64_t durationUs =
        packet->duration > 0 ? av_rescale_q(packet->duration, stream->time_base, kMicroseconds) : 0;
    if (!m_firstRawUs) {
        m_firstRawUs = rawUs;
    }
    const int64_t timeUs = rawUs + m_offsetUs;
    track.nextUs = timeUs + durationUs;
    m_endUs = std::max(m_endUs, timeUs + durationUs);

    const uint8_t* data = packet->data;
    size_t size = static_cast<size_t>(packet->size);
    size_t extraSize = 0;
    const uint8_t* extra = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &extraSize);
    // A packet that does not convert is damaged: it is dropped and the stream goes on.
    if (track.annexB) {
        if (extra != nullptr) {
            track.annexB->SetExtradata(extra, extraSize);
        }
        if (!track.annexB->Convert(data, size, key, &m_buffer)) {
            return Sent::Skipped;
        }
        data = m_buffer.data();
        size = m_buffer.size();
    } else if (track.adts) {
        if (extra != nullptr) {
            track.adts->SetConfig(extra, extraSize);
        }
        if (!track.adts->Convert(data, size, &m_buffer)) {
            return Sent::Skipped;
        }
        data = m_buffer.data();
        size = m_buffer.size();
    }

    if (!m_policy.live && m_options.paced) {
        if (!m_output->WaitUntil(m_pacer.Due(timeUs, Pacer::Clock::now()))) {
            return Sent::Stopped;
        }
    }
    if (Stopping()) {
        return Sent::Stopped;
    }

    SluiceFrame frame{};
    frame.size = sizeof frame;
    frame.kind = track.kind;
    frame.codec = track.codec;
    frame.flags = (key ? SLUICE_FRAME_KEY : 0u) |
                  (m_discontinuity ? SLUICE_FRAME_DISCONTINUITY : 0u) | extraFlags;
    frame.pts = timeUs;
    frame.sequence = m_sequence++;
    frame.data = data;
    frame.length = size;
    if (video) {
        frame.width = static_cast<uint32_t>(std::max(stream->codecpar->width, 0));
        frame.height = static_cast<uint32_t>(std::max(stream->codecpar->height, 0));
    }
    m_discontinuity = false;
    m_output->Deliver(frame);
    return Sent::Delivered;
}

}  // namespace sluice::av
