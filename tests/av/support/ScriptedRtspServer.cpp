// ScriptedRtspServer.cpp - the script, played over sockets of its own: one thread accepts, one
// per connection reads and answers, one per playing session sends its media, and one per
// session over UDP takes the client's RTCP.
#include "ScriptedRtspServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "RtspWire.h"
#include "Sockets.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

std::string Md5Hex(const std::string& text) {
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    // 32 digits and the terminator. Each snprintf writes two digits and a NUL, which the next one
    // overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    }
    return hex;
}

std::string DigestParameter(const std::string& header, const std::string& name) {
    const size_t at = header.find(name + "=\"");
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + name.size() + 2;
    return header.substr(from, header.find('"', from) - from);
}

// The packets leave from a socket of their own bound to `host`, so the receiver sees another
// source address than the server's. When the socket cannot be bound, nothing is sent and nobody is
// told.
void SendFrom(const char* host, int port, const std::vector<Bytes>& packets) {
    const int fd = BindUdp(0, nullptr, host);
    if (fd < 0) {
        return;
    }
    for (const Bytes& packet : packets) {
        SendDatagram(fd, port, packet.data(), packet.size());
    }
    close(fd);
}

// Header lines of about `bytes` in all, for a head far longer than any camera's.
std::string Padding(size_t bytes) {
    std::string lines;
    for (int n = 0; lines.size() < bytes; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "X-Padding-%05d: ", n);
        // Each line is 17 + 1000 + 2 = 1019 bytes, so asking for 2000 gives two lines, 2038 bytes,
        // and asking for 0 gives none. The number keeps the header names distinct.
        lines += name + std::string(1000, 'x') + "\r\n";
    }
    return lines;
}

// One SETUP of a session: where its media goes.
struct Track {
    bool udp = false;
    int clientRtp = 0;
    int clientRtcp = 0;
    UdpPair ports;    // UDP: the server_port pair announced, RTP and RTCP sent from it
    int channel = 0;  // TCP: its RTP channel, RTCP on the next
};

// What a media thread needs of a track, copied so that no lock is held while sending.
struct TrackRoute {
    bool udp = false;
    int clientRtp = 0;
    int clientRtcp = 0;
    // Copied from the track's UdpPair and not owned here; Play holds the session, and with it the
    // track, for as long as it uses them.
    int rtpFd = -1;
    int rtcpFd = -1;
    int channel = 0;
};

}  // namespace

// Held by m_sessions, by connections and by the media and RTCP threads at once. Erasing it from
// the map therefore does not pull it from under a thread that still runs.
struct ScriptedRtspServer::Session {
    // Set before the session enters m_sessions and not changed afterwards, so it is read without
    // the lock.
    std::string id;
    // All guarded by the server's lock.
    std::vector<std::unique_ptr<Track>> tracks;
    // Moved forward by Named whenever a request names the session; Alive measures the timeout from
    // here.
    Clock::time_point lastRequest;
    bool tornDown = false;
    // Set by the first PLAY and not cleared by PAUSE or TEARDOWN, so a session gets one media
    // thread in its life.
    bool playing = false;
    bool receiving = false;  // its RTCP thread runs
};

// Shared by the thread that reads it and any media thread. The descriptor is closed when the last
// of them lets go, so its number cannot be reused for another socket while media may still be
// written to it.
struct ScriptedRtspServer::Connection {
    Connection(int descriptor, int count) : fd(descriptor), number(count) {}
    ~Connection() { close(fd); }
    const int fd;
    const int number;
    std::mutex sendLock;  // answers and media take turns, whole messages and frames at a time
    // Set when Talk ends; the media thread polls it to know that its client is gone.
    std::atomic<bool> closed{false};
    std::shared_ptr<Session> playing;  // guarded by the server's lock
};

// The socket is opened before the thread starts, because Accept reads m_fd without a lock.
ScriptedRtspServer::ScriptedRtspServer(Script script) : m_script(std::move(script)) {
    m_fd = ListenTcp(0, &m_port);
    m_acceptor = std::thread([this] { Accept(); });
}

