// ScriptedRtspServer.h - an RTSP server on 127.0.0.1 that plays a script: the handshake (one
// H.264 track, or the description the script gives), then the script's media events over TCP or
// UDP as the client asks, then silence until the client goes. Each connection is served on a
// thread of its own, several at once. Sessions outlive their connections, as on cameras: one
// ends at its TEARDOWN or when its timeout passes without a request naming it. For what real
// servers will not do on cue: one frame and nothing more, a lost or swapped packet, a Digest
// login, media from another host, a session limit, junk between frames, an RTCP BYE mid-stream.
#ifndef SLUICE_TESTS_AV_SCRIPTEDRTSPSERVER_H
#define SLUICE_TESTS_AV_SCRIPTEDRTSPSERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RtpPackets.h"
#include "Workers.h"

namespace sluice::avtest {

using Clock = std::chrono::steady_clock;

// One thing sent once PLAY is answered, `delay` after the one before it was sent.
struct MediaEvent {
    enum class Kind {
        kRtp,   // TCP: on the track's channel N; UDP: from the track's server_port
        kRtcp,  // TCP: on channel N+1; UDP: from server_port+1 to the client's RTCP port
        kRaw,   // TCP: the bytes as they are on the connection (junk text, a '$' frame of any
                // channel, an empty one); UDP: one datagram from server_port to the RTP port
    };
    Kind kind = Kind::kRtp;
    Bytes bytes;
    std::chrono::milliseconds delay{0};
    int track = 0;  // the SETUP it goes with, counted from 0 in the order the client made them

    static MediaEvent Rtp(Bytes bytes, std::chrono::milliseconds delay = {}, int track = 0) {
        return {Kind::kRtp, std::move(bytes), delay, track};
    }
    static MediaEvent Rtcp(Bytes bytes, std::chrono::milliseconds delay = {}, int track = 0) {
        return {Kind::kRtcp, std::move(bytes), delay, track};
    }
    static MediaEvent Raw(Bytes bytes, std::chrono::milliseconds delay = {}, int track = 0) {
        return {Kind::kRaw, std::move(bytes), delay, track};
    }
};

struct Script {
    // Sent at PLAY in this order: `intruder` (UDP only), `packets`, `events`, then what
    // `generator` gives. Media stops at TEARDOWN, when the session times out, when the
    // connection that played closes, or when the server goes.
    std::vector<Bytes> packets;      // RTP of track 0, sent at once
    std::vector<MediaEvent> events;  // each after its delay
    // An endless source: called with 0, 1, 2... for each next event until it gives none (for a
    // session of its own on each session's media thread).
    std::function<std::optional<MediaEvent>(uint64_t index)> generator;
    bool refuseUdp = false;        // SETUP over UDP gets 461
    std::string password;          // not empty: a Digest login of "admin" with it
    std::vector<Bytes> intruder;   // UDP: sent first, from 127.0.0.2, to track 0's RTP port
    std::string sdp;               // the DESCRIBE body; empty: one H.264 track, control track1
    int sessionTimeoutS = 60;      // the Session header's timeout=, and how long a session lives
                                   // without a request naming it; 0: no timeout= (and 60 s)
    int channel = 0;               // TCP SETUP k is answered interleaved=N+2k-(N+2k+1), whatever
                                   // the client asked, and its media goes there
    std::optional<uint32_t> ssrc;  // ;ssrc= (8 hex digits) in every Transport answer
    size_t describeHeadBytes = 0;  // padding header lines of about this much in DESCRIBE's head
    int sessionLimit = 0;          // sessions alive at once, past which SETUP gets 503; 0: any
    std::string publicMethods;     // the Public header of OPTIONS answers, when set
    bool dropAfterMedia = false;   // the connection that played is cut after `events`
};

// A request as it came, and what it was answered.
struct RecordedRequest {
    std::string method;
    std::string text;  // the head, its last line's CRLF included, without the blank line
    Clock::time_point at;
    int connection = 0;    // 1 for the first connection
    int status = 0;        // the answer's status (also when the client had gone and missed it)
    bool playing = false;  // the connection had a session playing when it came
};

// A packet the client sent: RTCP reports over UDP, anything interleaved over TCP.
struct ClientPacket {
    Clock::time_point at;
    int channel = -1;  // the interleaved channel; -1 over UDP, to a track's server_port+1
    int track = 0;     // UDP: whose RTCP port it came to
    Bytes bytes;
};

class ScriptedRtspServer {
public:
    explicit ScriptedRtspServer(Script script = {});
    ~ScriptedRtspServer();
    ScriptedRtspServer(const ScriptedRtspServer&) = delete;
    ScriptedRtspServer& operator=(const ScriptedRtspServer&) = delete;

    // `login` is "user:password@" or empty.
    std::string Url(const std::string& login = "") const;
    int Port() const { return m_port; }

    std::vector<std::string> Requests();  // every request so far, in order (their heads)
    std::vector<RecordedRequest> RequestLog();
    int Count(const std::string& method);
    // True once a request of `method` came (before the call too), false after `timeout`.
    bool WaitForRequest(const std::string& method, std::chrono::milliseconds timeout);
    // The OPTIONS and GET_PARAMETER requests that came while their connection was playing.
    std::vector<RecordedRequest> KeepAlives();

    std::vector<ClientPacket> ClientPackets();
    // True once `count` packets came from clients, false after `timeout`.
    bool WaitForClientPackets(size_t count, std::chrono::milliseconds timeout);

    int Connections() const { return m_connections; }
    int LiveSessions();  // sessions neither torn down nor timed out

private:
    struct Session;
    struct Connection;

    void Accept();
    void Talk(const std::shared_ptr<Connection>& connection);
    // Records and answers one request; false once the client can no longer be answered.
    bool Record(const std::shared_ptr<Connection>& connection, const std::string& head,
                bool answering);
    bool LoginHolds(const std::string& request, const std::string& method) const;
    std::string Answer(const std::shared_ptr<Connection>& connection, const std::string& request,
                       int* status, std::shared_ptr<Session>* play);
    // SETUP's Transport and Session lines, or "" with `*line` an error status.
    std::string Setup(const std::string& request, std::string* line);
    // The live session that the request's Session header names, now touched; null when none.
    std::shared_ptr<Session> Named(const std::string& request);
    bool Alive(const Session& session, Clock::time_point now) const;
    void Play(std::shared_ptr<Connection> connection, std::shared_ptr<Session> session);
    void ReceiveRtcp(std::shared_ptr<Session> session);
    void Note(ClientPacket packet);

    const Script m_script;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<RecordedRequest> m_requests;                     // guarded by m_lock
    std::vector<ClientPacket> m_fromClients;                     // guarded by m_lock
    std::map<std::string, std::shared_ptr<Session>> m_sessions;  // guarded by m_lock
    int m_sessionsMade = 0;                                      // guarded by m_lock
    Workers m_workers;
    std::thread m_acceptor;
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_SCRIPTEDRTSPSERVER_H
