// RtspConnection.cpp - requests, answers and the input buffer of one RTSP connection.
#include "RtspConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Text.h"
#include "sluice/SluiceMedia.h"

namespace sluice::av::rtp {
namespace {

// Runs the request and answer side of an RTSP connection. Send numbers a request and writes it
// out, and ReadAnswer picks its answer out of a byte stream that may also carry media frames and
// older answers. Ask joins the two and repeats them once when a 401 can be met with the login.
// They share the socket, the input buffer, the sequence number and the session id, so Connect has
// to succeed first.
constexpr int kSliceMs = 50;  // how often a wait looks at the stop

}  // namespace

Step Step::Timeout(std::string why) {
    return {Result::TimedOut, SLUICE_E_TIMEOUT, std::move(why), true};
}

// m_user copies `user` before m_auth moves from it, and m_in is built from m_limits. Members are
// initialised in the order the class declares them, so m_user must stay ahead of m_auth there, and
// m_limits ahead of m_in.
RtspConnection::RtspConnection(std::string user, std::string password, std::string shownUrl,
                               std::function<bool()> running)
    : m_user(user),
      m_auth(std::move(user), std::move(password)),
      m_shownUrl(std::move(shownUrl)),
      m_running(std::move(running)),
      m_in(m_limits) {}

// The buffer goes with the socket, or leftover bytes would be read as the start of the next
// connection's answers. The session id, the login state and the sequence number stay as they are.
void RtspConnection::Close() {
    m_socket.Close();
    m_in.Clear();
}

Step RtspConnection::Connect(const std::string& host, int port, int timeoutMs) {
    Close();
    std::string error;
    switch (ConnectTcp(host, port, timeoutMs, m_running, &m_socket, &error)) {
        case NetResult::Ok:
            break;
        case NetResult::Stopped:
            return Step::Stop();
        case NetResult::TimedOut:
            return Step::Timeout("opening " + m_shownUrl + " timed out after " +
                                 std::to_string(timeoutMs) + " ms");
        default:
            return Step::Fail(SLUICE_E_IO, "opening " + m_shownUrl + " failed: " + error, true);
    }
    // The peer is what Server() hands out for telling the server's datagrams from others, so a
    // connection without one is closed again and counts as failed.
    if (!PeerOf(m_socket, &m_peer)) {
        Close();
        return Step::Fail(SLUICE_E_IO, "opening " + m_shownUrl + " failed: no peer", true);
    }
    return Step::Done();
}

bool RtspConnection::Send(const std::string& method, const std::string& url,
                          const std::vector<std::string>& headers, int timeoutMs) {
    // On the wire the caller's headers follow CSeq, and Session, Authorization and User-Agent come
    // after them. m_sequence starts at 0 and is raised before use, so the first request carries
    // CSeq 1, and a failed send uses up its number too.
    std::vector<std::string> all = headers;
    if (!m_session.empty()) {
        all.push_back("Session: " + m_session);
    }
    if (m_auth.Ready()) {
        all.push_back(m_auth.HeaderFor(method, url));
    }
    all.push_back("User-Agent: sluice");
    const std::string text = RequestText(method, url, ++m_sequence, all);
    return SendAll(m_socket, text.data(), text.size(), timeoutMs);
}

Step RtspConnection::ReadAnswer(uint32_t sequence, Clock::time_point deadline,
                                RtspResponse* answer) {
    for (;;) {
        while (PendingSize() > 0) {
            const Framed item = NextFramed(Pending(), PendingSize(), m_limits);
            // The bytes of an unfinished item stay pending, and the next Fill adds to them.
            if (item.kind == Framed::Kind::Partial) {
                break;
            }
            if (item.kind == Framed::Kind::HeadTooLong) {
                return Step::Fail(SLUICE_E_IO,
                                  "opening " + m_shownUrl + " failed: the head of its answer " +
                                      "passes " + std::to_string(m_limits.longestHead / 1024) +
                                      " KiB",
                                  false);
            }
            if (item.kind == Framed::Kind::BodyTooLong) {
                return Step::Fail(SLUICE_E_IO,
                                  "opening " + m_shownUrl + " failed: its answer's body passes " +
                                      std::to_string(m_limits.longestBody / 1024) + " KiB",
                                  false);
            }
            // This pointer is still read after Consume, up to the copy of the body below, so no
            // Fill may come in between.
            const char* text = reinterpret_cast<const char*>(Pending());
            Consume(item.size);
            if (item.kind == Framed::Kind::Interleaved) {
                continue;  // media of a session that plays already
            }
            if (!ParseResponseHead(std::string_view(text, item.headSize), answer)) {
                continue;  // a request of the server's: nothing here needs one
            }
            const std::string* cseq = answer->Header("CSeq");
            // An answer without a CSeq is taken as the current one. If OPTIONS went out as 5
            // unanswered and SETUP as 6, an answer with CSeq 5 is dropped here.
            if (cseq != nullptr && std::strtoul(cseq->c_str(), nullptr, 10) != sequence) {
                continue;  // the answer to an earlier request
            }
            answer->body.assign(text + item.headSize, item.size - item.headSize);
            return Step::Done();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return Step::Timeout("opening " + m_shownUrl + " timed out waiting for its answer");
        }
        const Socket* sockets[1] = {&m_socket};
        bool ready[1] = {false};
        // With 120 ms left the waits are at most 50, 50 and 20 ms, and the stop is looked at after
        // each.
        WaitReadable(sockets, 1, static_cast<int>(std::min<long long>(left, kSliceMs)), ready);
        if (!m_running()) {
            return Step::Stop();
        }
        if (!ready[0]) {
            continue;
        }
        switch (Fill()) {
            case Filled::Some:
            case Filled::Nothing:
                break;
            case Filled::Closed:
                return Step::Fail(SLUICE_E_IO, m_shownUrl + " closed the connection", true);
            case Filled::Failed:
                return Step::Fail(SLUICE_E_IO, "reading from " + m_shownUrl + " failed", true);
        }
    }
}

Step RtspConnection::Ask(const std::string& method, const std::string& url,
                         const std::vector<std::string>& headers, Clock::time_point deadline,
                         RtspResponse* answer) {
    for (int attempt = 0;; ++attempt) {
        if (!Send(method, url, headers)) {
            return Step::Fail(SLUICE_E_IO, "sending " + method + " to " + m_shownUrl + " failed",
                              true);
        }
        Step read = ReadAnswer(m_sequence, deadline, answer);
        // The tests run in order, so Challenge sees just the first 401, and only with a user. A
        // 401 that stays is returned as Done, so callers must check the status too.
        if (!read.Ok() || answer->status != 401 || attempt > 0 || m_user.empty() ||
            !m_auth.Challenge(answer->Headers("WWW-Authenticate"))) {
            return read;
        }
    }
}

}  // namespace sluice::av::rtp