ScriptedRtspServer::~ScriptedRtspServer() {
    m_stop = true;
    // The acceptor goes first since it adds workers for new connections. The listening socket is
    // closed last, when nothing polls it any more.
    m_acceptor.join();
    m_workers.JoinAll();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// `login` is put in as it stands, so a non-empty one must bring its own '@'.
std::string ScriptedRtspServer::Url(const std::string& login) const {
    return "rtsp://" + login + "127.0.0.1:" + std::to_string(m_port) + "/cam";
}

std::vector<std::string> ScriptedRtspServer::Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> texts;
    for (const RecordedRequest& request : m_requests) {
        texts.push_back(request.text);
    }
    return texts;
}

std::vector<RecordedRequest> ScriptedRtspServer::RequestLog() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

int ScriptedRtspServer::Count(const std::string& method) {
    std::lock_guard<std::mutex> guard(m_lock);
    int count = 0;
    for (const RecordedRequest& request : m_requests) {
        count += request.method == method ? 1 : 0;
    }
    return count;
}

// Looks through the whole log, so a request that came before the call counts and returns true at
// once.
bool ScriptedRtspServer::WaitForRequest(const std::string& method,
                                        std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] {
        for (const RecordedRequest& request : m_requests) {
            if (request.method == method) {
                return true;
            }
        }
        return false;
    });
}

std::vector<RecordedRequest> ScriptedRtspServer::KeepAlives() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : m_requests) {
        // `playing` is the connection's state from before the request was answered, so an OPTIONS
        // sent ahead of PLAY is not counted.
        if (request.playing && (request.method == "OPTIONS" || request.method == "GET_PARAMETER")) {
            found.push_back(request);
        }
    }
    return found;
}

std::vector<ClientPacket> ScriptedRtspServer::ClientPackets() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fromClients;
}

// `count` is the total since the server started, not the number still to come.
bool ScriptedRtspServer::WaitForClientPackets(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_fromClients.size() >= count; });
}

int ScriptedRtspServer::LiveSessions() {
    std::lock_guard<std::mutex> guard(m_lock);
    int count = 0;
    for (const auto& entry : m_sessions) {
        // Sessions that ended stay in the map until a later SETUP clears them out, so the size of
        // the map would count too many.
        count += Alive(*entry.second, Clock::now()) ? 1 : 0;
    }
    return count;
}

void ScriptedRtspServer::Accept() {
    while (!m_stop) {
        // The wait is short so that m_stop is noticed within about 50 ms; a blocking accept would
        // hold up the destructor.
        if (m_fd < 0 || !WaitReadable(m_fd, 50ms)) {
            continue;
        }
        // SOCK_CLOEXEC keeps the connection out of programs the test process starts; a child that
        // inherited it would hold it open after the server closed its own.
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            auto connection = std::make_shared<Connection>(fd, ++m_connections);
            m_workers.Start([this, connection] { Talk(connection); });
        }
    }
}

void ScriptedRtspServer::Talk(const std::shared_ptr<Connection>& connection) {
    std::string pending;
    std::vector<char> chunk(65536);
    bool answering = true;  // false once the client can no longer be told anything
    // Read to the end even when answers no longer go out: a client that writes TEARDOWN and
    // closes at once has its TEARDOWN recorded all the same.
    while (!m_stop) {
        if (!WaitReadable(connection->fd, 50ms)) {
            continue;
        }
        const ssize_t n = read(connection->fd, chunk.data(), chunk.size());
        if (n <= 0) {
            break;
        }
        // A read may end in the middle of a message or bring several, so the bytes collect here
        // and the loop below takes out every complete piece.
        pending.append(chunk.data(), static_cast<size_t>(n));
        for (WirePiece piece = NextPiece(pending); piece.kind != WirePiece::Kind::kIncomplete;
             piece = NextPiece(pending)) {
            if (piece.kind == WirePiece::Kind::kFrame) {
                // The 4 bytes of '$', channel and length are cut off. The third value is the
                // track, which is left at 0 for TCP, where the channel tells the packets apart.
                Note({Clock::now(), piece.channel, 0,
                      Bytes(pending.begin() + 4, pending.begin() + piece.size)});
            } else {
                // headSize counts the blank line; taking off 2 leaves a text that ends with the
                // last header's own line break. The message's body is dropped.
                answering = Record(connection, pending.substr(0, piece.headSize - 2), answering);
            }
            pending.erase(0, piece.size);
        }
    }
    connection->closed = true;
}

