// RtspSession.cpp - the handshake, the reading loop and the track the session reads.
#include "RtspSession.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Text.h"
#include "sluice/SluiceMedia.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace sluice::av::rtp {
namespace {

// Opens an RTSP stream as a client and hands out one video track unit by unit. Opening connects,
// then describes, sets up and plays the stream; after that each read drains what is already held,
// waits in short slices and feeds new bytes on. Interleaved packets go from the input buffer
// straight to the depacketizer, datagrams through the reorder buffer first. The steps share that
// input buffer, the session id and the clocks for keep-alive and silence. Reading relies on a
// finished opening, and may run the handshake again to move from UDP to TCP.
constexpr size_t kInputSize = 256 * 1024;  // an interleaved packet is at most 64 KiB
constexpr size_t kDatagramSize = 65536;
constexpr size_t kLongestHead = 64 * 1024;
constexpr int kSliceMs = 50;  // how often a quiet wait looks at the stop
// TEARDOWN is a courtesy: a server that does not read gets only this long at a stop.
constexpr int kTeardownMs = 100;
// With the transport left to the client, a server whose UDP never arrives (a firewall, NAT) is
// asked again over TCP after this long.
constexpr auto kUdpGrace = std::chrono::seconds(2);
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// %XX escapes undone; false for a broken one.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        // Both digits must lie within the text: "%4" is refused, "%41" gives 'A'. The digit test
        // comes before stoi, which would throw on other characters.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return false;
        }
        *out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return true;
}

// The Content-Length of a head, answer or request alike; 0 without one.
size_t ContentLength(std::string_view head) {
    size_t at = 0;
    while (at < head.size()) {
        const size_t end = std::min(head.find('\n', at), head.size());
        const std::string_view line = head.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameText(line.substr(0, colon), "content-length")) {
            // strtoul skips the space and stops at the "\r". A value without digits gives 0, and
            // one too large gives the largest number, which the callers' length check refuses.
            return static_cast<size_t>(
                std::strtoul(std::string(line.substr(colon + 1)).c_str(), nullptr, 10));
        }
    }
    return 0;
}

// Comma-separated base64 parameter sets, each appended to `out` behind a start code.
bool AppendParameterSets(const std::string& list, std::vector<uint8_t>* out) {
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        at = end + 1;
        if (item.empty()) {
            continue;
        }
        std::vector<uint8_t> bytes(item.size());
        const int size =
            av_base64_decode(bytes.data(), item.c_str(), static_cast<int>(bytes.size()));
        if (size <= 0) {
            return false;
        }
        out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
        out->insert(out->end(), bytes.begin(), bytes.begin() + size);
    }
    return true;
}

std::string FormatValue(const SdpMedia& media, const char* key) {
    const auto found = media.format.find(key);
    return found != media.format.end() ? found->second : std::string();
}

}  // namespace

bool SplitRtspUrl(const std::string& url, RtspTarget* target) {
    constexpr std::string_view kScheme = "rtsp://";
    // A space or control byte would break the request line, into which the URL goes as it is.
    if (url.size() <= kScheme.size() || !SameText(url.substr(0, kScheme.size()), kScheme) ||
        std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f;
        })) {
        return false;
    }
    const std::string_view rest = std::string_view(url).substr(kScheme.size());
    const size_t slash = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, slash);
    // A query or fragment right after the host, or a '?' or '#' in a login: which of the two
    // it is, is FFmpeg's to read, as it was before this reader.
    if (authority.find_first_of("?#") != std::string_view::npos) {
        return false;
    }
    const std::string_view path = rest.substr(slash);
    *target = RtspTarget{};
    // The last '@' ends the login, so a raw '@' in a password stays part of it; the first ':'
    // splits user from password, so a password may hold more of them.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view login = authority.substr(0, at);
        const size_t colon = login.find(':');
        // The checks run on the unescaped text, since %22 or %0A hides a quote or line break until
        // then. HeaderFor puts the user name between quotes without escaping it, hence the refusal
        // of a quote.
        if (!Unescape(login.substr(0, colon), &target->user) ||
            (colon != std::string_view::npos &&
             !Unescape(login.substr(colon + 1), &target->password)) ||
            HasControlBytes(target->user) || HasControlBytes(target->password) ||
            target->user.find('"') != std::string::npos) {
            return false;
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        target->host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        target->host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (target->host.empty()) {
        return false;
    }
    if (!port.empty()) {
        // Five digits at most keep stoi from overflowing; the range test after it refuses 0 and
        // 65536 to 99999. An empty port keeps RtspTarget's default.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return false;
        }
        target->port = std::stoi(std::string(port));
        if (target->port < 1 || target->port > 65535) {
            return false;
        }
    }
    // Rebuilds the URL without the login, which m_auth supplies when the server asks. With the '@'
    // at index 7 and the slash at 15, the 7 characters from index 8 are host and port, and the
    // path follows.
    target->requestUrl =
        "rtsp://" +
        std::string(rest.substr(at == std::string_view::npos ? 0 : at + 1,
                                slash - (at == std::string_view::npos ? 0 : at + 1))) +
        std::string(path);
    return true;
}

