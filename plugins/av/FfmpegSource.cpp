// FfmpegSource.cpp - open, probe, demux and convert with libavformat.
#include "FfmpegSource.h"

#include <algorithm>
#include <cstring>

#include "AvErrors.h"
#include "AvLog.h"
#include "FfmpegCodecs.h"
#include "MediaTime.h"
#include "rtp/RtspRelay.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace sluice::av {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// How much of a live source the probe reads to find its streams. RTMP (FLV) announces no
// streams: a player that joins mid-GOP gets the first video only at the next key frame,
// seconds later, and the probe ends as soon as audio and video are both there. Other live
// sources list their streams (SDP, MPEG-TS tables) but would be read for the whole probe, so
// they start after a second. Streams found later are taken all the same.
constexpr int64_t kFlvProbeUs = 5'000'000;
constexpr int64_t kLiveProbeUs = 1'000'000;
// After a loss the relay saw, the frames that may hold it: FFmpeg hands a frame on only when
// the next begins, so the damaged one may be the first to come or the one after.
constexpr int kFramesAfterLoss = 3;
// How long a read may wait after the server's BYE before it is taken as the end.
constexpr int64_t kByeGraceUs = 300'000;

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

// Whether a local file's header already says all that the plugin reads of its streams (the
// codec, the picture size, the codec's configuration), so that FFmpeg's probe can be left out.
// The probe decodes the first frames (seven of H.264, to learn its decoding delay) for what the
// plugin never uses: at 1080p that takes longer than reading a minute of the file, and the
// decoder's buffers, freed into the reading thread's malloc arena, stay there as megabytes of
// resident memory per stream. Formats without a header (MPEG-TS) are probed as before.
bool HeaderSuffices(const AVFormatContext* context) {
    if ((context->ctx_flags & AVFMTCTX_NOHEADER) != 0 || context->nb_streams == 0) {
        return false;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        if (par->codec_id == AV_CODEC_ID_NONE ||
            (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0))) {
            return false;
        }
    }
    return true;
}

// A failure that a later try may pass: the network, a timeout, a busy server.
bool Retryable(intptr_t code) {
    return code == SLUICE_E_IO || code == SLUICE_E_TIMEOUT || code == SLUICE_E_BUSY;
}

}  // namespace

FfmpegSource::FfmpegSource(std::string url, std::string shownUrl, const StreamOptions& options,
                           const ProtocolPolicy& policy, ReaderOutput& output, bool announceSkips,
                           std::unique_ptr<rtp::RtspRelay> relay, std::optional<bool> knownEnd)
    : m_url(std::move(url)),
      m_shownUrl(std::move(shownUrl)),
      m_options(options),
      m_policy(policy),
      m_output(output),
      m_announceSkips(announceSkips),
      m_relay(std::move(relay)),
      m_knownEnd(knownEnd) {}

FfmpegSource::~FfmpegSource() {
    // RTSP's TEARDOWN goes out without waiting for its answer (the relay sends its own for a
    // session FFmpeg's was cut off from), so this is quick after a stop.
    avformat_close_input(&m_context);
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
    av_packet_free(&m_out);
    m_relay.reset();
}

bool FfmpegSource::RequestKeyFrame() {
    return m_seekable && SeekToKeyFrame();
}

int FfmpegSource::Interrupt(void* opaque) {
    auto* self = static_cast<FfmpegSource*>(opaque);
    if (!self->m_output.Running() || self->DeadlinePassed()) {
        self->m_interrupted.store(true, std::memory_order_relaxed);
        return 1;
    }
    if (self->ByeWaitedOut()) {
        self->m_byeEnd.store(true, std::memory_order_relaxed);
        return 1;
    }
    return 0;
}

bool FfmpegSource::ByeWaitedOut() {
    // FFmpeg ends at a BYE only while it reads; one that came while it probed the streams
    // leaves it waiting for media that will not come. A read that waits on after the relay
    // saw the BYE has handed out all there was.
    if (!m_relay || !m_relay->ByeSeen()) {
        return false;
    }
    const int64_t deadline = m_deadlineUs.load(std::memory_order_relaxed);
    if (deadline <= 0) {
        return false;
    }
    const int64_t started = deadline - m_timeoutUs.load(std::memory_order_relaxed);
    return av_gettime_relative() - started > kByeGraceUs;
}

