// RtspConnection.h - the TCP connection to an RTSP server: requests out (CSeq, Session, the
// login once the server asked for it), answers in, and the bytes of interleaved media that
// follow on the same connection once PLAY is answered. Used by the plugin's own client for its
// handshake and media, and by the relay that lets FFmpeg's client use the same connection.
#ifndef SLUICE_AV_RTP_RTSPCONNECTION_H
#define SLUICE_AV_RTP_RTSPCONNECTION_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InBuffer.h"
#include "NetSocket.h"
#include "RtspAuth.h"
#include "RtspFraming.h"
#include "RtspMessage.h"

namespace sluice::av::rtp {

// How one step of the talk with a server ended: its own type, so that each step (connect,
// DESCRIBE, SETUP, PLAY) says in one value what happened and why.
struct Step {
    enum class Result {
        Done,
        NotSuitable,  // the source is not for the plugin's own client: FFmpeg's reads it
        Failed,
        TimedOut,
        Stopped,  // the run was stopped
    };
    Result result = Result::Done;
    intptr_t code = 0;       // the SLUICE_E_* code of Failed and TimedOut
    std::string why;         // in words: what failed, or why the source is not suitable
    bool retryable = false;  // Failed or TimedOut for a reason that may pass (network, a busy
                             // server), not for one that stays (no such path, a wrong login)

    bool Ok() const { return result == Result::Done; }
    static Step Done() { return {}; }
    static Step Unsuitable(std::string why) {
        return {Result::NotSuitable, 0, std::move(why), false};
    }
    static Step Fail(intptr_t code, std::string why, bool retryable) {
        return {Result::Failed, code, std::move(why), retryable};
    }
    static Step Timeout(std::string why);
    static Step Stop() { return {Result::Stopped, 0, "stopped", false}; }
};

class RtspConnection {
public:
    using Clock = std::chrono::steady_clock;

    // `shownUrl` is what texts say: the URL without its password.
    RtspConnection(std::string user, std::string password, std::string shownUrl,
                   std::function<bool()> running);
    RtspConnection(const RtspConnection&) = delete;
    RtspConnection& operator=(const RtspConnection&) = delete;

    // Connects within `timeoutMs` (a stop cuts it short).
    Step Connect(const std::string& host, int port, int timeoutMs);
    bool Connected() const { return m_socket.Valid(); }
    const Socket& Handle() const { return m_socket; }
    const Peer& Server() const { return m_peer; }

    // Sends a request: CSeq, the Session once there is one, Authorization once the server
    // asked for a login, then `headers`. False when it cannot go out within `timeoutMs`.
    bool Send(const std::string& method, const std::string& url,
              const std::vector<std::string>& headers, int timeoutMs = 1000);
    // Sends a request and reads its answer by `deadline`, answering a 401 once with the login;
    // interleaved data and answers to earlier requests that come first are stepped over.
    Step Ask(const std::string& method, const std::string& url,
             const std::vector<std::string>& headers, Clock::time_point deadline,
             RtspResponse* answer);
    uint32_t LastSequence() const { return m_sequence; }

    // The Session header's id (without its timeout), sent with every request once set.
    void SetSession(std::string id) { m_session = std::move(id); }
    const std::string& Session() const { return m_session; }
    bool HasLogin() const { return !m_user.empty(); }
    bool LoginReady() const { return m_auth.Ready(); }
    RtspAuth& Auth() { return m_auth; }
    const std::string& ShownUrl() const { return m_shownUrl; }
    const FramingLimits& Limits() const { return m_limits; }

    // The bytes read and not yet taken, for the media loop: the first item is NextFramed's.
    const uint8_t* Pending() const { return m_in.Pending(); }
    size_t PendingSize() const { return m_in.PendingSize(); }
    void Consume(size_t bytes) { m_in.Consume(bytes); }
    using Filled = InBuffer::Filled;
    // Reads what the connection has, without waiting.
    Filled Fill() { return m_in.Fill(m_socket); }

    void Close();

private:
    Step ReadAnswer(uint32_t sequence, Clock::time_point deadline, RtspResponse* answer);

    std::string m_user;
    RtspAuth m_auth;
    std::string m_shownUrl;
    std::function<bool()> m_running;
    FramingLimits m_limits;
    Socket m_socket;
    Peer m_peer;
    uint32_t m_sequence = 0;
    std::string m_session;
    InBuffer m_in;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPCONNECTION_H
