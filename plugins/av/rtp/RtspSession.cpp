// RtspSession.cpp - the handshake's steps, the media loop and the track the session reads.
#include "RtspSession.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "AvLog.h"
#include "Rtcp.h"
#include "Text.h"
#include "sluice/SluiceMedia.h"

namespace sluice::av::rtp {
namespace {

// Opens an RTSP session for one video track and turns its packets into access units. Open runs
// DESCRIBE, the choice of track, SETUP and PLAY in that order, each using what the one before
// stored, and Next is then called for one unit at a time. Packets come from the connection's
// buffer or from two UDP sockets and meet in TakeRtp, from where Feed passes them to the
// depacketizer and Emit fills the caller's unit. Next also does the timed work between packets:
// keep-alives, receiver reports, the change from UDP to TCP and the stall check.
constexpr size_t kDatagramSize = 65536;
constexpr int kSliceMs = 50;  // how often a quiet wait looks at the stop
// TEARDOWN is a courtesy: a server that does not read gets only this long at a stop.
constexpr int kTeardownMs = 100;
// With the transport left to the client, a server whose UDP never arrives (a firewall, NAT) is
// asked again over TCP after this long.
constexpr auto kUdpGrace = std::chrono::seconds(2);
// Asked for the UDP socket: a key frame of a 20 Mbit/s camera is 400 KB in one burst, and the
// system caps the request at its own limit anyway.
constexpr int kReceiveBuffer = 8 * 1024 * 1024;
// A server that changes its source without a BYE: the new one is taken once the old one has
// been silent this long.
constexpr auto kSourceSilence = std::chrono::seconds(1);
constexpr int kMostRedirects = 3;
// Receiver reports: RFC 3550's five seconds, each interval drawn from half to one and a half of
// it so that clients started together do not report together; the first after half of that.
constexpr int kReportMs = 5000;

uint32_t RandomWord() {
    return static_cast<uint32_t>(std::random_device{}());
}

// A share of 1.0 gives 2500 to 7500 ms, and the 0.5 used for the first report gives 1250 to 3750
// ms. The generator is seeded anew on each call, so no state is kept between reports.
std::chrono::milliseconds ReportInterval(double share) {
    std::minstd_rand pick(RandomWord());
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    return std::chrono::milliseconds(static_cast<int64_t>(kReportMs * share * spread(pick)));
}

std::string Milliseconds(int ms) {
    return std::to_string(ms) + " ms";
}

}  // namespace

// Nothing is sent here; Open does the talking. The datagram buffer is allocated once and reused,
// and at 65536 bytes it holds the largest payload a UDP length field can describe.
RtspSession::RtspSession(RtspTarget target, const Settings& settings, std::function<bool()> running)
    : m_target(std::move(target)),
      m_settings(settings),
      m_running(std::move(running)),
      m_ownSsrc(RandomWord()),
      m_reorder(std::chrono::milliseconds(settings.reorderWaitMs)),
      m_datagram(new uint8_t[kDatagramSize]) {}

RtspSession::~RtspSession() {
    // Without a session id there is nothing on the server to end. The answer is not waited for, so
    // closing costs at most the short send limit.
    if (m_connection && m_connection->Connected() && !m_connection->Session().empty()) {
        m_connection->Send("TEARDOWN", ControlUrl(std::string()), {}, kTeardownMs);
    }
}

// m_codec is settled by ChooseTrack, so the value describes the stream once Open has got past that
// step.
uint32_t RtspSession::FourCC() const {
    return m_codec == NalCodec::H264 ? SLUICE_CODEC_H264 : SLUICE_CODEC_H265;
}

// The first step that does not end in Done stops the chain, and its result goes to the caller
// unchanged. FallBackToTcp calls this again for a fresh start, so each step has to overwrite what
// an earlier run left.
Step RtspSession::Open() {
    Step step = Describe();
    if (step.Ok()) {
        step = Choose();
    }
    if (step.Ok()) {
        step = Setup();
    }
    if (step.Ok()) {
        step = Play();
    }
    return step;
}

Step RtspSession::Refused(const char* doing, const RtspResponse& answer) const {
    // Only 404 and 503 get codes of their own; other statuses become SLUICE_E_IO, and the number
    // and reason in the text tell them apart.
    const intptr_t failure = answer.status == 404   ? SLUICE_E_NOT_FOUND
                             : answer.status == 503 ? SLUICE_E_BUSY
                                                    : SLUICE_E_IO;
    std::string text = "opening " + m_settings.shownUrl + " failed: " + doing + " answered " +
                       std::to_string(answer.status) + " " + answer.reason;
    if (answer.status == 401) {
        text += m_target.user.empty() ? " (it asks for a login: give it in the URL)"
                                      : " (it refused the login)";
    }
    // A busy server or one failing for now may serve the next try; a wrong path or login not.
    const bool retryable = answer.status == 503 || answer.status >= 500 || answer.status == 454;
    return Step::Fail(failure, text, retryable);
}

Step RtspSession::Describe() {
    // One absolute deadline covers the connects, redirects, SETUP and PLAY, so a slow step leaves
    // less time for those after it.
    m_deadline = Clock::now() + std::chrono::milliseconds(m_settings.connectTimeoutMs);
    for (int redirects = 0;; ++redirects) {
        // Each round gets a new connection, since a redirect may name another host or login.
        // Sequence number and login state start afresh with it.
        m_connection = std::make_unique<RtspConnection>(m_target.user, m_target.password,
                                                        m_settings.shownUrl, m_running);
        // At least 1 ms is passed on, so a deadline already gone still reaches Connect as a valid
        // timeout.
        const int leftMs = static_cast<int>(std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now())
                   .count()));
        Step step = m_connection->Connect(m_target.host, m_target.port, leftMs);
        if (!step.Ok()) {
            if (step.result == Step::Result::TimedOut) {
                // Connect names the time it was given. After a redirect that could be 1800 ms of a
                // configured 5000, so the text is rewritten with the configured value.
                step.why = "opening " + m_settings.shownUrl + " timed out after " +
                           Milliseconds(m_settings.connectTimeoutMs);
            }
            return step;
        }
        m_requestUrl = m_target.requestUrl;
        step = m_connection->Ask("DESCRIBE", m_requestUrl, {"Accept: application/sdp"}, m_deadline,
                                 &m_described);
        if (!step.Ok()) {
            return step;
        }
        const RtspResponse& answer = m_described;
        if (answer.status >= 300 && answer.status < 400) {
            const std::string* location = answer.Header("Location");
            RtspTarget next;
            // Three redirects are followed; the fourth redirect answer fails here, as does one
            // without a usable Location.
            if (location == nullptr || redirects == kMostRedirects ||
                !SplitRtspUrl(*location, &next)) {
                return Step::Fail(SLUICE_E_IO,
                                  "opening " + m_settings.shownUrl + " failed: DESCRIBE answered " +
                                      std::to_string(answer.status) + " " + answer.reason +
                                      " to a place this client does not follow",
                                  false);
            }
            // The login goes only to the host it was given for.
            if (next.user.empty() && next.host == m_target.host) {
                next.user = m_target.user;
                next.password = m_target.password;
            }
            m_target = std::move(next);
            continue;
        }
        // Ask has offered the challenge to the login by now. If that is still not ready, no
        // offered scheme was taken, which is a matter for the other client and not a wrong
        // password.
        if (answer.status == 401 && !m_target.user.empty() && !m_connection->LoginReady()) {
            return Step::Unsuitable("the server asks for a login of a scheme read only by FFmpeg");
        }
        if (answer.status != 200) {
            return Refused("DESCRIBE", answer);
        }
        if (!ParseSdp(answer.body, &m_sdp)) {
            return Step::Unsuitable("the session description does not parse");
        }
        // Relative track URLs hang on this base. Content-Base comes before Content-Location, and
        // the request URL serves when neither is there or the value is empty. An absolute control
        // URL in the description overrides them all.
        const std::string* base = answer.Header("Content-Base");
        if (base == nullptr) {
            base = answer.Header("Content-Location");
        }
        m_base = base != nullptr && !base->empty() ? *base : m_requestUrl;
        if (m_sdp.control.size() > 7 && SameText(m_sdp.control.substr(0, 7), "rtsp://")) {
            m_base = m_sdp.control;
        }
        return Step::Done();
    }
}