// m_auth copies the login from m_target, since `target` has been moved from; that needs m_target
// declared before m_auth.
RtspSession::RtspSession(RtspTarget target, const Settings& settings, std::function<bool()> running)
    : m_target(std::move(target)),
      m_settings(settings),
      m_running(std::move(running)),
      m_auth(m_target.user, m_target.password),
      m_in(new uint8_t[kInputSize]),
      m_datagram(new uint8_t[kDatagramSize]) {}

RtspSession::~RtspSession() {
    if (m_tcp.Valid() && !m_session.empty()) {
        Send("TEARDOWN", ControlUrl(std::string()), {}, kTeardownMs);
    }
}

uint32_t RtspSession::FourCC() const {
    return m_codec == NalCodec::H264 ? SLUICE_CODEC_H264 : SLUICE_CODEC_H265;
}

RtspSession::Opened RtspSession::Fail(Opened how, intptr_t code, const std::string& text,
                                      std::string* why, intptr_t* outCode) {
    *why = text;
    *outCode = code;
    return how;
}

RtspSession::Opened RtspSession::Open(std::string* why, intptr_t* code) {
    // Transport::Tcp starts interleaved; the other settings start with UDP, and Auto may change to
    // TCP on a 461 answer or, in Next, after kUdpGrace.
    return Handshake(m_settings.transport == Transport::Tcp, why, code);
}

bool RtspSession::Send(const std::string& method, const std::string& url,
                       std::vector<std::string> headers, int timeoutMs) {
    // The id is empty until SETUP is answered, so DESCRIBE and SETUP go out without this header.
    if (!m_session.empty()) {
        headers.push_back("Session: " + m_session);
    }
    if (m_auth.Ready()) {
        headers.push_back(m_auth.HeaderFor(method, url));
    }
    headers.push_back("User-Agent: sluice");
    // The number goes up before the send, so afterwards m_sequence is the one ReadAnswer must look
    // for.
    const std::string text = RequestText(method, url, ++m_sequence, headers);
    return SendAll(m_tcp, text.data(), text.size(), timeoutMs);
}

bool RtspSession::Fill() {
    // An empty buffer starts at the front again. Otherwise the unread bytes move there once fewer
    // than 65540 bytes are free behind them, room for a 4-byte interleaved header and its largest
    // payload of 65535. Pointers into m_in from before the call are then stale.
    if (m_inBegin == m_inEnd) {
        m_inBegin = m_inEnd = 0;
    } else if (kInputSize - m_inEnd < kDatagramSize + 4) {
        std::memmove(m_in.get(), m_in.get() + m_inBegin, m_inEnd - m_inBegin);
        m_inEnd -= m_inBegin;
        m_inBegin = 0;
    }
    const long got = ReceiveSome(m_tcp, m_in.get() + m_inEnd, kInputSize - m_inEnd);
    if (got > 0) {
        m_inEnd += static_cast<size_t>(got);
    }
    return got > 0 || got == -1;
}