int FfmpegSource::OpenNested(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                             AVDictionary** options) {
    // FFmpeg hands a nested open (an HLS segment, key or variant playlist) only the options
    // its demuxer copies, and the TLS ones are not among them: a segment on another host
    // would go unchecked. The whitelist travels with the context already.
    auto* self = static_cast<FfmpegSource*>(context->opaque);
    AVDictionary* local = nullptr;
    AVDictionary** settings = options != nullptr ? options : &local;
    if (self->m_policy.tls && self->m_options.tlsVerify) {
        av_dict_set(settings, "tls_verify", "1", 0);
        if (!self->m_options.caFile.empty()) {
            av_dict_set(settings, "ca_file", self->m_options.caFile.c_str(), 0);
        }
    }
    const int result = self->m_defaultOpen(context, io, url, flags, settings);
    av_dict_free(&local);
    return result;
}

void FfmpegSource::ArmDeadline(int timeoutMs) {
    // The clock is read at the call's first check, not here: a read that FFmpeg serves from
    // its buffer, or a file's, never checks, and reads no clock at all.
    m_timeoutUs.store(int64_t{timeoutMs} * 1000, std::memory_order_relaxed);
    m_deadlineUs.store(kDeadlineNotStarted, std::memory_order_relaxed);
    m_interrupted.store(false, std::memory_order_relaxed);
    m_byeEnd.store(false, std::memory_order_relaxed);
}