Step RtspSession::Choose() {
    std::string why;
    // A refusal means that this client does not read the source, not that the source is broken, so
    // it becomes Unsuitable and keeps its reason.
    if (!ChooseTrack(m_sdp, &why)) {
        return Step::Unsuitable(why);
    }
    return Step::Done();
}

// Empty or "*" means the whole session, and an absolute URL is used as it is. A base ending in
// "live" with control "trackID=1" gives "live/trackID=1"; a base that already ends in "/" gets no
// second one.
std::string RtspSession::ControlUrl(const std::string& control) const {
    if (control.empty() || control == "*") {
        return m_base;
    }
    if (control.size() > 7 && SameText(control.substr(0, 7), "rtsp://")) {
        return control;
    }
    return m_base + (!m_base.empty() && m_base.back() == '/' ? "" : "/") + control;
}

bool RtspSession::ChooseTrack(const SdpDescription& sdp, std::string* why) {
    std::vector<const SdpMedia*> video;
    m_audioTracks = 0;
    for (const SdpMedia& media : sdp.media) {
        if (media.kind == "video") {
            video.push_back(&media);
        } else if (media.kind == "audio") {
            ++m_audioTracks;
        }
    }
    m_videoTracks = static_cast<uint32_t>(video.size());
    // Tracks beside each other need one clock for all (RTCP's sender reports), which FFmpeg's
    // client keeps: this one reads a single video track.
    const bool audioWanted =
        m_settings.audio == kAllStreams
            ? m_audioTracks > 0
            : m_settings.audio > 0 && static_cast<uint32_t>(m_settings.audio) <= m_audioTracks;
    // With two audio tracks, a setting of 2 ends here, while 3 names no track and does not stand
    // in the way.
    if (audioWanted) {
        *why = "audio is asked for";
        return false;
    }
    // Track numbers count from 1 among the video tracks alone, so 0 can mean that none was chosen.
    // Asking for all streams is accepted only when there is exactly one video track.
    size_t chosen = 0;
    if (m_settings.video == kAllStreams && video.size() == 1) {
        chosen = 1;
    } else if (m_settings.video > 0 && static_cast<size_t>(m_settings.video) <= video.size()) {
        chosen = static_cast<size_t>(m_settings.video);
    }
    if (chosen == 0) {
        *why = "no single video track is asked for";
        return false;
    }
    m_media = *video[chosen - 1];
    m_videoNumber = static_cast<uint32_t>(chosen);
    // A clock rate of 0 would give the RTP timestamps no scale, so neither the timeline nor the
    // reception statistics could work with it.
    if (m_media.protocol != "RTP/AVP" || m_media.clockRate == 0) {
        *why = "the track is carried as " + m_media.protocol;
        return false;
    }
    if (m_media.encoding == "H264") {
        m_codec = NalCodec::H264;
        const std::string mode = FormatValue(m_media, "packetization-mode");
        // Modes 0 and 1 send NAL units in decoding order, and a missing value means 0. Mode 2 may
        // interleave them, which would need sorting by decoding order.
        if (!mode.empty() && mode != "0" && mode != "1") {
            *why = "interleaved packetization";
            return false;
        }
    } else if (m_media.encoding == "H265") {
        m_codec = NalCodec::H265;
        const std::string donDiff = FormatValue(m_media, "sprop-max-don-diff");
        // Above 0, H265 units may be sent out of decoding order, which is refused for the same
        // reason as H264's mode 2.
        if (!donDiff.empty() && donDiff != "0") {
            *why = "interleaved packetization";
            return false;
        }
    } else {
        *why = "the video is " + (m_media.encoding.empty() ? "unnamed" : m_media.encoding);
        return false;
    }
    m_parameterSets = rtp::ParameterSets(m_media);
    m_onDemand = sdp.hasEnd;
    return true;
}