// Reads until the answer to `sequence` is whole. Playing here means that an answer came, whatever
// its status, which the caller must check. An incomplete message breaks out of the inner loop to
// wait for more bytes and is then parsed again from its start.
RtspSession::Opened RtspSession::ReadAnswer(uint32_t sequence, RtspResponse* response,
                                            std::string* why, intptr_t* code) {
    const std::string& shown = m_settings.shownUrl;
    for (;;) {
        while (m_inBegin < m_inEnd) {
            const uint8_t* data = m_in.get() + m_inBegin;
            const size_t available = m_inEnd - m_inBegin;
            if (data[0] == '$') {  // media that came before the answer: of no use yet
                // The payload length is big-endian in bytes 2 and 3: 5 and 120 give 1400 bytes, so
                // 1404 are skipped with the header.
                if (available < 4 || available < 4 + size_t{data[2]} * 256 + data[3]) {
                    break;
                }
                m_inBegin += 4 + size_t{data[2]} * 256 + data[3];
                continue;
            }
            const std::string_view text(reinterpret_cast<const char*>(data), available);
            const size_t head = ResponseHeadSize(text, kLongestHead);
            if (head == SIZE_MAX) {
                return Fail(Opened::NotSuitable, SLUICE_E_IO, "the server's answer does not parse",
                            why, code);
            }
            if (head == 0) {
                break;
            }
            const size_t length = ContentLength(text.substr(0, head));
            // Refused before head + length is added up, so a huge Content-Length cannot wrap the
            // sum. The limit of 192 KiB leaves 64 KiB of the buffer for the head.
            if (length > kInputSize - kDatagramSize) {
                return Fail(Opened::NotSuitable, SLUICE_E_IO, "the server's answer is too long",
                            why, code);
            }
            if (available < head + length) {
                break;
            }
            // Consumed before parsing, so that both `continue` paths go on with the next message.
            // `text` still points at the bytes, which stay put until Fill.
            m_inBegin += head + length;
            if (!ParseResponseHead(text.substr(0, head), response)) {
                continue;  // a request of the server's: nothing here needs one
            }
            const std::string* cseq = response->Header("CSeq");
            // An answer without CSeq is accepted as the one waited for.
            if (cseq != nullptr && std::strtoul(cseq->c_str(), nullptr, 10) != sequence) {
                continue;  // the answer to an earlier request
            }
            response->body.assign(text.substr(head, length));
            return Opened::Playing;
        }
        // One deadline, set in Handshake, covers the whole opening rather than each request.
        // Complete messages in the buffer are used before it is checked.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now())
                .count();
        if (left <= 0) {
            return Fail(Opened::TimedOut, SLUICE_E_TIMEOUT,
                        "opening " + shown + " timed out after " +
                            std::to_string(m_settings.connectTimeoutMs) + " ms",
                        why, code);
        }
        const Socket* sockets[1] = {&m_tcp};
        bool ready[1] = {false};
        WaitReadable(sockets, 1, static_cast<int>(std::min<long long>(left, kSliceMs)), ready);
        if (!m_running()) {
            return Opened::Stopped;
        }
        if (ready[0] && !Fill()) {
            return Fail(Opened::Failed, SLUICE_E_IO, shown + " closed the connection", why, code);
        }
    }
}

RtspSession::Opened RtspSession::Ask(const std::string& method, const std::string& url,
                                     const std::vector<std::string>& headers,
                                     RtspResponse* response, std::string* why, intptr_t* code) {
    // Two rounds at most. A 401 on the first updates m_auth and the request goes again, now with
    // an Authorization header for the new challenge and a new CSeq; a second 401 goes back to the
    // caller. A nonce that expires between requests is renewed the same way.
    for (int attempt = 0;; ++attempt) {
        if (!Send(method, url, headers)) {
            return Fail(Opened::Failed, SLUICE_E_IO,
                        "sending " + method + " to " + m_settings.shownUrl + " failed", why, code);
        }
        const Opened read = ReadAnswer(m_sequence, response, why, code);
        if (read != Opened::Playing || response->status != 401 || attempt > 0 ||
            m_target.user.empty() || !m_auth.Challenge(response->Headers("WWW-Authenticate"))) {
            return read;
        }
    }
}