bool ScriptedRtspServer::Record(const std::shared_ptr<Connection>& connection,
                                const std::string& head, bool answering) {
    RecordedRequest request;
    request.method = FirstWord(head);
    request.text = head;
    request.at = Clock::now();
    request.connection = connection->number;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Read before Answer, which changes it: the PLAY that starts the media is logged as not
        // playing, and the TEARDOWN that ends it as playing.
        request.playing = connection->playing != nullptr;
    }
    std::shared_ptr<Session> play;
    // Runs even when the reply can no longer be sent, so that a late TEARDOWN still ends its
    // session.
    const std::string reply = Answer(connection, head, &request.status, &play);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Logged before the reply goes out, so a client that has its answer can count on the
        // request being in the log.
        m_requests.push_back(request);
    }
    m_changed.notify_all();
    if (!answering) {
        return false;
    }
    {
        // Media of an earlier PLAY may be going out on this connection, and a reply must not land
        // inside one of its frames.
        std::lock_guard<std::mutex> guard(connection->sendLock);
        if (!SendAll(connection->fd, reply, [this] { return !m_stop; })) {
            return false;
        }
    }
    // The media thread starts only after the PLAY reply has been sent, so no frame of it comes
    // ahead of that answer.
    if (play != nullptr) {
        m_workers.Start([this, connection, play] { Play(connection, play); });
    }
    return true;
}