bool FfmpegSource::DeadlinePassed() {
    const int64_t deadline = m_deadlineUs.load(std::memory_order_relaxed);
    if (deadline == 0) {
        return false;
    }
    const int64_t now = av_gettime_relative();
    if (deadline == kDeadlineNotStarted) {
        m_deadlineUs.store(now + m_timeoutUs.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
        return false;
    }
    if (now > deadline) {
        return true;
    }
    // Through the relay the stall is the relay's to see: bytes of RTCP or text keep FFmpeg's
    // reads alive, and only media that moves on counts.
    if (m_relay && m_relay->LastProgress().time_since_epoch().count() != 0) {
        const auto idle = rtp::RtspRelay::Clock::now() - m_relay->LastProgress();
        return idle > std::chrono::milliseconds(m_options.readTimeoutMs);
    }
    return false;
}

MediaSource::Opened FfmpegSource::Open(Failure* failure) {
    m_packet = av_packet_alloc();
    m_pending = av_packet_alloc();
    m_out = av_packet_alloc();
    if (m_packet == nullptr || m_pending == nullptr || m_out == nullptr) {
        *failure = {SLUICE_E_NO_MEMORY, "out of memory", false};
        return Opened::Failed;
    }
    // A server whose certificate goes unchecked could be anyone on the way: connect to one
    // only when the client said so.
    if (m_policy.tls && m_options.tlsVerify && !m_policy.tlsCheckable) {
        *failure = {SLUICE_E_NOT_SUPPORTED,
                    "opening " + m_shownUrl +
                        ": FFmpeg cannot check the server's certificate on this scheme; "
                        "tls_verify=0 connects without the check",
                    false};
        return Opened::Failed;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        *failure = {SLUICE_E_NO_MEMORY, "out of memory", false};
        return Opened::Failed;
    }
    context->interrupt_callback.callback = &FfmpegSource::Interrupt;
    context->interrupt_callback.opaque = this;
    context->opaque = this;
    m_defaultOpen = context->io_open;
    context->io_open = &FfmpegSource::OpenNested;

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
    if (m_policy.network && m_policy.pulled) {
        // A download that drops is resumed by FFmpeg's http layer at its byte offset, with a
        // Range request; a server that answers it from the start fails the read instead, so
        // nothing is delivered twice. A stream of unknown length is not resumed: it is live.
        av_dict_set(&settings, "reconnect", "1", 0);
        av_dict_set_int(&settings, "reconnect_delay_max",
                        std::max(1, m_options.retryDelayMaxMs / 1000), 0);
    }
    if (m_policy.rtsp) {
        if (const char* name = TransportName(m_options.transport)) {
            av_dict_set(&settings, "rtsp_transport", name, 0);
        }
        if (m_relay) {
            // The relay sends RTP from its own loopback ports: nothing else is to be taken.
            av_dict_set(&settings, "rtsp_flags", "filter_src", 0);
        }
        // RTSP's own socket timeout (microseconds); the deadline below backs it up.
        av_dict_set_int(&settings, "timeout", int64_t{m_options.readTimeoutMs} * 1000, 0);
        // How long a missing UDP packet is waited for, as the own client waits, and room for a
        // large key frame's burst, as the own client asks.
        av_dict_set_int(&settings, "max_delay", int64_t{m_options.reorderWaitMs} * 1000, 0);
        av_dict_set_int(&settings, "buffer_size", 8 * 1024 * 1024, 0);
    }
    const int64_t probeUs = m_policy.flv ? kFlvProbeUs : kLiveProbeUs;
    if (m_policy.network) {
        av_dict_set_int(&settings, "analyzeduration", probeUs, 0);
    }

    ArmDeadline(m_options.connectTimeoutMs);
    FfmpegLogScope* log = FfmpegLogScope::Current();
    if (log != nullptr) {
        log->ForgetCertificateRefusal();
    }
    int result = avformat_open_input(&context, m_url.c_str(), nullptr, &settings);
    av_dict_free(&settings);
    bool timedOut = DeadlinePassed();
    int timeoutMs = m_options.connectTimeoutMs;
    const char* doing = "opening ";
    if (result >= 0) {
        // The probe reads media: it may take as long as a live source needs to show its
        // streams, and fails like a read when the source says nothing.
        timeoutMs = m_options.readTimeoutMs + static_cast<int>(probeUs / 1000);
        doing = "probing ";
        ArmDeadline(timeoutMs);
        if (m_policy.network || !HeaderSuffices(context)) {
            result = avformat_find_stream_info(context, nullptr);
        }
        timedOut = DeadlinePassed();
    }
    m_deadlineUs.store(0, std::memory_order_relaxed);
    if (result < 0) {
        avformat_close_input(&context);  // already null after a failed open
        if (Stopping()) {
            *failure = {SLUICE_E_IO, "stopped", false};
        } else if (timedOut) {
            *failure = {
                SLUICE_E_TIMEOUT,
                doing + m_shownUrl + " timed out after " + std::to_string(timeoutMs) + " ms", true};
        } else if (m_policy.tls && log != nullptr && !log->CertificateRefusal().empty()) {
            // What the client can do about it, not FFmpeg's "Input/output error".
            *failure = {SLUICE_E_IO,
                        "opening " + m_shownUrl + " failed: its certificate was refused (" +
                            log->CertificateRefusal() +
                            "); ca_file=PATH checks it against the authorities in that file, "
                            "tls_verify=0 connects without the check",
                        false};
        } else {
            const intptr_t code = SluiceErrorFor(result);
            *failure = {code, "opening " + m_shownUrl + " failed: " + AvErrorText(result),
                        Retryable(code)};
        }
        return Opened::Failed;
    }
    m_context = context;

    // Live or on-demand: a download of known size, and whatever FFmpeg knows the duration of
    // (HLS with an end, RTSP with a range), is on-demand. A playlist's own size says nothing.
    const bool hls = std::strcmp(context->iformat->name, "hls") == 0;
    const bool sized =
        m_policy.pulled && !hls && context->pb != nullptr && avio_size(context->pb) > 0;
    const bool timed =
        m_knownEnd ? *m_knownEnd : context->duration != AV_NOPTS_VALUE && context->duration > 0;
    m_live = m_policy.network && !sized && !timed;
    const bool onDemandPulled = m_policy.pulled && !m_live;
    if (!onDemandPulled && (m_options.loop || !m_options.paced)) {
        *failure = {SLUICE_E_INVALID_ARGUMENT,
                    "loop=1 and rate=max apply only to files and downloads of known length; " +
                        m_shownUrl + " is live",
                    false};
        return Opened::Failed;
    }
    m_seekable = onDemandPulled;
    m_holdBack = onDemandPulled && !m_options.loop;
    m_paced = onDemandPulled && m_options.paced;
    m_openedUs = av_gettime_relative();
    if (m_relay) {
        // What the probe read, FFmpeg hands out from its buffer first: where the relay saw a
        // loss meanwhile, each of those frames may hold it, and is flagged until a read waits
        // on the network again.
        m_relayLossSeen = m_relay->LostPackets();
        m_flagBuffered = m_relayLossSeen > 0;
    }
    if (!TakeStreams(failure)) {
        return Opened::Failed;
    }
    return Opened::Playing;
}

bool FfmpegSource::TakeStreams(Failure* failure) {
    for (unsigned i = static_cast<unsigned>(m_tracks.size()); i < m_context->nb_streams; ++i) {
        SetUpTrack(i);
    }
    // A source without a header (FLV, as RTMP carries it) may show more streams later: it is
    // given the read timeout to show one that the plugin delivers.
    const bool more = (m_context->ctx_flags & AVFMTCTX_NOHEADER) != 0 &&
                      av_gettime_relative() - m_openedUs < int64_t{m_options.readTimeoutMs} * 1000;
    if (m_deliveredTracks == 0 && !more) {
        *failure = {SLUICE_E_NOT_SUPPORTED,
                    m_shownUrl + " has no stream of a codec the plugin delivers", false};
        return false;
    }
    return true;
}

void FfmpegSource::SetUpTrack(unsigned index) {
    m_tracks.resize(index + 1);
    m_shown.resize(index + 1);
    AVStream* stream = m_context->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    Track& track = m_tracks[index];
    SourceTrack& shown = m_shown[index];
    stream->discard = AVDISCARD_ALL;
    int wanted = 0;
    uint32_t kind = 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        shown.number = ++m_videoStreams;
        wanted = m_options.video;
        kind = SLUICE_MEDIA_VIDEO;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        shown.number = ++m_audioStreams;
        wanted = m_options.audio;
        kind = SLUICE_MEDIA_AUDIO;
    } else {
        return;  // subtitles and data: SluiceMedia.h has no codes for them
    }
    if (wanted != kAllStreams && static_cast<uint32_t>(wanted) != shown.number) {
        return;  // not asked for
    }
    const char* kindName = kind == SLUICE_MEDIA_VIDEO ? "video" : "audio";
    const auto extraSize = static_cast<size_t>(par->extradata_size);
    std::string unfit;
    shown.codec = ffmpeg::CodeOf(par->codec_id);
    if (shown.codec == 0) {
        unfit = std::string("the plugin has no code for ") + avcodec_get_name(par->codec_id);
    } else if (par->codec_id == AV_CODEC_ID_AAC) {
        track.adts.emplace();
        // Without a config the packets must be ADTS already (MPEG-TS carries them so).
        if (!track.adts->SetConfig(par->extradata, extraSize) && extraSize > 0) {
            unfit = "its AAC configuration fits no ADTS header";
        }
    }
    if (!unfit.empty()) {
        track = Track{};
        shown.codec = 0;
        if (m_announceSkips) {
            AvLog(KIVLOG_LEVEL_WARNING, "%s: %s stream %u (stream #%u) is not delivered: %s",
                  m_shownUrl.c_str(), kindName, shown.number, index, unfit.c_str());
            m_output.Notify(SLUICE_MSG_STREAM_SKIPPED, static_cast<intptr_t>(index));
        }
        return;
    }
    stream->discard = AVDISCARD_DEFAULT;
    shown.kind = kind;
    ++m_deliveredTracks;
    if (kind == SLUICE_MEDIA_VIDEO && m_videoIndex < 0) {
        m_videoIndex = static_cast<int>(index);
    }
    if (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) {
        track.annexB.emplace(par->codec_id == AV_CODEC_ID_H264 ? NalCodec::H264 : NalCodec::H265);
        if (!track.annexB->SetExtradata(par->extradata, extraSize)) {
            track.annexB->SetExtradata(nullptr, 0);  // then only in-band sets count
        }
    }
}

