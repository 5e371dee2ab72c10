// SourceReader.cpp - open, demux, convert, pace, reconnect.
#include "SourceReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "AvErrors.h"
#include "CodecTags.h"
#include "MediaTime.h"
#include "rtp/RtspSession.h"
#include "sluice/SluiceUrl.h"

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
      m_policy(std::move(policy)),
      m_seekable(!m_policy.network) {}

SourceReader::~SourceReader() {
    Close();
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
}

bool SourceReader::RequestKeyFrame() {
    if (!m_seekable.load(std::memory_order_acquire)) {
        return false;
    }
    m_keyFrameWanted.store(true, std::memory_order_release);
    return true;
}

int SourceReader::Interrupt(void* opaque) {
    auto* self = static_cast<SourceReader*>(opaque);
    return !self->m_output->Running() || self->DeadlinePassed() ? 1 : 0;
}

int SourceReader::OpenNested(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                             AVDictionary** options) {
    // FFmpeg hands a nested open (an HLS segment, key or variant playlist) only the options
    // its demuxer copies, and the TLS ones are not among them: a segment on another host
    // would go unchecked. The whitelist travels with the context already.
    auto* self = static_cast<SourceReader*>(context->opaque);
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

void SourceReader::ArmDeadline(int timeoutMs) {
    // The clock is read at the call's first check, not here: a read that FFmpeg serves from
    // its buffer, or a file's, never checks, and reads no clock at all.
    m_timeoutUs.store(int64_t{timeoutMs} * 1000, std::memory_order_relaxed);
    m_deadlineUs.store(kDeadlineNotStarted, std::memory_order_relaxed);
}

bool SourceReader::DeadlinePassed() {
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
    return now > deadline;
}

void SourceReader::Notify(int32_t code, intptr_t detail) {
    // What follows from a stop is the client's own doing, and no news to it.
    if (!Stopping()) {
        m_output->Notify(code, detail);
    }
}

void SourceReader::NotifyLast(int32_t code, intptr_t detail) {
    // Set first: the client may start the stream again from inside this very message.
    m_finished.store(true, std::memory_order_release);
    Notify(code, detail);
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
        failed = end == End::Failed || !m_live || !Reconnect(&failure);
    }
    Close();
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
    if (failed && !Stopping()) {
        LogFailure(failure.text);
        NotifyLast(SLUICE_MSG_ERROR, failure.code);
    }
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
        last.stream = m_videoIndex >= 0 ? m_tracks[m_videoIndex].number : 0;
        if (!Stopping()) {
            m_output->Deliver(last);
        }
    }
    // The source is closed before the end is told, so that a start from the message finds
    // the stream free.
    Close();
    NotifyLast(SLUICE_MSG_END_OF_STREAM, 0);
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
    if (m_policy.rtsp && !m_policy.tls && m_options.lowLatency &&
        m_options.transport != Transport::Http && !m_ownRtspUnsuited) {
        switch (OpenOwnRtsp(failure)) {
            case OwnOpen::Playing:
                return true;
            case OwnOpen::Failed:
                return false;
            case OwnOpen::NotSuitable:
                m_ownRtspUnsuited = true;
                break;
        }
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        *failure = {SLUICE_E_NO_MEMORY, "out of memory"};
        return false;
    }
    context->interrupt_callback.callback = &SourceReader::Interrupt;
    context->interrupt_callback.opaque = this;
    context->opaque = this;
    m_defaultOpen = context->io_open;
    context->io_open = &SourceReader::OpenNested;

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
        // RTSP's own socket timeout (microseconds); the deadline below backs it up.
        av_dict_set_int(&settings, "timeout", int64_t{m_options.readTimeoutMs} * 1000, 0);
    }
    const int64_t probeUs = m_policy.flv ? kFlvProbeUs : kLiveProbeUs;
    if (m_policy.network) {
        av_dict_set_int(&settings, "analyzeduration", probeUs, 0);
    }

    ArmDeadline(m_options.connectTimeoutMs);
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
        if (timedOut) {
            *failure = {SLUICE_E_TIMEOUT, doing + m_shownUrl + " timed out after " +
                                              std::to_string(timeoutMs) + " ms"};
        } else {
            *failure = {SluiceErrorFor(result),
                        "opening " + m_shownUrl + " failed: " + AvErrorText(result)};
        }
        return false;
    }
    m_context = context;

    // Live or on-demand: a download of known size, and whatever FFmpeg knows the duration of
    // (HLS with an end, RTSP with a range), is on-demand. A playlist's own size says nothing.
    const bool hls = std::strcmp(context->iformat->name, "hls") == 0;
    const bool sized =
        m_policy.pulled && !hls && context->pb != nullptr && avio_size(context->pb) > 0;
    const bool timed = context->duration != AV_NOPTS_VALUE && context->duration > 0;
    m_live = m_policy.network && !sized && !timed;
    const bool onDemandPulled = m_policy.pulled && !m_live;
    if (!onDemandPulled && (m_options.loop || !m_options.paced)) {
        *failure = {SLUICE_E_INVALID_ARGUMENT,
                    "loop=1 and rate=max apply only to files and downloads of known length; " +
                        m_shownUrl + " is live"};
        Close();
        return false;
    }
    m_seekable.store(onDemandPulled, std::memory_order_release);
    m_holdBack = onDemandPulled && !m_options.loop;
    m_paced = onDemandPulled && m_options.paced;

    m_tracks.clear();
    m_videoStreams = 0;
    m_audioStreams = 0;
    m_deliveredTracks = 0;
    m_videoIndex = -1;
    m_openedUs = av_gettime_relative();
    if (!TakeStreams(failure)) {
        Close();
        return false;
    }
    m_pacer.Reset();
    return true;
}