std::string RtspSession::ControlUrl(const std::string& control) const {
    if (control.empty() || control == "*") {
        return m_base;
    }
    if (control.size() > 7 && SameText(control.substr(0, 7), "rtsp://")) {
        return control;
    }
    // A slash is added when the base does not end in one: base "live" and control "trackID=1" give
    // "live/trackID=1".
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
    if (audioWanted) {
        *why = "audio is asked for";
        return false;
    }
    size_t chosen = 0;
    // Settings number the video tracks from 1, and a `chosen` of 0 means none. kAllStreams fits a
    // lone video track; with two of them `chosen` stays 0 and the stream is refused.
    if (m_settings.video == kAllStreams && video.size() == 1) {
        chosen = 1;
    } else if (m_settings.video > 0 && static_cast<size_t>(m_settings.video) <= video.size()) {
        chosen = static_cast<size_t>(m_settings.video);
    }
    if (chosen == 0) {
        *why = "no single video track is asked for";
        return false;
    }
    // A copy, since the description is a local of Handshake while m_media is read for as long as
    // packets come.
    m_media = *video[chosen - 1];
    m_videoNumber = static_cast<uint32_t>(chosen);
    m_parameterSets.clear();
    // TakeRtp divides by the clock rate, so zero is refused here.
    if (m_media.protocol != "RTP/AVP" || m_media.clockRate == 0) {
        *why = "the track is carried as " + m_media.protocol;
        return false;
    }
    if (m_media.encoding == "H264") {
        m_codec = NalCodec::H264;
        const std::string mode = FormatValue(m_media, "packetization-mode");
        // No value means mode 0. Mode 2 sends NAL units out of decoding order, which sorting
        // packets by sequence number does not undo.
        if (!mode.empty() && mode != "0" && mode != "1") {
            *why = "interleaved packetization";
            return false;
        }
        AppendParameterSets(FormatValue(m_media, "sprop-parameter-sets"), &m_parameterSets);
    } else if (m_media.encoding == "H265") {
        m_codec = NalCodec::H265;
        const std::string donDiff = FormatValue(m_media, "sprop-max-don-diff");
        if (!donDiff.empty() && donDiff != "0") {
            *why = "interleaved packetization";
            return false;
        }
        for (const char* key : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
            AppendParameterSets(FormatValue(m_media, key), &m_parameterSets);
        }
    } else {
        *why = "the video is " + (m_media.encoding.empty() ? "unnamed" : m_media.encoding);
        return false;
    }
    m_onDemand = sdp.hasEnd;
    return true;
}