bool FfmpegSource::EndedCleanly() {
    if (!m_policy.rtsp) {
        // An http stream, RTMP or UDP that ends while live has lost its source: a publisher
        // that went away, a server that was stopped.
        return !m_live;
    }
    if (m_relay) {
        // The relay passes a BYE of the session's own sources only, and knows whether the
        // connection went.
        return !m_relay->ServerGone() || m_relay->ByeSeen();
    }
    // FFmpeg gives the same end of file for an RTSP server's BYE (the media is over) and for a
    // lost connection. A server that sent BYE still answers on the session, so a PAUSE tells
    // the two apart.
    ArmDeadline(m_options.connectTimeoutMs);
    const int result = av_read_pause(m_context);
    m_deadlineUs.store(0, std::memory_order_relaxed);
    return result >= 0;
}

bool FfmpegSource::ReadWasCut() {
    return m_interrupted.load(std::memory_order_relaxed) || (m_relay && m_relay->ServerGone());
}

bool FfmpegSource::LossSince(const AVPacket* packet) {
    if (m_relay) {
        const uint64_t lost = m_relay->LostPackets();
        if (lost != m_relayLossSeen) {
            m_relayLossSeen = lost;
            m_flagFrames = kFramesAfterLoss;
        }
    }
    const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    if (m_flagBuffered) {
        return true;
    }
    if (m_flagFrames > 0) {
        --m_flagFrames;
        return true;
    }
    return corrupt;
}