Step RtspSession::SetupOnce(bool overTcp, RtspResponse* answer) {
    std::string transport;
    if (overTcp) {
        transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1";
    } else {
        int port = 0;
        // The sockets are opened before the request because it has to name their ports. For a port
        // of 50000 the header says 50000-50001, RTP on the first and RTCP on the second.
        if (!OpenUdpPair(m_connection->Handle(), &m_rtp, &m_rtcp, &port)) {
            return Step::Fail(SLUICE_E_IO,
                              "opening " + m_settings.shownUrl + " failed: no UDP ports for RTP",
                              true);
        }
        transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                    std::to_string(port + 1);
    }
    // The status is left to Setup, which must see a 461 before it is treated as a refusal.
    return m_connection->Ask("SETUP", ControlUrl(m_media.control), {transport}, m_deadline, answer);
}

Step RtspSession::Setup() {
    bool overTcp = m_settings.transport == Transport::Tcp;
    RtspResponse answer;
    Step step = SetupOnce(overTcp, &answer);
    // 461 is RTSP's "Unsupported Transport". Only the automatic choice tries again; a transport
    // the settings fix as UDP is reported as refused.
    if (step.Ok() && answer.status == 461 && !overTcp && m_settings.transport == Transport::Auto) {
        m_rtp.Close();
        m_rtcp.Close();
        overTcp = true;  // the server takes no UDP: again, interleaved
        step = SetupOnce(overTcp, &answer);
    }
    if (!step.Ok()) {
        return step;
    }
    if (answer.status != 200) {
        return Refused("SETUP", answer);
    }
    TransportReply reply;
    const std::string* transport = answer.Header("Transport");
    const std::string* session = answer.Header("Session");
    // The null checks come first because ParseTransport reads the value. The answer must also
    // match the transport asked for, or media would be awaited in the wrong place.
    if (transport == nullptr || session == nullptr || !ParseTransport(*transport, &reply) ||
        reply.tcp != overTcp) {
        return Step::Unsuitable("the server's answer to SETUP is of another transport");
    }
    int timeoutS = 60;
    // The id has to be set before PLAY, since Send adds the Session header from it. The timeout
    // read along with it sets the keep-alive: 60 s gives one every 30 s, and 1 s gives one every
    // 500 ms.
    m_connection->SetSession(SessionId(*session, &timeoutS));
    // Half the session's timeout, so that a late keep-alive still comes in time.
    m_keepAlive = std::max(std::chrono::milliseconds(500),
                           std::chrono::milliseconds(int64_t{timeoutS} * 1000 / 2));
    m_overTcp = overTcp;
    // The channels the server chose, which need not be those asked for.
    m_channel = overTcp ? reply.channel : 0;
    m_rtcpChannel = overTcp ? reply.rtcpChannel : 1;
    // When the answer names no source, TakeRtp adopts that of the first packet with the right
    // payload type.
    m_haveSsrc = reply.hasSsrc;
    m_ssrc = reply.ssrc;
    m_haveServerRtcp = false;
    m_receiveBuffer = 0;
    if (!overTcp) {
        // The RTCP address is the TCP peer's host with the port named here. Without that port no
        // reports go out over UDP, and RTCP is taken from any port of the server's host.
        if (reply.serverRtcpPort > 0) {
            m_serverRtcp = WithPort(m_connection->Server(), reply.serverRtcpPort);
            m_haveServerRtcp = true;
        }
        m_receiveBuffer = SetReceiveBuffer(m_rtp, kReceiveBuffer);
        AvLog(KIVLOG_LEVEL_INFO, "%s: UDP receive buffer of %d KiB granted (%d KiB asked for)",
              m_settings.shownUrl.c_str(), m_receiveBuffer / 1024, kReceiveBuffer / 1024);
    }
    return Step::Done();
}