RtspSession::Opened RtspSession::Handshake(bool overTcp, std::string* why, intptr_t* code) {
    const std::string& url = m_target.requestUrl;
    const std::string& shown = m_settings.shownUrl;
    // Covers the connect and the requests together: with a connectTimeoutMs of 5000 and 2 seconds
    // spent connecting, the answers have 3 left.
    m_deadline = Clock::now() + std::chrono::milliseconds(m_settings.connectTimeoutMs);
    std::string error;
    switch (ConnectTcp(m_target.host, m_target.port, m_settings.connectTimeoutMs, m_running, &m_tcp,
                       &error)) {
        case NetResult::Ok:
            break;
        case NetResult::Stopped:
            return Opened::Stopped;
        case NetResult::TimedOut:
            return Fail(Opened::TimedOut, SLUICE_E_TIMEOUT,
                        "opening " + shown + " timed out after " +
                            std::to_string(m_settings.connectTimeoutMs) + " ms",
                        why, code);
        default:
            return Fail(Opened::Failed, SLUICE_E_IO, "opening " + shown + " failed: " + error, why,
                        code);
    }
    if (!PeerOf(m_tcp, &m_peer)) {
        return Fail(Opened::Failed, SLUICE_E_IO, "opening " + shown + " failed: no peer", why,
                    code);
    }

    RtspResponse answer;
    Opened step = Ask("DESCRIBE", url, {"Accept: application/sdp"}, &answer, why, code);
    if (step != Opened::Playing) {
        return step;
    }
    const auto refused = [&](const char* doing) {
        const intptr_t failure = answer.status == 404 ? SLUICE_E_NOT_FOUND : SLUICE_E_IO;
        std::string text = "opening " + shown + " failed: " + doing + " answered " +
                           std::to_string(answer.status) + " " + answer.reason;
        if (answer.status == 401) {
            text += m_target.user.empty() ? " (it asks for a login: give it in the URL)"
                                          : " (it refused the login)";
        }
        return Fail(Opened::Failed, failure, text, why, code);
    };
    if (answer.status >= 300 && answer.status < 400) {
        *why = "the server redirects";
        return Opened::NotSuitable;
    }
    // Ask has passed the offers to Challenge by now; still not Ready means that none was of a
    // scheme it reads. A login refused under a known scheme goes on to `refused` instead.
    if (answer.status == 401 && !m_target.user.empty() && !m_auth.Ready()) {
        *why = "the server asks for a login of a scheme read only by FFmpeg";
        return Opened::NotSuitable;
    }
    if (answer.status != 200) {
        return refused("DESCRIBE");
    }
    SdpDescription sdp;
    if (!ParseSdp(answer.body, &sdp)) {
        *why = "the session description does not parse";
        return Opened::NotSuitable;
    }
    if (!ChooseTrack(sdp, why)) {
        return Opened::NotSuitable;
    }
    const std::string* base = answer.Header("Content-Base");
    // The base for relative control names is Content-Base, else Content-Location, else the URL
    // asked for; an absolute control URL for the whole session overrides them. It must be set
    // before ControlUrl builds the SETUP URL.
    if (base == nullptr) {
        base = answer.Header("Content-Location");
    }
    m_base = base != nullptr && !base->empty() ? *base : url;
    if (sdp.control.size() > 7 && SameText(sdp.control.substr(0, 7), "rtsp://")) {
        m_base = sdp.control;
    }

    // Two passes at most: the second runs with overTcp set, which closes the 461 branch.
    for (;;) {
        std::string transport;
        if (overTcp) {
            transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1";
        } else {
            int port = 0;
            if (!OpenUdpPair(m_tcp, &m_rtp, &m_rtcp, &port)) {
                return Fail(Opened::Failed, SLUICE_E_IO,
                            "opening " + shown + " failed: no UDP ports for RTP", why, code);
            }
            transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                        std::to_string(port + 1);
        }
        step = Ask("SETUP", ControlUrl(m_media.control), {transport}, &answer, why, code);
        if (step != Opened::Playing) {
            return step;
        }
        if (answer.status == 461 && !overTcp && m_settings.transport == Transport::Auto) {
            m_rtp.Close();
            m_rtcp.Close();
            overTcp = true;  // the server takes no UDP: again, interleaved
            continue;
        }
        break;
    }
    if (answer.status != 200) {
        return refused("SETUP");
    }
    TransportReply reply;
    const std::string* transport = answer.Header("Transport");
    const std::string* session = answer.Header("Session");
    // The Session header is required because PLAY, keep-alive and TEARDOWN name the session by it.
    // An answer for the other transport would leave m_overTcp and m_channel at odds with how the
    // media comes.
    if (transport == nullptr || session == nullptr || !ParseTransport(*transport, &reply) ||
        reply.tcp != overTcp) {
        *why = "the server's answer to SETUP is of another transport";
        return Opened::NotSuitable;
    }
    int timeoutS = 60;
    m_session = SessionId(*session, &timeoutS);
    // Half the server's timeout leaves a margin for a late request: 60 gives 30 seconds. A timeout
    // of 1 would give 0 and an OPTIONS on each waiting round of Next; max makes it 1 second.
    m_keepAlive = std::chrono::seconds(std::max(1, timeoutS / 2));
    m_overTcp = overTcp;
    m_channel = overTcp ? reply.channel : 0;

    // An empty control gives the base, so PLAY addresses the session as a whole rather than the
    // track.
    step = Ask("PLAY", ControlUrl(std::string()), {"Range: npt=0.000-"}, &answer, why, code);
    if (step != Opened::Playing) {
        return step;
    }
    if (answer.status != 200) {
        return refused("PLAY");
    }
    // Fresh state for each handshake: after a switch to TCP no half-built unit, held packet or old
    // timestamp carries over, and the timeline starts at zero again. m_lastData begins here, or
    // time spent in the handshake would count as silence.
    m_depacketizer = NalDepacketizer(m_codec);
    m_reorder.Reset();
    m_lastTimestamp.reset();
    m_lastData = Clock::now();
    m_nextKeepAlive = m_lastData + m_keepAlive;
    m_anyData = false;
    return Opened::Playing;
}

