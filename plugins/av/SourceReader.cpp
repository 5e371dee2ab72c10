// SourceReader.cpp - open, hand on, pace, reconnect.
#include "SourceReader.h"

#include <algorithm>

#include "AvLog.h"
#include "FfmpegSource.h"
#include "RtspSource.h"
#include "rtp/RtspRelay.h"
#include "rtp/RtspSession.h"
#include "rtp/RtspUrl.h"
#include "sluice/SluiceUrl.h"

namespace sluice::av {
namespace {

// The password of `url`, as typed and with its %XX escapes undone, for the log to hide
// wherever FFmpeg's lines show it: what RedactedUrl replaces.
std::vector<std::string> Secrets(const std::string& url, const std::string& shown) {
    if (shown == url) {
        return {};
    }
    size_t prefix = 0;
    while (prefix < url.size() && prefix < shown.size() && url[prefix] == shown[prefix]) {
        ++prefix;
    }
    size_t suffix = 0;
    while (suffix < url.size() - prefix && suffix < shown.size() - prefix &&
           url[url.size() - 1 - suffix] == shown[shown.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::string typed = url.substr(prefix, url.size() - prefix - suffix);
    std::string plain;
    for (size_t i = 0; i < typed.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (typed[i] == '%' && i + 2 < typed.size() && hex(typed[i + 1]) >= 0 &&
            hex(typed[i + 2]) >= 0) {
            plain += static_cast<char>(hex(typed[i + 1]) * 16 + hex(typed[i + 2]));
            i += 2;
        } else {
            plain += typed[i];
        }
    }
    return {typed, plain};
}

}  // namespace

SourceReader::SourceReader(std::string url, const StreamOptions& options, ProtocolPolicy policy)
    : m_url(std::move(url)),
      m_shownUrl(RedactedUrl(m_url)),
      m_options(options),
      m_policy(std::move(policy)),
      // A file can be asked for a key frame from the start: it is seekable once open.
      m_seekable(!m_policy.network) {}

SourceReader::~SourceReader() = default;

bool SourceReader::RequestKeyFrame() {
    if (!m_seekable.load(std::memory_order_acquire)) {
        return false;
    }
    m_keyFrameWanted.store(true, std::memory_order_release);
    return true;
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
    // FFmpeg's lines on this thread are this stream's: records, with the password hidden.
    const FfmpegLogScope scope(Secrets(m_url, m_shownUrl), [this] { return Stopping(); });
    Failure failure;
    bool failed = !Open(&failure);
    // A camera that is busy or still starting is asked again, as after a drop.
    if (failed && failure.retryable && m_policy.rtsp && m_options.retries > 0 && !Stopping()) {
        failed = !Reconnect(&failure, true);
    }
    while (!failed) {
        End end = Pump(&failure);
        if (end == End::Stopped) {
            break;
        }
        if (end == End::Ended) {
            // A BYE ends what has an end; a live source's may be a restart (VLC says BYE at
            // each loop of its input), which a reconnection rides out while retries are left.
            if (!m_source->Live() || m_options.retries == 0) {
                SendEnd();
                break;
            }
            failure = {SLUICE_E_IO, failure.text.empty() ? m_shownUrl + " ended" : failure.text,
                       true};
            end = End::Dropped;
        }
        failed = end == End::Failed || !m_source->Live() || !Reconnect(&failure, false);
    }
    m_source.reset();
    if (failed && !Stopping()) {
        AvLog(KIVLOG_LEVEL_ERROR, "%s", failure.text.c_str());
        Notify(SLUICE_MSG_REASON, reinterpret_cast<intptr_t>(failure.text.c_str()));
        NotifyLast(SLUICE_MSG_ERROR, failure.code);
    }
}

void SourceReader::Opened(std::unique_ptr<MediaSource> source) {
    m_source = std::move(source);
    m_announced = true;
    m_seekable.store(m_source->Seekable(), std::memory_order_release);
    m_awaitKey.clear();
    m_endUs = 0;
    m_pacer.Reset();
}

bool SourceReader::Open(Failure* failure) {
    std::unique_ptr<rtp::RtspSession> described;
    rtp::RtspTarget target;
    // A form only FFmpeg reads (a login without "//", a query before the path) is FFmpeg's.
    const bool ownForm = m_policy.rtsp && !m_policy.tls && m_options.transport != Transport::Http &&
                         rtp::SplitRtspUrl(m_url, &target);
    if (ownForm && m_options.lowLatency && !m_ownRtspUnsuited) {
        rtp::RtspSession::Settings settings;
        settings.connectTimeoutMs = m_options.connectTimeoutMs;
        settings.readTimeoutMs = m_options.readTimeoutMs;
        settings.reorderWaitMs = m_options.reorderWaitMs;
        settings.transport = m_options.transport;
        settings.video = m_options.video;
        settings.audio = m_options.audio;
        settings.shownUrl = m_shownUrl;
        auto own = std::make_unique<RtspSource>(
            std::make_unique<rtp::RtspSession>(target, settings, [this] { return !Stopping(); }));
        switch (own->Open(failure)) {
            case MediaSource::Opened::Playing:
                Opened(std::move(own));
                return true;
            case MediaSource::Opened::Failed:
                return false;
            case MediaSource::Opened::NotSuitable:
                AvLog(KIVLOG_LEVEL_INFO, "%s is read through FFmpeg: %s", m_shownUrl.c_str(),
                      own->Unsuitability().c_str());
                m_ownRtspUnsuited = true;
                described = own->TakeSession();
                break;
        }
    } else if (ownForm) {
        // FFmpeg reads it, through the relay: the description is asked for here, once.
        rtp::RtspSession::Settings settings;
        settings.connectTimeoutMs = m_options.connectTimeoutMs;
        settings.transport = m_options.transport;
        settings.shownUrl = m_shownUrl;
        described =
            std::make_unique<rtp::RtspSession>(target, settings, [this] { return !Stopping(); });
        const rtp::Step step = described->Describe();
        if (step.result == rtp::Step::Result::Failed ||
            step.result == rtp::Step::Result::TimedOut) {
            *failure = {step.code, step.why, step.retryable};
            return false;
        }
        if (step.result == rtp::Step::Result::Stopped) {
            *failure = {SLUICE_E_IO, "stopped", false};
            return false;
        }
    }
    return OpenThroughFfmpeg(std::move(described), failure);
}

bool SourceReader::OpenThroughFfmpeg(std::unique_ptr<rtp::RtspSession> described,
                                     Failure* failure) {
    std::string url = m_url;
    std::unique_ptr<rtp::RtspRelay> relay;
    std::optional<bool> knownEnd;
    if (described && described->Description().status == 200) {
        knownEnd = described->DescribedEnd();
        rtp::RtspRelay::Settings settings;
        settings.shownUrl = m_shownUrl;
        settings.requestUrl = described->RequestUrl();
        relay = std::make_unique<rtp::RtspRelay>(described->TakeConnection(),
                                                 described->Description(), settings);
        std::string why;
        if (!relay->Start(&url, &why)) {
            AvLog(KIVLOG_LEVEL_DEBUG, "%s: FFmpeg connects itself: %s", m_shownUrl.c_str(),
                  why.c_str());
            relay.reset();
            url = m_url;
        }
    }
    described.reset();
    auto source = std::make_unique<FfmpegSource>(url, m_shownUrl, m_options, m_policy, *m_output,
                                                 !m_announced, std::move(relay), knownEnd);
    if (source->Open(failure) != MediaSource::Opened::Playing) {
        return false;
    }
    Opened(std::move(source));
    return true;
}

SourceReader::End SourceReader::Pump(Failure* failure) {
    while (!Stopping()) {
        if (m_keyFrameWanted.exchange(false, std::memory_order_acq_rel) &&
            !m_source->RequestKeyFrame()) {
            *failure = {SLUICE_E_IO, "seeking " + m_shownUrl + " to a key frame failed", false};
            return End::Failed;
        }
        SourceFrame frame;
        switch (m_source->Next(&frame, failure)) {
            case MediaSource::Read::Frame:
                if (Hand(frame) == Sent::Stopped) {
                    return End::Stopped;
                }
                continue;
            case MediaSource::Read::Ended:
                return End::Ended;
            case MediaSource::Read::Dropped:
                return End::Dropped;
            case MediaSource::Read::Failed:
                return End::Failed;
            case MediaSource::Read::Stopped:
                return End::Stopped;
        }
    }
    return End::Stopped;
}

bool SourceReader::Reconnect(Failure* failure, bool first) {
    AvLog(KIVLOG_LEVEL_WARNING, "%s, %s", failure->text.c_str(),
          first ? "trying again" : "reconnecting");
    m_source.reset();  // TEARDOWN, and every socket closed
    // The count starts again only after a frame: a server that takes the connection and then
    // sends nothing uses the retries up.
    if (m_attempt == 0) {
        m_backoff.emplace(m_options.retries, std::chrono::milliseconds(m_options.retryDelayMs),
                          std::chrono::milliseconds(m_options.retryDelayMaxMs));
    }
    std::chrono::milliseconds delay{};
    bool told = false;  // the reason goes once, before this reconnection's first attempt
    while (m_backoff->Next(&delay)) {
        ++m_attempt;
        if (!told) {
            Notify(SLUICE_MSG_REASON, reinterpret_cast<intptr_t>(failure->text.c_str()));
            told = true;
        }
        Notify(SLUICE_MSG_RECONNECTING, m_attempt);
        if (!WaitFor(delay)) {
            return false;
        }
        if (Open(failure)) {
            Notify(SLUICE_MSG_RECONNECTED, 0);
            // After a drop, data was lost; after a first open that failed, nothing was.
            m_discontinuity = m_discontinuity || !first;
            return true;
        }
        if (Stopping() || (first && !failure->retryable)) {
            return false;
        }
    }
    failure->text = "gave up after " + std::to_string(m_attempt) +
                    (m_attempt == 1 ? " retry: " : " retries: ") + failure->text;
    return false;
}

bool SourceReader::Awaiting(int track) {
    if (track < 0) {
        return false;
    }
    if (static_cast<size_t>(track) >= m_awaitKey.size()) {
        m_awaitKey.resize(static_cast<size_t>(track) + 1, -1);
    }
    int8_t& await = m_awaitKey[static_cast<size_t>(track)];
    if (await < 0) {
        const std::vector<SourceTrack>& tracks = m_source->Tracks();
        const bool video = static_cast<size_t>(track) < tracks.size() &&
                           tracks[static_cast<size_t>(track)].kind == SLUICE_MEDIA_VIDEO;
        await = video && m_options.fromKey ? 1 : 0;
    }
    return await == 1;
}

SourceReader::Sent SourceReader::Hand(const SourceFrame& frame) {
    const std::vector<SourceTrack>& tracks = m_source->Tracks();
    const SourceTrack& track = tracks[static_cast<size_t>(frame.track)];
    const bool video = track.kind == SLUICE_MEDIA_VIDEO;
    if (frame.awaitKey) {
        // A seek or a loop: every video track starts again at a key frame.
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].kind == SLUICE_MEDIA_VIDEO) {
                Awaiting(static_cast<int>(i));
                m_awaitKey[i] = 1;
            }
        }
    }
    if (frame.newTimeline) {
        m_pacer.Reset();
    }
    // A loss said by a frame that is not handed on is said by the next one that is.
    m_discontinuity = m_discontinuity || (frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0;
    if (video && Awaiting(frame.track)) {
        if (!frame.key) {
            return Sent::Skipped;
        }
        m_awaitKey[static_cast<size_t>(frame.track)] = 0;
    } else if (!video && (frame.flags & SLUICE_FRAME_DISCARD) == 0 &&
               Awaiting(m_source->FirstVideoTrack())) {
        // The tracks start together, at the video's key frame; a priming packet belongs to
        // the audio after it, so it stays.
        return Sent::Skipped;
    }
    if (m_source->Paced() && frame.timeUs != SLUICE_NO_PTS) {
        if (!m_output->WaitUntil(m_pacer.Due(frame.timeUs, Pacer::Clock::now()))) {
            return Sent::Stopped;
        }
    }
    if (Stopping()) {
        return Sent::Stopped;
    }

    SluiceFrame out{};
    out.size = sizeof out;
    out.kind = track.kind;
    out.codec = track.codec;
    out.flags = (frame.key ? SLUICE_FRAME_KEY : 0u) |
                (m_discontinuity ? SLUICE_FRAME_DISCONTINUITY : 0u) |
                (frame.flags & (SLUICE_FRAME_END_OF_STREAM | SLUICE_FRAME_DISCARD));
    out.pts = frame.timeUs;
    out.sequence = m_sequence++;
    out.data = frame.payload.data;
    out.length = frame.payload.size;
    if (video) {
        out.width = frame.width;
        out.height = frame.height;
    }
    out.stream = track.number;
    const int64_t end = frame.endUs != SLUICE_NO_PTS ? frame.endUs : frame.timeUs;
    if (end != SLUICE_NO_PTS) {
        m_endUs = std::max(m_endUs, end);
    }
    m_endSent = m_endSent || (out.flags & SLUICE_FRAME_END_OF_STREAM) != 0;
    m_discontinuity = false;
    m_attempt = 0;
    m_output->Deliver(out);
    return Sent::Delivered;
}

void SourceReader::SendEnd() {
    if (!m_endSent && !Stopping()) {
        const int first = m_source->FirstVideoTrack();
        const std::vector<SourceTrack>& tracks = m_source->Tracks();
        SluiceFrame last{};
        last.size = sizeof last;
        last.kind = first >= 0 ? SLUICE_MEDIA_VIDEO : SLUICE_MEDIA_AUDIO;
        last.codec = first >= 0 ? tracks[static_cast<size_t>(first)].codec : 0;
        last.flags = SLUICE_FRAME_END_OF_STREAM;
        last.pts = m_endUs;
        last.sequence = m_sequence++;
        last.stream = first >= 0 ? tracks[static_cast<size_t>(first)].number : 0;
        m_output->Deliver(last);
    }
    // The source is closed before the end is told, so that a start from the message finds
    // the stream free.
    m_source.reset();
    NotifyLast(SLUICE_MSG_END_OF_STREAM, 0);
}

}  // namespace sluice::av