Step RtspSession::Play() {
    RtspResponse answer;
    Step step = m_connection->Ask("PLAY", ControlUrl(std::string()), {"Range: npt=0.000-"},
                                  m_deadline, &answer);
    if (!step.Ok()) {
        return step;
    }
    if (answer.status != 200) {
        return Refused("PLAY", answer);
    }
    // Play also runs after the change to TCP, so the packet state starts over here. The "seen"
    // counters go back to 0 with the objects whose totals they are compared with, because Emit
    // works on the differences.
    m_depacketizer = NalDepacketizer(m_codec);
    m_reorder.Reset();
    m_stats = ReceptionStats(m_media.clockRate);
    m_timeline = RtpTimeline(m_media.clockRate);
    m_highestTcp.reset();
    m_droppedSeen = m_lostSeen = m_oversizedSeen = 0;
    // The stall clocks start at PLAY's answer, so the time the handshake took is not counted as
    // silence.
    m_played = m_lastProgress = m_lastUnit = m_lastOwnPacket = Clock::now();
    m_nextKeepAlive = m_played + m_keepAlive;
    m_nextReport = m_played + ReportInterval(0.5);
    m_anyUdp = false;
    m_otherData = false;
    m_bye = m_drained = false;
    return Step::Done();
}

void RtspSession::KeepAlive(Clock::time_point now) {
    // The answer is not waited for; TakeInput steps over it when it arrives. The next time is set
    // whether or not the send went out, so a failure is not repeated on each pass.
    m_connection->Send("OPTIONS", m_requestUrl, {});
    m_nextKeepAlive = now + m_keepAlive;
}

