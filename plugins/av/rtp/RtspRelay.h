// RtspRelay.h - what FFmpeg's RTSP client reads through, for the RTSP sources the plugin's own
// client does not read itself (audio beside the video, other codecs, low_latency=0).
//
// FFmpeg's client, left to itself, asks for the description a second time (the own client asked
// first, and a server with shared media may refuse the second), leaves the session open when a
// stop cuts its TEARDOWN off, ends at anyone's BYE, takes RTP from any host over UDP, and says
// nothing of what was lost. So it talks to this relay on loopback instead, which holds the real
// connection: it answers FFmpeg's DESCRIBE with the answer already read, passes every other
// request and answer on (with the login and the sequence numbers of the real connection), passes
// RTP and RTCP on over TCP or UDP (taking them from the server's host only, and a BYE only for
// the session's own sources), counts sequence gaps, watches for stalls, caps what a unit may
// grow to, and sends TEARDOWN itself when the stream closes.
//
// Loopback is the only way in: FFmpeg's RTSP demuxer opens its connections itself, past the
// I/O hooks a client can set. The relay's URL carries a token of its own, and only a connection
// whose first request names it is served, so no other local process can take the relay's place.
#ifndef SLUICE_AV_RTP_RTSPRELAY_H
#define SLUICE_AV_RTP_RTSPRELAY_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "RtspConnection.h"
#include "RtspMessage.h"

namespace sluice::av::rtp {

class RtspRelay {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        std::string shownUrl;                  // what texts say: the URL without its password
        std::string requestUrl;                // the URL the server was asked with (its DESCRIBE's)
        size_t longestUnit = 8 * 1024 * 1024;  // the most one RTP timestamp's payload may grow to
    };

    // Takes the connection on which the server answered DESCRIBE with `described`.
    RtspRelay(std::unique_ptr<RtspConnection> server, RtspResponse described,
              const Settings& settings);
    // Stops the relay: TEARDOWN to the server for a session left open (bounded to a moment),
    // then every socket closed and the relay's thread joined.
    ~RtspRelay();
    RtspRelay(const RtspRelay&) = delete;
    RtspRelay& operator=(const RtspRelay&) = delete;

    // Listens on loopback and starts the relay's thread. `*url` is what FFmpeg opens.
    bool Start(std::string* url, std::string* why);

    // What the reader asks while FFmpeg reads; any thread.
    // RTP packets missing from the sequences passed on (RFC 3550's expected less received).
    uint64_t LostPackets() const { return m_lost.load(std::memory_order_acquire); }
    // The server's connection closed or failed: what FFmpeg still hands out may be cut short.
    bool ServerGone() const { return m_gone.load(std::memory_order_acquire); }
    // The server said BYE for one of the session's own sources.
    bool ByeSeen() const { return m_bye.load(std::memory_order_acquire); }
    // When an RTP packet of the session's own sources last moved a sequence on (the epoch
    // before the first).
    Clock::time_point LastProgress() const {
        return Clock::time_point(Clock::duration(m_progress.load(std::memory_order_relaxed)));
    }

private:
    class Link;  // what the relay's thread owns: its sockets, the session, the tracks

    void Serve();

    std::unique_ptr<RtspConnection> m_server;
    RtspResponse m_described;
    Settings m_settings;
    std::atomic<uint64_t> m_lost{0};
    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_bye{false};
    std::atomic<Clock::rep> m_progress{0};
    std::atomic<bool> m_stop{false};
    std::unique_ptr<Link> m_link;
    std::thread m_thread;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPRELAY_H