MediaSource::Read FfmpegSource::Next(SourceFrame* frame, Failure* failure) {
    if (m_ended) {
        return Read::Ended;
    }
    while (!Stopping()) {
        ArmDeadline(m_options.readTimeoutMs);
        int result = av_read_frame(m_context, m_packet);
        // The interrupt callback ran: FFmpeg read the network, not only its buffer.
        const bool readNetwork =
            m_deadlineUs.load(std::memory_order_relaxed) != kDeadlineNotStarted;
        const bool timedOut = DeadlinePassed();
        const bool cut = ReadWasCut();
        const bool byeEnd = m_byeEnd.load(std::memory_order_relaxed);
        m_deadlineUs.store(0, std::memory_order_relaxed);
        if (result >= 0 && (Stopping() || cut)) {
            // The read was cut short (a stop, a deadline, a server that went): FFmpeg flushes
            // what it held, and the frame it hands out may be torn ("Packet corrupt").
            av_packet_unref(m_packet);
            if (Stopping()) {
                return Read::Stopped;
            }
            continue;
        }
        if (result >= 0) {
            Converted converted = Converted::Skipped;
            // The frame handed out lives in m_out until the next call.
            av_packet_unref(m_out);
            if (m_holdBack) {
                // Held back one packet, so that the last one can carry the end flag.
                if (m_pending->data != nullptr) {
                    converted = Convert(m_pending, 0, frame);
                }
                av_packet_move_ref(m_out, m_pending);
                av_packet_move_ref(m_pending, m_packet);
            } else {
                converted = Convert(m_packet, 0, frame);
                av_packet_move_ref(m_out, m_packet);
            }
            if (m_deliveredTracks == 0 && !TakeStreams(failure)) {
                return Read::Failed;
            }
            if (readNetwork) {
                m_flagBuffered = false;  // what the probe read is out
            }
            if (converted == Converted::Frame) {
                return Read::Frame;
            }
            continue;
        }
        if (Stopping()) {
            return Read::Stopped;
        }
        if (byeEnd) {
            result = AVERROR_EOF;  // what FFmpeg would have said, had the BYE come later
        }
        if (result == AVERROR(EAGAIN)) {
            m_output.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
            continue;
        }
        // AVERROR_EXIT without a stop is the deadline's doing, seen now or on an earlier read
        // (FFmpeg's buffered reader keeps the error until its buffer is used up).
        if (timedOut || result == AVERROR(ETIMEDOUT) || result == AVERROR_EXIT) {
            // Which stall: no media at all, or media (the relay saw it move on) of which
            // FFmpeg made no frame.
            const bool mediaCame = m_relay &&
                                   m_relay->LastProgress().time_since_epoch().count() != 0 &&
                                   rtp::RtspRelay::Clock::now() - m_relay->LastProgress() <
                                       std::chrono::milliseconds(m_options.readTimeoutMs);
            *failure = {SLUICE_E_TIMEOUT,
                        (mediaCame ? "media from " + m_shownUrl + " made no frame for "
                                   : "no media from " + m_shownUrl + " for ") +
                            std::to_string(m_options.readTimeoutMs) + " ms",
                        true};
            return Read::Dropped;
        }
        if (result != AVERROR_EOF) {
            *failure = {SluiceErrorFor(result),
                        "reading " + m_shownUrl + " failed: " + AvErrorText(result), true};
            return Read::Dropped;
        }
        if (m_options.loop) {
            if (RewindForLoop()) {
                continue;
            }
            *failure = {SLUICE_E_IO, "rewinding " + m_shownUrl + " failed", false};
            return Read::Failed;
        }
        if (m_pending->data != nullptr) {
            // The file's last frame carries the end.
            const Converted last = Convert(m_pending, SLUICE_FRAME_END_OF_STREAM, frame);
            av_packet_unref(m_out);
            av_packet_move_ref(m_out, m_pending);
            if (last == Converted::Frame) {
                m_ended = true;
                return Read::Frame;
            }
        }
        if (EndedCleanly()) {
            if (m_policy.rtsp && !m_knownEnd) {
                // Without the description (tunnelled, or a URL form only FFmpeg reads) a live
                // source's BYE and an end look the same: the end is taken as it says.
                m_live = false;
            }
            return Read::Ended;
        }
        *failure = {SLUICE_E_IO, m_shownUrl + " closed the connection", true};
        return Read::Dropped;
    }
    return Read::Stopped;
}

