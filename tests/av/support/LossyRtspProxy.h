// LossyRtspProxy.h - an RTSP proxy on 127.0.0.1 in front of a real server on 127.0.0.1 (the
// GStreamer test server, say), for a network that loses, repeats and swaps packets. Each client
// connection gets a connection of its own to the server; RTSP goes through both ways as it is,
// except that a SETUP for RTP over UDP has its client_port replaced by ports of the proxy, and
// its answer's server_port likewise, so that the datagrams pass through the proxy too. There
// the server's RTP to the client meets the faults below; its RTCP, the client's RTCP and
// interleaved TCP pass unchanged. The faults come from a seed: the same seed on the same stream
// hits the same packets. It also logs the requests it relayed, for a test that asks what a
// client sent.
#ifndef SLUICE_TESTS_AV_LOSSYRTSPPROXY_H
#define SLUICE_TESTS_AV_LOSSYRTSPPROXY_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Workers.h"

namespace sluice::avtest {

// What happens to each RTP packet from the server to the client over UDP, drawn for each UDP
// track of each connection from its own generator, seeded with `seed` and the track's place
// among the connection's SETUPs.
struct Faults {
    double loss = 0;       // dropped with this probability
    double duplicate = 0;  // sent twice
    double reorder = 0;    // held back until `reorderDepth` more packets came from the server
    int reorderDepth = 1;
    double burst = 0;  // a run of `burstLength` drops starts here
    int burstLength = 3;
    uint64_t seed = 1;
};

struct ProxyCounts {
    uint64_t received = 0;  // RTP packets from the server over UDP
    uint64_t relayed = 0;   // of those, passed on (a duplicated one counted once)
    uint64_t dropped = 0;   // by loss and bursts
    uint64_t duplicated = 0;
    uint64_t reordered = 0;    // held back
    uint64_t rtcp = 0;         // RTCP datagrams passed on, either way
    uint64_t interleaved = 0;  // '$' frames passed on, either way
};

class LossyRtspProxy {
public:
    // Proxies to 127.0.0.1:`serverPort`.
    explicit LossyRtspProxy(int serverPort, Faults faults = {});
    ~LossyRtspProxy();
    LossyRtspProxy(const LossyRtspProxy&) = delete;
    LossyRtspProxy& operator=(const LossyRtspProxy&) = delete;

    int Port() const { return m_port; }
    // The proxy's URL of `path` on the server ("/h264").
    std::string Url(const std::string& path) const {
        return "rtsp://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // The methods of the requests relayed, in order: overall, and per client connection (the
    // first connection's at 0).
    std::vector<std::string> Methods();
    std::vector<std::vector<std::string>> MethodsByConnection();
    int Count(const std::string& method);
    // True once a request of `method` was relayed (before the call too), false after `timeout`.
    bool WaitForMethod(const std::string& method, std::chrono::milliseconds timeout);

    ProxyCounts Counts();
    // The sequence numbers of the RTP packets dropped on UDP track `track` (in the order of its
    // connection's SETUPs) of connection `connection` (from 1), in the order they came.
    std::vector<uint16_t> Dropped(int connection = 1, int track = 0);
    // Every RTP packet that came from the server on that track, in order, with what became of
    // it: for a test that asks which frames a loss fell into.
    struct Fate {
        uint16_t sequence;
        uint32_t timestamp;
        bool dropped;
    };
    std::vector<Fate> Fates(int connection = 1, int track = 0);
    int Connections() const { return m_connections; }

private:
    struct Flow;
    class Relay;

    void Accept();
    void Log(int connection, const std::string& method);

    const int m_serverPort;
    const Faults m_faults;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_methods;                              // guarded by m_lock
    std::vector<std::vector<std::string>> m_byConnection;            // guarded by m_lock
    ProxyCounts m_counts;                                            // guarded by m_lock
    std::map<std::pair<int, int>, std::vector<uint16_t>> m_dropped;  // guarded by m_lock
    std::map<std::pair<int, int>, std::vector<Fate>> m_fates;        // guarded by m_lock
    Workers m_workers;
    std::thread m_acceptor;
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_LOSSYRTSPPROXY_H