bool SourceReader::TakeStreams(Failure* failure) {
    for (unsigned i = static_cast<unsigned>(m_tracks.size()); i < m_context->nb_streams; ++i) {
        SetUpTrack(i);
    }
    // A source without a header (FLV, as RTMP carries it) may show more streams later: it is
    // given the read timeout to show one that the plugin delivers.
    const bool more = (m_context->ctx_flags & AVFMTCTX_NOHEADER) != 0 &&
                      av_gettime_relative() - m_openedUs < int64_t{m_options.readTimeoutMs} * 1000;
    if (m_deliveredTracks == 0 && !more) {
        *failure = {SLUICE_E_NOT_SUPPORTED,
                    m_shownUrl + " has no stream of a codec the plugin delivers"};
        return false;
    }
    return true;
}

void SourceReader::SetUpTrack(unsigned index) {
    m_tracks.resize(index + 1);
    AVStream* stream = m_context->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    Track& track = m_tracks[index];
    stream->discard = AVDISCARD_ALL;
    int wanted = 0;
    uint32_t kind = 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        track.number = ++m_videoStreams;
        wanted = m_options.video;
        kind = SLUICE_MEDIA_VIDEO;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        track.number = ++m_audioStreams;
        wanted = m_options.audio;
        kind = SLUICE_MEDIA_AUDIO;
    } else {
        return;  // subtitles and data: SluiceMedia.h has no codes for them
    }
    if (wanted != kAllStreams && static_cast<uint32_t>(wanted) != track.number) {
        return;  // not asked for
    }
    const char* kindName = kind == SLUICE_MEDIA_VIDEO ? "video" : "audio";
    const auto extraSize = static_cast<size_t>(par->extradata_size);
    std::string unfit;
    track.codec = FourCCForCodec(par->codec_id);
    if (track.codec == 0) {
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
        track.number = kind == SLUICE_MEDIA_VIDEO ? m_videoStreams : m_audioStreams;
        // Once per run: a reconnection finds the same streams again.
        if (!m_reopened) {
            av_log(nullptr, AV_LOG_WARNING,
                   "sluice av: %s: %s stream %u (stream #%u) is not "
                   "delivered: %s\n",
                   m_shownUrl.c_str(), kindName, track.number, index, unfit.c_str());
            Notify(SLUICE_MSG_STREAM_SKIPPED, static_cast<intptr_t>(index));
        }
        return;
    }
    stream->discard = AVDISCARD_DEFAULT;
    track.kind = kind;
    ++m_deliveredTracks;
    if (kind == SLUICE_MEDIA_VIDEO) {
        track.awaitKey = m_options.fromKey;
        if (m_videoIndex < 0) {
            m_videoIndex = static_cast<int>(index);
            m_lastVideoCodec = track.codec;
        }
    }
    if (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) {
        track.annexB.emplace(par->codec_id == AV_CODEC_ID_H264 ? NalCodec::H264 : NalCodec::H265);
        if (!track.annexB->SetExtradata(par->extradata, extraSize)) {
            track.annexB->SetExtradata(nullptr, 0);  // then only in-band sets count
        }
    }
}