bool FfmpegSource::SeekToKeyFrame() {
    // On to the next key frame of the video, or else back to the one before. A file with no
    // video has nothing but key frames.
    if (m_videoIndex < 0) {
        return true;
    }
    AVStream* video = m_context->streams[m_videoIndex];
    const int64_t sinceStartUs = SubtractTimes(m_endUs, m_offsetUs);
    const int64_t here = m_firstRawUs && sinceStartUs != SLUICE_NO_PTS
                             ? av_rescale_q(sinceStartUs, kMicroseconds, video->time_base)
                             : 0;
    if (av_seek_frame(m_context, m_videoIndex, here, 0) < 0 &&
        av_seek_frame(m_context, m_videoIndex, here, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    av_packet_unref(m_pending);  // read before the seek: no longer next
    m_pendingAwaitKey = true;
    m_pendingNewTimeline = true;
    return true;
}

bool FfmpegSource::RewindForLoop() {
    // The probe, where it ran, found the start; else the first frame delivered tells it.
    int64_t start = 0;
    if (m_context->start_time != AV_NOPTS_VALUE) {
        start = m_context->start_time;
    } else if (m_firstRawUs && *m_firstRawUs != SLUICE_NO_PTS) {
        start = *m_firstRawUs;  // microseconds, as AV_TIME_BASE
    }
    if (av_seek_frame(m_context, -1, start, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // Times keep rising across the loop: the next pass starts where this one ended.
    // Where the media ran past the range, the next pass has no times at all (AddTimes with
    // SLUICE_NO_PTS gives SLUICE_NO_PTS), rather than times that repeat the last ones.
    if (m_endUs == INT64_MAX) {
        m_offsetUs = SLUICE_NO_PTS;
    } else if (m_firstRawUs) {
        const int64_t offset = SubtractTimes(m_endUs, *m_firstRawUs);
        m_offsetUs = offset != SLUICE_NO_PTS ? offset : m_offsetUs;
    }
    m_pendingAwaitKey = true;
    return true;
}

FfmpegSource::Converted FfmpegSource::Convert(AVPacket* packet, uint32_t extraFlags,
                                              SourceFrame* frame) {
    if (packet->stream_index < 0) {
        return Converted::Skipped;
    }
    if (static_cast<size_t>(packet->stream_index) >= m_tracks.size()) {
        // A stream that FFmpeg found after the probe (a source without a header).
        if (static_cast<unsigned>(packet->stream_index) >= m_context->nb_streams) {
            return Converted::Skipped;
        }
        for (unsigned i = static_cast<unsigned>(m_tracks.size()); i < m_context->nb_streams; ++i) {
            SetUpTrack(i);
        }
    }
    const int index = packet->stream_index;
    Track& track = m_tracks[index];
    const SourceTrack& shown = m_shown[index];
    if (shown.kind == 0) {
        return Converted::Skipped;
    }
    const bool video = shown.kind == SLUICE_MEDIA_VIDEO;
    const bool key = !video || (packet->flags & AV_PKT_FLAG_KEY) != 0;

    // Every time is checked arithmetic: a source may write anything there (SLUICE_NO_PTS is
    // AV_NOPTS_VALUE and what av_rescale_q gives for a result that does not fit).
    AVStream* stream = m_context->streams[index];
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    int64_t timeUs = track.nextUs;
    if (stamp != AV_NOPTS_VALUE) {
        const int64_t rawUs = av_rescale_q(stamp, stream->time_base, kMicroseconds);
        if (!m_firstRawUs && rawUs != SLUICE_NO_PTS) {
            m_firstRawUs = rawUs;
        }
        timeUs = AddTimes(rawUs, m_offsetUs);
    }
    const int64_t durationUs =
        packet->duration > 0 ? av_rescale_q(packet->duration, stream->time_base, kMicroseconds) : 0;
    track.nextUs = AddTimes(timeUs, durationUs);
    if (track.nextUs != SLUICE_NO_PTS) {
        m_endUs = std::max(m_endUs, track.nextUs);
    } else if (timeUs != SLUICE_NO_PTS) {
        m_endUs = INT64_MAX;  // the frame, and so the media, ends past the range
    }

    Payload payload{packet->data, static_cast<size_t>(packet->size)};
    size_t extraSize = 0;
    const uint8_t* extra = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &extraSize);
    // A packet that does not convert is damaged: it is dropped and the stream goes on.
    if (track.annexB) {
        if (extra != nullptr) {
            track.annexB->SetExtradata(extra, extraSize);
        }
        // FFmpeg's packets are counted references to their buffers: one that no other
        // reference shares may be converted in place.
        const bool writable = packet->buf != nullptr && av_buffer_is_writable(packet->buf) != 0;
        if (!track.annexB->Convert(packet->data, payload.size, writable, key, &m_buffer,
                                   &payload)) {
            return Converted::Skipped;
        }
    } else if (track.adts) {
        if (extra != nullptr) {
            track.adts->SetConfig(extra, extraSize);
        }
        if (!track.adts->Convert(payload.data, payload.size, &m_buffer, &payload)) {
            return Converted::Skipped;
        }
    }

    *frame = SourceFrame{};
    frame->track = index;
    frame->key = key;
    frame->timeUs = timeUs;
    frame->endUs = m_endUs;
    frame->payload = payload;
    if (video) {
        frame->width = static_cast<uint32_t>(std::max(stream->codecpar->width, 0));
        frame->height = static_cast<uint32_t>(std::max(stream->codecpar->height, 0));
    }
    frame->flags = extraFlags | (LossSince(packet) ? SLUICE_FRAME_DISCONTINUITY : 0u);
    if ((packet->flags & AV_PKT_FLAG_DISCARD) != 0) {
        // An encoder's priming packet (AAC's, before time 0): the decoder needs it for the
        // frames after it, so it goes on, marked as FFmpeg marks it.
        frame->flags |= SLUICE_FRAME_DISCARD;
    }
    if (m_pendingNewTimeline) {
        frame->flags |= SLUICE_FRAME_DISCONTINUITY;  // a seek: what lay between is skipped
    }
    frame->awaitKey = m_pendingAwaitKey;
    frame->newTimeline = m_pendingNewTimeline;
    m_pendingAwaitKey = m_pendingNewTimeline = false;
    return Converted::Frame;
}

}  // namespace sluice::av