// Checks Digest without qop: MD5(HA1:nonce:HA2), with HA1 from user, realm and password and HA2
// from method and URI. The method is part of the hash, so a response computed for DESCRIBE does
// not hold for SETUP. With no password in the script, every request passes.
bool ScriptedRtspServer::LoginHolds(const std::string& request, const std::string& method) const {
    if (m_script.password.empty()) {
        return true;
    }
    const std::string header = HeaderValue(request, "Authorization");
    if (header.rfind("Digest ", 0) != 0 || DigestParameter(header, "nonce") != "n0nce") {
        return false;
    }
    const std::string uri = DigestParameter(header, "uri");
    const std::string ha1 = Md5Hex("admin:cam:" + m_script.password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    return DigestParameter(header, "username") == "admin" &&
           DigestParameter(header, "response") == Md5Hex(ha1 + ":n0nce:" + ha2);
}

// The caller holds m_lock. With a timeout of 5, a session last named at second 0 lives at 4.9 and
// is over at 5; 0 in the script means 60 seconds.
bool ScriptedRtspServer::Alive(const Session& session, Clock::time_point now) const {
    const int timeout = m_script.sessionTimeoutS > 0 ? m_script.sessionTimeoutS : 60;
    return !session.tornDown && now - session.lastRequest < std::chrono::seconds(timeout);
}

// Finds the live session a request names and restarts its timeout. An expired or torn down one
// counts as unknown, even while it is still in the map. It takes m_lock itself, so it must not be
// called with that lock held.
std::shared_ptr<ScriptedRtspServer::Session> ScriptedRtspServer::Named(const std::string& request) {
    const std::string header = HeaderValue(request, "Session");
    if (header.empty()) {
        return nullptr;
    }
    // Cuts off parameters: "12345678;timeout=60" is looked up as "12345678".
    const std::string id = header.substr(0, header.find(';'));
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(id);
    const Clock::time_point now = Clock::now();
    if (found == m_sessions.end() || !Alive(*found->second, now)) {
        return nullptr;
    }
    found->second->lastRequest = now;
    return found->second;
}

std::string ScriptedRtspServer::Answer(const std::shared_ptr<Connection>& connection,
                                       const std::string& request, int* status,
                                       std::shared_ptr<Session>* play) {
    const std::string method = FirstWord(request);
    std::string line = "200 OK";
    std::string head;
    std::string body;
    const bool needsSession = method == "PLAY" || method == "PAUSE" || method == "TEARDOWN" ||
                              method == "GET_PARAMETER" || method == "SET_PARAMETER";
    // Done for OPTIONS and DESCRIBE too, so an OPTIONS that names its session keeps it alive.
    // SETUP is left out because Setup does its own lookup.
    const std::shared_ptr<Session> session = method == "SETUP" ? nullptr : Named(request);
    if (!LoginHolds(request, method)) {
        line = "401 Unauthorized";
        head += "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\"\r\n";
    } else if (method == "OPTIONS") {
        if (!m_script.publicMethods.empty()) {
            head += "Public: " + m_script.publicMethods + "\r\n";
        }
    } else if (method == "DESCRIBE") {
        body = !m_script.sdp.empty()
                   ? m_script.sdp
                   : "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
                     "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                     "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
        // The base URL ends in '/', so the relative "track1" of the SDP resolves below it. The
        // padding makes the head as long as the script wants.
        head += "Content-Base: " + Url() + "/\r\nContent-Type: application/sdp\r\n" +
                Padding(m_script.describeHeadBytes);
    } else if (method == "SETUP") {
        // On failure Setup puts the error into `line` and returns no headers.
        head += Setup(request, &line);
    } else if (needsSession && session == nullptr) {
        line = "454 Session Not Found";
    } else if (needsSession) {
        head += "Session: " + session->id + "\r\n";
        // Taken only now, because Named and Setup above lock it themselves and the mutex is not
        // recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        if (method == "PLAY") {
            head += "Range: npt=0.000-\r\n";
            // A repeated PLAY is answered with 200 as well, but `play` stays null and no second
            // media thread starts.
            if (!session->playing) {
                session->playing = true;
                *play = session;
            }
            connection->playing = session;
        } else if (method == "TEARDOWN") {
            // Only marks the session: its media and RTCP threads see it through Alive and end, and
            // the map entry goes at a later SETUP.
            session->tornDown = true;
            if (connection->playing == session) {
                connection->playing = nullptr;
            }
        }
    }
    *status = std::atoi(line.c_str());
    // The CSeq is echoed so that the client can match the answer to its request. Content-Length is
    // sent even when it is 0.
    return "RTSP/1.0 " + line + "\r\nCSeq: " + HeaderValue(request, "CSeq") + "\r\n" + head +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ScriptedRtspServer::Setup(const std::string& request, std::string* line) {
    const std::string transport = HeaderValue(request, "Transport");
    const std::string clientPort = ParameterOf(transport, "client_port");
    auto track = std::make_unique<Track>();
    // A client_port makes the track UDP, anything else TCP. The interleaved channels a client asks
    // for are not read; the script decides them.
    track->udp = !clientPort.empty();
    if (track->udp && m_script.refuseUdp) {
        *line = "461 Unsupported Transport";
        return {};
    }
    // The order matters: the server's ports are opened only for a UDP track whose client ports
    // could be read.
    if (track->udp &&
        (!PortPair(clientPort, &track->clientRtp, &track->clientRtcp) || !track->ports.Open())) {
        *line = "500 Internal Server Error";
        return {};
    }
    std::shared_ptr<Session> session;
    // A SETUP that names a session adds a track to it; one without a Session header makes a new
    // session.
    if (!HeaderValue(request, "Session").empty()) {
        session = Named(request);
        if (session == nullptr) {
            *line = "454 Session Not Found";
            return {};
        }
    }
    std::string answer;
    bool receive = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const Clock::time_point now = Clock::now();
        if (session == nullptr) {
            // Ended sessions are cleared before the limit is checked. With a limit of 1, a client
            // that tore down its session can set up the next one at once instead of getting 503.
            for (auto it = m_sessions.begin(); it != m_sessions.end();) {
                it = Alive(*it->second, now) ? std::next(it) : m_sessions.erase(it);
            }
            if (m_script.sessionLimit > 0 &&
                static_cast<int>(m_sessions.size()) >= m_script.sessionLimit) {
                *line = "503 Service Unavailable";
                return {};
            }
            session = std::make_shared<Session>();
            // The counter only goes up, so an id is not given out again after its session is
            // erased.
            session->id = std::to_string(12345678 + m_sessionsMade++);
            session->lastRequest = now;
            m_sessions[session->id] = session;
        }
        // Tracks are numbered in the order of their SETUPs, and the script's events address them
        // by that number.
        const int index = static_cast<int>(session->tracks.size());
        if (track->udp) {
            answer = "RTP/AVP;unicast;client_port=" + std::to_string(track->clientRtp) + "-" +
                     std::to_string(track->clientRtcp) +
                     ";server_port=" + std::to_string(track->ports.port) + "-" +
                     std::to_string(track->ports.port + 1);
            // One thread takes the RTCP of all the session's tracks, so only the first UDP track
            // asks for it.
            receive = !session->receiving;
            session->receiving = true;
        } else {
            // Each track takes two channels, RTP and then RTCP: from a first channel of 0, track 0
            // gets 0-1 and track 1 gets 2-3.
            track->channel = m_script.channel + 2 * index;
            answer = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(track->channel) + "-" +
                     std::to_string(track->channel + 1);
        }
        session->tracks.push_back(std::move(track));
    }
    if (m_script.ssrc) {
        // ";ssrc=", eight hex digits and the terminator take 15 of the 16 bytes.
        char ssrc[16];
        std::snprintf(ssrc, sizeof ssrc, ";ssrc=%08X", *m_script.ssrc);
        answer += ssrc;
    }
    // The track is in the session by now, so the thread's first poll already covers it.
    if (receive) {
        m_workers.Start([this, session] { ReceiveRtcp(session); });
    }
    std::string head = "Transport: " + answer + "\r\nSession: " + session->id;
    if (m_script.sessionTimeoutS > 0) {
        head += ";timeout=" + std::to_string(m_script.sessionTimeoutS);
    }
    return head + "\r\n";
}