void RtspSession::KeepAlive() {
    // The answer is not waited for: ParseInput steps over it when it comes.
    Send("OPTIONS", m_target.requestUrl, {});
    m_nextKeepAlive = Clock::now() + m_keepAlive;
}

RtspSession::Parsed RtspSession::TakeRtp(const uint8_t* data, size_t size) {
    RtpPacket packet;
    if (!ParseRtp(data, size, &packet) ||
        packet.payloadType != static_cast<uint8_t>(m_media.payloadType)) {
        return Parsed::Nothing;
    }
    if (!m_lastTimestamp) {
        // Times count from the first packet, not the first whole unit: a unit dropped at the
        // start does not shift the timeline.
        m_lastTimestamp = packet.timestamp;
        m_extended = m_first = packet.timestamp;
    }
    switch (m_depacketizer.Push(packet)) {
        case NalDepacketizer::Result::Pending:
        case NalDepacketizer::Result::Dropped:
            return Parsed::Nothing;
        case NalDepacketizer::Result::Complete:
            break;
    }
    const uint32_t timestamp = m_depacketizer.Timestamp();
    // The unsigned difference wraps and the signed cast reads it as a step either way: from
    // 0xFFFFFF00 to 0x00000100 it is +512, and a unit 3000 ticks earlier gives -3000. So the
    // timeline runs on when the 32-bit timestamp wraps.
    m_extended += static_cast<int32_t>(timestamp - *m_lastTimestamp);
    m_lastTimestamp = timestamp;
    // Multiplied before dividing to keep the precision: 3000 ticks at a clock rate of 90000 give
    // 33333 microseconds.
    m_unitTimeUs = (m_extended - m_first) * 1000000 / m_media.clockRate;
    return Parsed::Unit;
}

RtspSession::Parsed RtspSession::TakeDue() {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The pointer from Due lasts until the next call to the buffer, so each packet is parsed
    // before the next is asked for.
    while (m_reorder.Due(&data, &size)) {
        if (TakeRtp(data, size) == Parsed::Unit) {
            return Parsed::Unit;  // the rest waits for the next call
        }
    }
    return Parsed::Nothing;
}

RtspSession::Parsed RtspSession::TakeDatagram(const uint8_t* data, size_t size) {
    RtpPacket packet;
    // Checked before Arrive, because a stray packet's sequence number could look like a restart
    // and empty the buffer. TakeRtp parses again, since held packets reach it later as raw bytes.
    if (!ParseRtp(data, size, &packet) ||
        packet.payloadType != static_cast<uint8_t>(m_media.payloadType)) {
        return Parsed::Nothing;
    }
    // With 10 expected, packet 11 is Held; 10 is then Take and goes through first, and TakeDue
    // below delivers 11. If 10 already completes a unit, 11 waits for the TakeDue at the top of
    // Next. A Held packet may also make the buffer give up a missing one, so TakeDue runs in that
    // case too.
    if (m_reorder.Arrive(data, size, packet.sequence) == ReorderBuffer::Arrival::Take &&
        TakeRtp(data, size) == Parsed::Unit) {
        return Parsed::Unit;
    }
    return TakeDue();
}

RtspSession::Parsed RtspSession::ParseInput() {
    while (m_inBegin < m_inEnd) {
        const uint8_t* data = m_in.get() + m_inBegin;
        const size_t available = m_inEnd - m_inBegin;
        if (data[0] == '$') {
            if (available < 4) {
                return Parsed::Nothing;
            }
            const size_t length = size_t{data[2]} << 8 | data[3];
            if (available < 4 + length) {
                return Parsed::Nothing;
            }
            // Moved on before the packet is handled, so a return with a unit leaves the next call
            // at the following packet. `data` stays valid, as the bytes are moved in Fill and not
            // here.
            m_inBegin += 4 + length;
            // TCP keeps the order, so these packets skip the reorder buffer.
            if (data[1] == m_channel) {
                if (TakeRtp(data + 4, length) == Parsed::Unit) {
                    return Parsed::Unit;
                }
            } else if (data[1] == m_channel + 1 && RtcpSaysBye(data + 4, length)) {
                return Parsed::Ended;
            }
            continue;
        }
        // An answer (to OPTIONS) or a request of the server's: stepped over.
        const std::string_view text(reinterpret_cast<const char*>(data), available);
        const size_t head = ResponseHeadSize(text, kLongestHead);
        if (head == SIZE_MAX) {
            return Parsed::Failed;
        }
        if (head == 0) {
            return Parsed::Nothing;
        }
        const size_t length = ContentLength(text.substr(0, head));
        if (length > kInputSize - kDatagramSize) {
            return Parsed::Failed;
        }
        if (available < head + length) {
            return Parsed::Nothing;
        }
        m_inBegin += head + length;
    }
    return Parsed::Nothing;
}