void RtspSession::SendReport(Clock::time_point now) {
    m_nextReport = now + ReportInterval(1.0);
    ReportBlock block;
    // Before a packet of a known source has come there is nothing to report on, and the report
    // goes out without a block.
    const bool any = m_haveSsrc && m_stats.Any();
    if (any) {
        block = m_stats.Block(m_ssrc, now);
    }
    const std::vector<uint8_t> report = ReceiverReport(m_ownSsrc, any ? &block : nullptr, "sluice");
    if (m_overTcp) {
        // Over TCP the report needs the frame header that NextFramed reads: '$', the channel and a
        // big-endian length. A report of 52 bytes has the length bytes 0 and 52.
        std::vector<uint8_t> framed = {'$', static_cast<uint8_t>(m_rtcpChannel),
                                       static_cast<uint8_t>(report.size() >> 8),
                                       static_cast<uint8_t>(report.size())};
        framed.insert(framed.end(), report.begin(), report.end());
        SendAll(m_connection->Handle(), framed.data(), framed.size(), kTeardownMs);
    } else if (m_haveServerRtcp) {
        SendDatagram(m_rtcp, m_serverRtcp, report.data(), report.size());
    }
}

// Gives one packet to the depacketizer, and fills `unit` only when that packet completes an access
// unit. TakeRtp, TakeDue and Drain all come through here, so the oversize warning is kept in one
// place.
RtspSession::Took RtspSession::Feed(const RtpPacket& packet, Clock::time_point now,
                                    AccessUnit* unit) {
    const NalDepacketizer::Result result = m_depacketizer.Push(packet);
    if (m_depacketizer.OversizedUnits() != m_oversizedSeen) {
        m_oversizedSeen = m_depacketizer.OversizedUnits();
        // Said once, and then at each power of two: a stream of endless units must not flood
        // the log either.
        if ((m_oversizedSeen & (m_oversizedSeen - 1)) == 0) {
            // Counts 1, 2, 4 and 8 get here. For 3 the test gives 3 & 2 = 2, so the third is not
            // logged.
            AvLog(KIVLOG_LEVEL_WARNING,
                  "%s: a frame grew past %zu MiB and was dropped (%llu so far): the stream is "
                  "broken or hostile",
                  m_settings.shownUrl.c_str(), NalDepacketizer::kLongestUnit >> 20,
                  static_cast<unsigned long long>(m_oversizedSeen));
        }
    }
    if (result != NalDepacketizer::Result::Complete) {
        return Took::Nothing;
    }
    return Emit(now, unit);
}

RtspSession::Took RtspSession::Emit(Clock::time_point now, AccessUnit* unit) {
    bool jumped = false;
    unit->timeUs = m_timeline.TimeUs(m_depacketizer.Timestamp(), &jumped);
    unit->data = m_depacketizer.Data();
    unit->size = m_depacketizer.Size();
    unit->key = m_depacketizer.Key();
    unit->damaged = m_depacketizer.Damaged();
    // Both totals keep growing, so the unit gets the difference: with 7 dropped and 5 seen before,
    // lostUnits is 2.
    const uint64_t dropped = m_depacketizer.DroppedUnits();
    const uint64_t lost = m_reorder.GivenUp();
    unit->lostUnits = dropped - m_droppedSeen;
    unit->discontinuity =
        unit->damaged || dropped != m_droppedSeen || lost != m_lostSeen || jumped || m_jumpPending;
    // These are updated after the comparison above; earlier, the discontinuity would go unnoticed.
    // The pending jump is cleared because this unit has now carried it.
    m_droppedSeen = dropped;
    m_lostSeen = lost;
    m_jumpPending = false;
    m_lastUnit = now;
    return Took::Unit;
}