// Sends the script in order: intruder packets, plain packets, timed events, then either the drop
// or the generator. Both pointers are taken by value, so the connection and the session outlive
// their other holders while this thread runs.
void ScriptedRtspServer::Play(std::shared_ptr<Connection> connection,
                              std::shared_ptr<Session> session) {
    std::vector<TrackRoute> routes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The routes are fixed here: a track set up after PLAY gets no media from this thread.
        for (const auto& track : session->tracks) {
            routes.push_back({track->udp, track->clientRtp, track->clientRtcp, track->ports.rtp,
                              track->ports.rtcp, track->channel});
        }
    }
    // Given to SendAll while sendLock is held, and takes m_lock itself. The order is therefore
    // sendLock first, then m_lock; taking sendLock under m_lock could deadlock.
    const auto keepGoing = [&] {
        if (m_stop || connection->closed) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        return Alive(*session, Clock::now());
    };
    const auto send = [&](const MediaEvent& event) {
        // Events for a track the client did not set up are skipped, so one script serves clients
        // that take fewer tracks.
        if (event.track < 0 || event.track >= static_cast<int>(routes.size())) {
            return;
        }
        const TrackRoute& route = routes[static_cast<size_t>(event.track)];
        const bool rtcp = event.kind == MediaEvent::Kind::kRtcp;
        // Over UDP there is no '$' framing, and anything but RTCP, raw bytes included, goes to the
        // client's RTP port.
        if (route.udp) {
            SendDatagram(rtcp ? route.rtcpFd : route.rtpFd,
                         rtcp ? route.clientRtcp : route.clientRtp, event.bytes.data(),
                         event.bytes.size());
            return;
        }
        // Raw bytes go out as the script has them, with no frame put around them; RTCP takes the
        // channel after the track's RTP.
        const Bytes framed =
            event.kind == MediaEvent::Kind::kRaw
                ? event.bytes
                : InterleavedFrame(static_cast<uint8_t>(route.channel + (rtcp ? 1 : 0)),
                                   event.bytes);
        // Held for the whole frame, so that a reply from Talk cannot split it.
        std::lock_guard<std::mutex> guard(connection->sendLock);
        SendAll(connection->fd, framed.data(), framed.size(), keepGoing);
    };
    // Waits out `delay` in short steps, so that a client that goes is noticed at once.
    const auto wait = [&](std::chrono::milliseconds delay) {
        const Clock::time_point until = Clock::now() + delay;
        while (keepGoing()) {
            const Clock::duration left = until - Clock::now();
            if (left <= Clock::duration::zero()) {
                return true;
            }
            // At most 10 ms at a time: a delay of 25 ms takes about three sleeps, with keepGoing
            // asked before each.
            std::this_thread::sleep_for(std::min<Clock::duration>(left, 10ms));
        }
        return false;
    };
    // Sent ahead of the real media and from another loopback address, to the first track's RTP
    // port. Over TCP this is skipped, as there is no port to send to.
    if (!routes.empty() && routes[0].udp) {
        SendFrom("127.0.0.2", routes[0].clientRtp, m_script.intruder);
    }
    for (const Bytes& packet : m_script.packets) {
        send(MediaEvent::Rtp(packet));
    }
    for (const MediaEvent& event : m_script.events) {
        // A false wait means the client, the session or the server has ended, so the rest of the
        // script is dropped as well.
        if (!wait(event.delay)) {
            return;
        }
        send(event);
    }
    if (m_script.dropAfterMedia) {
        // A server that dies mid-stream: the connection goes, no goodbye.
        shutdown(connection->fd, SHUT_RDWR);
        // shutdown ends the connection but leaves the descriptor to its owner: Talk's read returns
        // and the last holder closes it.
        return;
    }
    if (!m_script.generator) {
        return;
    }
    // The generator is called with 0, 1, 2 and so on, on this thread and with no lock held. The
    // media ends when it returns nothing or the wait is cut short.
    for (uint64_t index = 0;; ++index) {
        const std::optional<MediaEvent> event = m_script.generator(index);
        if (!event || !wait(event->delay)) {
            return;
        }
        send(*event);
    }
}