RtspSession::Read RtspSession::Next() {
    for (;;) {
        // What is already held or buffered goes first: the sockets may stay quiet while a whole
        // unit waits in memory.
        if (TakeDue() == Parsed::Unit) {
            return Read::Unit;
        }
        switch (ParseInput()) {
            case Parsed::Unit:
                return Read::Unit;
            case Parsed::Ended:
                return Read::Ended;
            case Parsed::Failed:
                return Read::Failed;
            case Parsed::Nothing:
                break;
        }
        Clock::time_point now = Clock::now();
        if (now >= m_nextKeepAlive) {
            KeepAlive();
        }
        const Socket* sockets[3] = {&m_tcp, &m_rtp, &m_rtcp};
        bool ready[3] = {false, false, false};
        WaitReadable(sockets, 3, kSliceMs, ready);
        if (!m_running()) {
            return Read::Stopped;
        }
        now = Clock::now();
        if (ready[0]) {
            // Compares amounts, not positions, since Fill may move the bytes; it may also succeed
            // with nothing added. Over UDP, answers on this connection do not count as data, or
            // they would hide a silent stream.
            const size_t before = m_inEnd - m_inBegin;
            if (!Fill()) {
                return Read::Closed;
            }
            if (m_overTcp && m_inEnd - m_inBegin != before) {
                m_lastData = now;
            }
        }
        if (ready[1]) {
            long got = 0;
            // Reads until nothing more comes or a unit is done. The reorder buffer copies the
            // packets it holds, so m_datagram can be overwritten each time.
            while ((got = ReceiveFromPeer(m_rtp, m_peer, m_datagram.get(), kDatagramSize)) > 0) {
                m_lastData = now;
                m_anyData = true;
                if (TakeDatagram(m_datagram.get(), static_cast<size_t>(got)) == Parsed::Unit) {
                    return Read::Unit;
                }
            }
        }
        if (ready[2]) {
            long got = 0;
            while ((got = ReceiveFromPeer(m_rtcp, m_peer, m_datagram.get(), kDatagramSize)) > 0) {
                m_lastData = now;
                if (RtcpSaysBye(m_datagram.get(), static_cast<size_t>(got))) {
                    return Read::Ended;
                }
            }
        }
        // Tested before the read timeout, so a read timeout longer than kUdpGrace leaves room for
        // the TCP attempt. A successful switch sets m_overTcp, so it happens once.
        if (!m_overTcp && !m_anyData && m_settings.transport == Transport::Auto &&
            now - m_lastData > kUdpGrace) {
            // Nothing over UDP at all: the same request again, interleaved on the connection.
            Send("TEARDOWN", ControlUrl(std::string()), {}, kTeardownMs);
            // The new DESCRIBE must not name the old session, nor may the destructor tear it down
            // again. The input is emptied below for a like reason: half a message from the old
            // connection would be read as the start of the new one.
            m_session.clear();
            m_tcp.Close();
            m_rtp.Close();
            m_rtcp.Close();
            m_inBegin = m_inEnd = 0;
            std::string why;
            intptr_t code = 0;
            if (Handshake(true, &why, &code) != Opened::Playing) {
                return m_running() ? Read::Failed : Read::Stopped;
            }
            // Handshake has set m_lastData anew while `now` is from before it, so the round starts
            // over instead of comparing the two.
            continue;
        }
        if (now - m_lastData > std::chrono::milliseconds(m_settings.readTimeoutMs)) {
            return Read::TimedOut;
        }
    }
}

}  // namespace sluice::av::rtp