// Takes RTP from either transport. It sorts out foreign payload types and sources, keeps the
// statistics and clocks, and then feeds the packet directly for TCP or through the reorder buffer
// for UDP.
RtspSession::Took RtspSession::TakeRtp(const RtpPacket& packet, Clock::time_point now,
                                       AccessUnit* unit) {
    if (packet.payloadType != static_cast<uint8_t>(m_media.payloadType)) {
        m_otherData = true;
        return Took::Nothing;
    }
    if (!m_haveSsrc) {
        m_haveSsrc = true;
        m_ssrc = packet.ssrc;
    } else if (packet.ssrc != m_ssrc) {
        // While the known source has sent within the last second, another one is ignored, so two
        // overlapping sources cannot make the stream switch back and forth.
        if (now - m_lastOwnPacket < kSourceSilence) {
            m_otherData = true;
            return Took::Nothing;
        }
        // The server's source changed without a word: its numbers and times start again.
        m_ssrc = packet.ssrc;
        // Sequence numbers and timestamps of the new source bear no relation to the old ones, so
        // all that compares them starts over. The timeline is rebased and not replaced, and the
        // pending jump marks the next unit as a discontinuity.
        m_depacketizer.Reset();
        m_reorder.Reset();
        m_stats = ReceptionStats(m_media.clockRate);
        m_highestTcp.reset();
        m_droppedSeen = m_lostSeen = m_oversizedSeen = 0;
        m_timeline.Rebase();
        m_jumpPending = true;
    }
    m_lastOwnPacket = now;
    if (!m_timeline.Started()) {
        // Times count from the first packet, not the first whole unit: a unit dropped at the
        // start does not shift the timeline.
        m_timeline.Start(packet.timestamp);
    }
    // Counted before repeats and late packets are sorted out, so the statistics see the arrivals
    // as they came.
    m_stats.Received(packet.sequence, packet.timestamp, now);
    if (m_overTcp) {
        // In order on a connection; a sequence number not past the newest is a repeat.
        if (m_highestTcp &&
            static_cast<int16_t>(static_cast<uint16_t>(packet.sequence - *m_highestTcp)) <= 0) {
            // The 16-bit difference works across the wrap. After 65535, packet 0 gives 1 and is
            // taken, 65535 again gives 0 and 65534 gives -1, and both of those are dropped.
            return Took::Nothing;
        }
        m_highestTcp = packet.sequence;
        m_lastProgress = now;
        return Feed(packet, now, unit);
    }
    switch (m_reorder.Arrive(packet, now)) {
        case ReorderBuffer::Arrival::Take:
            m_lastProgress = now;
            // `unit` has room for one access unit. If this packet completes one, packets it has
            // made due stay in the buffer until Next calls TakeDue.
            if (Feed(packet, now, unit) == Took::Unit) {
                return Took::Unit;
            }
            return TakeDue(now, unit);
        case ReorderBuffer::Arrival::Held:
            m_lastProgress = now;
            return TakeDue(now, unit);
        // A late packet does not count as progress, so a stream of nothing but late packets still
        // runs into the read timeout.
        case ReorderBuffer::Arrival::Late:
            break;
    }
    return Took::Nothing;
}

RtspSession::Took RtspSession::TakeDue(Clock::time_point now, AccessUnit* unit) {
    RtpPacket packet;
    while (m_reorder.Due(now, &packet)) {
        if (Feed(packet, now, unit) == Took::Unit) {
            return Took::Unit;  // the rest waits for the next call
        }
    }
    return Took::Nothing;
}

RtspSession::Took RtspSession::TakeRtcp(const uint8_t* data, size_t size, Clock::time_point now) {
    // Until the media's source is known, a report or BYE cannot be matched to it.
    if (!m_haveSsrc) {
        return Took::Nothing;
    }
    const RtcpNews news = ReadRtcp(data, size, m_ssrc);
    if (news.report) {
        m_stats.SenderReported(news.ntp, now);
    }
    // A BYE of another source (another client's, a mixer's) says nothing of this media.
    return news.bye ? Took::Ended : Took::Nothing;
}

// Works through whole items already read and stops at the first unit, leaving the rest pending for
// the next call. It runs with UDP media too, because answers to keep-alives arrive on this
// connection.
RtspSession::Took RtspSession::TakeInput(Clock::time_point now, AccessUnit* unit) {
    while (m_connection->PendingSize() > 0) {
        const uint8_t* data = m_connection->Pending();
        const Framed item = NextFramed(data, m_connection->PendingSize(), m_connection->Limits());
        switch (item.kind) {
            case Framed::Kind::Partial:
                return Took::Nothing;
            case Framed::Kind::HeadTooLong:
            case Framed::Kind::BodyTooLong:
                m_why = m_settings.shownUrl + " sent a message past the limits of RTSP's";
                return Took::Failed;
            case Framed::Kind::Message:
                // An answer (to OPTIONS) or a request of the server's: stepped over.
                m_connection->Consume(item.size);
                // m_otherData only changes the wording of a timeout: it shows that the server was
                // talking though no media came.
                m_otherData = true;
                continue;
            case Framed::Kind::Interleaved:
                break;
        }
        m_connection->Consume(item.size);
        // The packet begins after the 4-byte frame header. `data` was taken before Consume and
        // stays in use until the packet is handled, with no Fill in between.
        const uint8_t* packet = data + 4;
        const size_t length = item.size - 4;
        if (item.channel == m_channel) {
            RtpPacket parsed;
            if (!ParseRtp(packet, length, &parsed)) {
                m_otherData = true;
                continue;
            }
            if (TakeRtp(parsed, now, unit) == Took::Unit) {
                return Took::Unit;
            }
        } else if (item.channel == m_rtcpChannel) {
            m_otherData = true;
            if (TakeRtcp(packet, length, now) == Took::Ended) {
                return Took::Ended;
            }
        } else {
            m_otherData = true;
        }
    }
    return Took::Nothing;
}