// Runs until the session is torn down or times out, or the server stops. Holding the session keeps
// its tracks' sockets in place for the poll.
void ScriptedRtspServer::ReceiveRtcp(std::shared_ptr<Session> session) {
    Bytes datagram;
    while (!m_stop) {
        // Built anew each round, so a track added by a later SETUP is listened to from the next
        // round on.
        std::vector<pollfd> ready;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!Alive(*session, Clock::now())) {
                return;
            }
            for (const auto& track : session->tracks) {
                // Two entries per track, and the code below relies on their order: entry 2 is the
                // RTCP socket of track 1, entry 3 its RTP socket.
                ready.push_back({track->ports.rtcp, POLLIN, 0});
                ready.push_back({track->ports.rtp, POLLIN, 0});  // hole punches, dropped
            }
        }
        // The 50 ms limit brings the loop back to check m_stop and the session even when nothing
        // arrives.
        if (poll(ready.data(), ready.size(), 50) <= 0) {
            continue;
        }
        for (size_t i = 0; i < ready.size(); ++i) {
            // The datagram is read before the odd entries are skipped; a hole punch left in its
            // socket would make every later poll return at once.
            if ((ready[i].revents & POLLIN) == 0 || !ReceiveDatagram(ready[i].fd, &datagram) ||
                i % 2 == 1) {
                continue;
            }
            // Channel -1 marks a packet that came over UDP. lastRequest is not touched, so RTCP
            // alone does not keep a session alive here.
            Note({Clock::now(), -1, static_cast<int>(i / 2), datagram});
        }
    }
}

void ScriptedRtspServer::Note(ClientPacket packet) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fromClients.push_back(std::move(packet));
    }
    // Both waits share m_changed, so a wake-up may be for the other one and each checks its own
    // condition again. Notifying after the lock is released lets the woken thread take it at once.
    m_changed.notify_all();
}

}  // namespace sluice::avtest