void SourceReader::AwaitKeyFrames() {
    for (Track& track : m_tracks) {
        track.awaitKey = track.kind == SLUICE_MEDIA_VIDEO;
    }
}

void SourceReader::Close() {
    // RTSP's TEARDOWN goes out without waiting for its answer, so this is quick after a stop.
    avformat_close_input(&m_context);
    m_session.reset();
    av_parser_close(m_sizeParser);
    m_sizeParser = nullptr;
    avcodec_free_context(&m_sizeCodec);
    m_tracks.clear();
}

SourceReader::OwnOpen SourceReader::OpenOwnRtsp(Failure* failure) {
    rtp::RtspTarget target;
    if (!rtp::SplitRtspUrl(m_url, &target)) {
        return OwnOpen::NotSuitable;  // a form only FFmpeg reads (a login without "//")
    }
    rtp::RtspSession::Settings settings;
    settings.connectTimeoutMs = m_options.connectTimeoutMs;
    settings.readTimeoutMs = m_options.readTimeoutMs;
    settings.transport = m_options.transport;
    settings.video = m_options.video;
    settings.audio = m_options.audio;
    settings.shownUrl = m_shownUrl;
    auto session = std::make_unique<rtp::RtspSession>(std::move(target), settings,
                                                      [this] { return !Stopping(); });
    std::string why;
    intptr_t code = SLUICE_E_IO;
    switch (session->Open(&why, &code)) {
        case rtp::RtspSession::Opened::Playing:
            break;
        case rtp::RtspSession::Opened::NotSuitable:
            av_log(nullptr, AV_LOG_VERBOSE, "sluice av: %s is read through FFmpeg: %s\n",
                   m_shownUrl.c_str(), why.c_str());
            return OwnOpen::NotSuitable;
        case rtp::RtspSession::Opened::Stopped:
            *failure = {SLUICE_E_IO, "stopped"};
            return OwnOpen::Failed;
        default:
            *failure = {code, why};
            return OwnOpen::Failed;
    }
    m_session = std::move(session);
    m_live = !m_session->OnDemand();
    m_seekable.store(false, std::memory_order_release);
    m_holdBack = false;
    m_paced = false;
    m_tracks.assign(1, Track{});
    Track& track = m_tracks[0];
    track.kind = SLUICE_MEDIA_VIDEO;
    track.codec = m_session->FourCC();
    track.number = m_session->VideoNumber();
    track.awaitKey = m_options.fromKey;
    track.annexB.emplace(m_session->Codec());
    const std::vector<uint8_t>& sets = m_session->ParameterSets();
    if (!track.annexB->SetExtradata(sets.data(), sets.size())) {
        track.annexB->SetExtradata(nullptr, 0);
    }
    m_videoStreams = m_session->VideoTracks();
    m_audioStreams = m_session->AudioTracks();
    m_deliveredTracks = 1;
    m_videoIndex = 0;
    m_lastVideoCodec = track.codec;
    m_width = m_height = 0;
    m_ownDropped = 0;
    m_sizeParser =
        av_parser_init(m_session->Codec() == NalCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    m_sizeCodec = avcodec_alloc_context3(nullptr);
    if (m_sizeParser != nullptr) {
        m_sizeParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }
    m_openedUs = av_gettime_relative();
    m_pacer.Reset();
    return OwnOpen::Playing;
}

SourceReader::End SourceReader::PumpOwn(Failure* failure) {
    while (!Stopping()) {
        switch (m_session->Next()) {
            case rtp::RtspSession::Read::Unit:
                if (DeliverUnit() == Sent::Stopped) {
                    return End::Stopped;
                }
                continue;
            case rtp::RtspSession::Read::Ended:
                return End::Ended;  // the server's BYE: its media is over
            case rtp::RtspSession::Read::Closed:
                *failure = {SLUICE_E_IO, m_shownUrl + " closed the connection"};
                return End::Dropped;
            case rtp::RtspSession::Read::TimedOut:
                *failure = {SLUICE_E_TIMEOUT, "no data from " + m_shownUrl + " for " +
                                                  std::to_string(m_options.readTimeoutMs) + " ms"};
                return End::Dropped;
            case rtp::RtspSession::Read::Failed:
                *failure = {SLUICE_E_IO, "reading " + m_shownUrl + " failed"};
                return End::Dropped;
            case rtp::RtspSession::Read::Stopped:
                return End::Stopped;
        }
    }
    return End::Stopped;
}

void SourceReader::MeasurePicture(const Payload& unit) {
    if (m_sizeParser == nullptr || m_sizeCodec == nullptr) {
        return;
    }
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(m_sizeParser, m_sizeCodec, &out, &outSize, unit.data,
                     static_cast<int>(unit.size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (m_sizeParser->width > 0 && m_sizeParser->height > 0) {
        m_width = static_cast<uint32_t>(m_sizeParser->width);
        m_height = static_cast<uint32_t>(m_sizeParser->height);
    }
}

SourceReader::Sent SourceReader::DeliverUnit() {
    Track& track = m_tracks[0];
    rtp::NalDepacketizer& unit = m_session->Unit();
    // A frame dropped for a lost packet is data lost: the next frame handed on says so.
    if (m_session->Dropped() != m_ownDropped) {
        m_ownDropped = m_session->Dropped();
        m_discontinuity = true;
    }
    const bool key = unit.Key();
    if (track.awaitKey) {
        if (!key) {
            return Sent::Skipped;
        }
        track.awaitKey = false;
    }
    const int64_t rawUs = m_session->UnitTimeUs();
    if (!m_firstRawUs) {
        m_firstRawUs = rawUs;
    }
    const int64_t timeUs = AddTimes(rawUs, m_offsetUs);
    if (timeUs != SLUICE_NO_PTS) {
        m_endUs = std::max(m_endUs, timeUs);
    }
    Payload payload;
    // The unit is the reader's own buffer until its next unit: free to be written.
    if (!track.annexB->Convert(unit.Data(), unit.Size(), true, key, &m_buffer, &payload)) {
        return Sent::Skipped;
    }
    if (key) {
        MeasurePicture(payload);
    }
    return Hand(track, key, timeUs, payload, m_width, m_height, 0);
}

bool SourceReader::EndedCleanly() {
    if (!m_policy.rtsp) {
        // An http stream, RTMP or UDP that ends while live has lost its source: a publisher
        // that went away, a server that was stopped.
        return !m_live;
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
    if (m_session) {
        return PumpOwn(failure);
    }
    while (!Stopping()) {
        if (m_keyFrameWanted.exchange(false, std::memory_order_acq_rel) && !SeekToKeyFrame()) {
            *failure = {SLUICE_E_IO, "seeking " + m_shownUrl + " to a key frame failed"};
            return End::Failed;
        }
        ArmDeadline(m_options.readTimeoutMs);
        const int result = av_read_frame(m_context, m_packet);
        const bool timedOut = result < 0 && DeadlinePassed();
        m_deadlineUs.store(0, std::memory_order_relaxed);
        if (result >= 0 && Stopping()) {
            // The stop interrupted this read: the packet may be cut short ("Packet corrupt").
            av_packet_unref(m_packet);
            return End::Stopped;
        }
        if (result >= 0) {
            Sent sent = Sent::Skipped;
            if (m_holdBack) {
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
            if (m_deliveredTracks == 0 && !TakeStreams(failure)) {
                return End::Failed;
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
            return End::Dropped;
        }
        if (m_options.loop) {
            if (RewindForLoop()) {
                continue;
            }
            *failure = {SLUICE_E_IO, "rewinding " + m_shownUrl + " failed"};
            return End::Failed;
        }
        if (EndedCleanly()) {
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
    // The count starts again only after a frame: a server that takes the connection and then
    // sends nothing uses the retries up.
    if (m_attempt == 0) {
        m_backoff.emplace(m_options.retries, std::chrono::milliseconds(m_options.retryDelayMs),
                          std::chrono::milliseconds(m_options.retryDelayMaxMs));
    }
    m_reopened = true;
    std::chrono::milliseconds delay{};
    while (m_backoff->Next(&delay)) {
        ++m_attempt;
        Notify(SLUICE_MSG_RECONNECTING, m_attempt);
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
    failure->text = "gave up after " + std::to_string(m_attempt) + " retries: " + failure->text;
    return false;
}

bool SourceReader::SeekToKeyFrame() {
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
    AwaitKeyFrames();
    m_discontinuity = true;
    m_pacer.Reset();
    return true;
}

bool SourceReader::RewindForLoop() {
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
    AwaitKeyFrames();
    return true;
}

SourceReader::Sent SourceReader::Deliver(AVPacket* packet, uint32_t extraFlags) {
    if (packet->stream_index < 0) {
        return Sent::Skipped;
    }
    if (static_cast<size_t>(packet->stream_index) >= m_tracks.size()) {
        // A stream that FFmpeg found after the probe (a source without a header).
        if (static_cast<unsigned>(packet->stream_index) >= m_context->nb_streams) {
            return Sent::Skipped;
        }
        for (unsigned i = static_cast<unsigned>(m_tracks.size()); i < m_context->nb_streams; ++i) {
            SetUpTrack(i);
        }
    }
    Track& track = m_tracks[packet->stream_index];
    if (track.kind == 0) {
        return Sent::Skipped;
    }
    const bool video = track.kind == SLUICE_MEDIA_VIDEO;
    const bool key = !video || (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (video && track.awaitKey) {
        if (!key) {
            return Sent::Skipped;
        }
        track.awaitKey = false;
    } else if (!video && m_videoIndex >= 0 && m_tracks[m_videoIndex].awaitKey) {
        return Sent::Skipped;  // the tracks start together, at the video's key frame
    }

    // Every time is checked arithmetic: a source may write anything there (SLUICE_NO_PTS is
    // AV_NOPTS_VALUE and what av_rescale_q gives for a result that does not fit).
    AVStream* stream = m_context->streams[packet->stream_index];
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
            return Sent::Skipped;
        }
    } else if (track.adts) {
        if (extra != nullptr) {
            track.adts->SetConfig(extra, extraSize);
        }
        if (!track.adts->Convert(payload.data, payload.size, &m_buffer, &payload)) {
            return Sent::Skipped;
        }
    }

    uint32_t width = 0;
    uint32_t height = 0;
    if (video) {
        width = static_cast<uint32_t>(std::max(stream->codecpar->width, 0));
        height = static_cast<uint32_t>(std::max(stream->codecpar->height, 0));
    }
    return Hand(track, key, timeUs, payload, width, height, extraFlags);
}

SourceReader::Sent SourceReader::Hand(Track& track, bool key, int64_t timeUs, Payload payload,
                                      uint32_t width, uint32_t height, uint32_t extraFlags) {
    if (m_paced && timeUs != SLUICE_NO_PTS) {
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
    frame.data = payload.data;
    frame.length = payload.size;
    if (track.kind == SLUICE_MEDIA_VIDEO) {
        frame.width = width;
        frame.height = height;
    }
    frame.stream = track.number;
    m_discontinuity = false;
    m_attempt = 0;
    m_output->Deliver(frame);
    return Sent::Delivered;
}

}  // namespace sluice::av