RtspSession::Took RtspSession::TakeDatagrams(Clock::time_point now, AccessUnit* unit) {
    const Peer& server = m_connection->Server();
    long got = 0;
    Peer from;
    // Only the server's own host: anyone else who knows the port could put media in.
    while ((got = ReceiveDatagram(m_rtp, m_datagram.get(), kDatagramSize, &from)) >= 0) {
        if (!SameHost(from, server)) {
            continue;
        }
        // Any RTP-socket datagram from the server's host shows that UDP gets through, even if it
        // does not parse, and rules out the change to TCP. RTCP alone does not set this.
        m_anyUdp = true;
        RtpPacket packet;
        if (!ParseRtp(m_datagram.get(), static_cast<size_t>(got), &packet)) {
            m_otherData = true;
            continue;
        }
        if (TakeRtp(packet, now, unit) == Took::Unit) {
            return Took::Unit;
        }
    }
    // RTCP is read only after the RTP socket is empty, so media waiting there is taken before a
    // BYE ends the stream.
    while ((got = ReceiveDatagram(m_rtcp, m_datagram.get(), kDatagramSize, &from)) >= 0) {
        // A BYE counts from the server's RTCP port alone, where the server named one.
        if (!SameHost(from, server) || (m_haveServerRtcp && PortOf(from) != PortOf(m_serverRtcp))) {
            continue;
        }
        m_otherData = true;
        if (TakeRtcp(m_datagram.get(), static_cast<size_t>(got), now) == Took::Ended) {
            return Took::Ended;
        }
    }
    return Took::Nothing;
}

Step RtspSession::FallBackToTcp() {
    // Nothing over UDP at all (a firewall, NAT): the session goes and the track is set up
    // again, interleaved on the same connection, from the description already read.
    m_connection->Send("TEARDOWN", ControlUrl(std::string()), {}, kTeardownMs);
    // The next SETUP must not carry the old id, as it asks for a new session. A late answer to the
    // TEARDOWN has a lower CSeq and is skipped.
    m_connection->SetSession(std::string());
    m_rtp.Close();
    m_rtcp.Close();
    // Fixing the transport makes Setup ask for TCP at once, and keeps Next from coming back here,
    // since its test wants Auto.
    m_settings.transport = Transport::Tcp;
    // The deadline of the first handshake may be long past, so the new one gets a full timeout.
    m_deadline = Clock::now() + std::chrono::milliseconds(m_settings.connectTimeoutMs);
    Step step = Setup();
    if (step.Ok()) {
        return Play();
    }
    // Open makes a new connection and reads the description again, and still uses TCP because the
    // setting was changed above. Refusals that would stay the same are not tried again.
    if (step.result == Step::Result::Failed && step.retryable) {
        step = Open();  // a server that closed the connection with its session: asked anew
    }
    return step;
}

RtspSession::Read RtspSession::Stall(Clock::time_point now) {
    const auto limit = std::chrono::milliseconds(m_settings.readTimeoutMs);
    // Silence is tested before missing frames, since without packets there are no frames either.
    // Packets that keep coming without completing a unit leave m_lastProgress fresh and reach the
    // second test, which gives Stalled.
    if (now - m_lastProgress > limit) {
        m_why = "no media from " + m_settings.shownUrl + " for " +
                Milliseconds(m_settings.readTimeoutMs) +
                (m_otherData ? " (other data came: reports, text or other packets)" : "");
        return Read::TimedOut;
    }
    if (now - m_lastUnit > limit) {
        m_why = "media from " + m_settings.shownUrl + " made no frame for " +
                Milliseconds(m_settings.readTimeoutMs);
        return Read::Stalled;
    }
    return Read::Unit;  // no stall
}

// Called again for each Next after a BYE, and gives out one unit per call until nothing is left.
// From then on it returns Ended.
RtspSession::Read RtspSession::Drain(Clock::time_point now, AccessUnit* unit) {
    // Every held packet is due now: no later one will come to fill a gap.
    RtpPacket packet;
    while (m_reorder.Due(Clock::time_point::max(), &packet)) {
        if (Feed(packet, now, unit) == Took::Unit) {
            return Read::Unit;
        }
    }
    // The flag lets Flush run once. It closes the unit still being collected, which no later
    // packet will complete.
    if (!m_drained) {
        m_drained = true;
        if (m_depacketizer.Flush() == NalDepacketizer::Result::Complete &&
            Emit(now, unit) == Took::Unit) {
            return Read::Unit;
        }
    }
    m_why = m_settings.shownUrl + " said BYE";
    return Read::Ended;
}

// Turns the result of an input step into what Next returns. An empty optional means there is
// nothing to return yet and the loop goes on.
std::optional<RtspSession::Read> RtspSession::After(Took took, Clock::time_point now,
                                                    AccessUnit* unit) {
    switch (took) {
        case Took::Unit:
            return Read::Unit;
        case Took::Ended:
            // Once set, Next goes straight to Drain and reads no more input.
            m_bye = true;
            return Drain(now, unit);
        case Took::Failed:
            return Read::Failed;
        case Took::Nothing:
            break;
    }
    return std::nullopt;
}

// Each pass first uses what is already here, then does the timed work, waits for at most one
// slice, and reads the sockets that are ready. It returns as soon as there is a unit or a reason
// to end.
RtspSession::Read RtspSession::Next(AccessUnit* unit) {
    *unit = AccessUnit{};
    for (;;) {
        if (m_bye) {
            return Drain(Clock::now(), unit);
        }
        Clock::time_point now = Clock::now();
        // An earlier call may have returned with packets still due, so these go before newer
        // input.
        if (TakeDue(now, unit) == Took::Unit) {
            return Read::Unit;
        }
        // Buffered bytes must be used before the wait: they are out of the socket already and
        // would not make it readable.
        if (const std::optional<Read> read = After(TakeInput(now, unit), now, unit)) {
            return *read;
        }
        if (now >= m_nextKeepAlive) {
            KeepAlive(now);
        }
        if (now >= m_nextReport) {
            SendReport(now);
        }
        int waitMs = kSliceMs;
        if (const auto deadline = m_reorder.Deadline()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count();
            // The division to milliseconds rounds down, so 1 is added to wake after the deadline
            // and not just before it: 2.7 ms left becomes a wait of 3. A deadline already past
            // gives 0.
            waitMs = static_cast<int>(std::clamp<int64_t>(left + 1, 0, kSliceMs));
        }
        // The order fixes the meaning of `ready`: connection, RTP, RTCP. Over TCP the two UDP
        // sockets are not open but keep their places.
        const Socket* sockets[3] = {&m_connection->Handle(), &m_rtp, &m_rtcp};
        bool ready[3] = {false, false, false};
        WaitReadable(sockets, 3, waitMs, ready);
        if (!m_running()) {
            return Read::Stopped;
        }
        // The wait may have taken a whole slice, and packet arrival times and the stall check need
        // the present time.
        now = Clock::now();
        if (ready[0]) {
            switch (m_connection->Fill()) {
                case RtspConnection::Filled::Some:
                // What was read here is parsed by TakeInput on the next pass.
                case RtspConnection::Filled::Nothing:
                    break;
                case RtspConnection::Filled::Closed:
                    m_why = m_settings.shownUrl + " closed the connection";
                    return Read::Closed;
                case RtspConnection::Filled::Failed:
                    m_why = "reading " + m_settings.shownUrl + " failed";
                    return Read::Failed;
            }
        }
        if (ready[1] || ready[2]) {
            if (const std::optional<Read> read = After(TakeDatagrams(now, unit), now, unit)) {
                return *read;
            }
        }
        if (!m_overTcp && !m_anyUdp && m_settings.transport == Transport::Auto &&
            now - m_played > kUdpGrace) {
            const Step step = FallBackToTcp();
            if (!step.Ok()) {
                m_why = step.why;
                // A stop during the new handshake also ends its step, so the running flag is asked
                // again to tell a stop from a failure.
                return m_running() ? Read::Failed : Read::Stopped;
            }
            // Play has just set the clocks anew, so `now` is older than they are and the stall
            // check waits for the next pass.
            continue;
        }
        const Read stall = Stall(now);
        if (stall != Read::Unit) {
            return stall;
        }
    }
}

}  // namespace sluice::av::rtp
