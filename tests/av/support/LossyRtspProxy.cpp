// LossyRtspProxy.cpp - one thread per client connection relays its RTSP and the datagrams of its
// UDP tracks through one poll; the faults are drawn there, in the order the packets come.
#include "LossyRtspProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <random>

#include "RtpPackets.h"
#include "RtspWire.h"
#include "Sockets.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

std::string Pair(int port) {
    return std::to_string(port) + "-" + std::to_string(port + 1);
}

}  // namespace

// One UDP track: the server sends to `toServer` (the client_port it was told), the client gets
// it from `toClient` (the server_port it was told).
struct LossyRtspProxy::Flow {
    int index = 0;
    UdpPair toServer;
    UdpPair toClient;
    int clientRtp = 0;
    int clientRtcp = 0;
    int serverRtp = 0;  // 0 until the SETUP's answer came
    int serverRtcp = 0;
    std::mt19937_64 random;
    int burstLeft = 0;
    struct Held {
        Bytes packet;
        int wait;  // packets still to come from the server before it goes
    };
    std::deque<Held> held;
};

class LossyRtspProxy::Relay {
public:
    Relay(LossyRtspProxy* proxy, int client, int server, int number)
        : m_proxy(proxy), m_client(client), m_server(server), m_number(number) {}
    ~Relay() {
        close(m_client);
        if (m_server >= 0) {
            close(m_server);
        }
    }
    void Run();

private:
    bool Forward(int to, const std::string& bytes) {
        return SendAll(to, bytes, [this] { return !m_proxy->m_stop; });
    }
    // Reads what `from` has into `*pending` and passes on the whole pieces; false at its end.
    bool Pass(int from, int to, std::string* pending, bool fromClient);
    std::string FromClient(std::string head);
    std::string FromServer(std::string head);
    void Datagrams(Flow* flow, const std::vector<pollfd>& ready, size_t at);
    void Lossy(Flow* flow, const Bytes& packet);
    void Out(Flow* flow, const Bytes& packet) {
        SendDatagram(flow->toClient.rtp, flow->clientRtp, packet.data(), packet.size());
    }
    void Flush(Flow* flow) {
        for (const Flow::Held& held : flow->held) {
            Out(flow, held.packet);
        }
        flow->held.clear();
    }

    LossyRtspProxy* const m_proxy;
    const int m_client;
    const int m_server;
    const int m_number;
    std::vector<std::unique_ptr<Flow>> m_flows;
    std::map<std::string, Flow*> m_setups;  // by CSeq: the SETUPs whose answer is to come
};

void LossyRtspProxy::Relay::Run() {
    if (m_server < 0) {
        return;
    }
    std::string fromClient;
    std::string fromServer;
    while (!m_proxy->m_stop) {
        std::vector<pollfd> ready = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
        for (const auto& flow : m_flows) {
            for (int fd : {flow->toServer.rtp, flow->toServer.rtcp, flow->toClient.rtp,
                           flow->toClient.rtcp}) {
                ready.push_back({fd, POLLIN, 0});
            }
        }
        const int n = poll(ready.data(), ready.size(), 50);
        if (n <= 0) {
            // A quiet moment: what is held back would otherwise wait for a stream that ended.
            for (const auto& flow : m_flows) {
                Flush(flow.get());
            }
            continue;
        }
        if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            !Pass(m_client, m_server, &fromClient, true)) {
            Forward(m_server, fromClient);  // a request cut short goes as it is
            return;
        }
        if ((ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            !Pass(m_server, m_client, &fromServer, false)) {
            Forward(m_client, fromServer);
            return;
        }
        for (size_t f = 0; f < m_flows.size() && 2 + 4 * f < ready.size(); ++f) {
            Datagrams(m_flows[f].get(), ready, 2 + 4 * f);
        }
    }
}

bool LossyRtspProxy::Relay::Pass(int from, int to, std::string* pending, bool fromClient) {
    char chunk[65536];
    const ssize_t n = read(from, chunk, sizeof chunk);
    if (n <= 0) {
        return false;
    }
    pending->append(chunk, static_cast<size_t>(n));
    uint64_t frames = 0;
    for (WirePiece piece = NextPiece(*pending); piece.kind != WirePiece::Kind::kIncomplete;
         piece = NextPiece(*pending)) {
        std::string out;
        if (piece.kind == WirePiece::Kind::kFrame) {
            out = pending->substr(0, piece.size);
            ++frames;
        } else {
            const std::string head = pending->substr(0, piece.headSize);
            out = (fromClient ? FromClient(head) : FromServer(head)) +
                  pending->substr(piece.headSize, piece.size - piece.headSize);
        }
        pending->erase(0, piece.size);
        if (!Forward(to, out)) {
            return false;
        }
    }
    if (frames > 0) {
        std::lock_guard<std::mutex> guard(m_proxy->m_lock);
        m_proxy->m_counts.interleaved += frames;
    }
    return true;
}

std::string LossyRtspProxy::Relay::FromClient(std::string head) {
    const std::string method = FirstWord(head);
    if (method.rfind("RTSP/", 0) == 0) {
        return head;  // the client's answer to a request of the server's
    }
    m_proxy->Log(m_number, method);
    const std::string transport = HeaderValue(head, "Transport");
    const std::string ports = ParameterOf(transport, "client_port");
    if (method != "SETUP" || ports.empty()) {
        return head;
    }
    auto flow = std::make_unique<Flow>();
    flow->index = static_cast<int>(m_flows.size());
    if (!PortPair(ports, &flow->clientRtp, &flow->clientRtcp) || !flow->toServer.Open() ||
        !flow->toClient.Open()) {
        return head;  // the server will answer what it makes of it
    }
    const uint64_t seed = m_proxy->m_faults.seed;
    std::seed_seq seeds{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                        static_cast<uint32_t>(flow->index)};
    flow->random.seed(seeds);
    m_setups[HeaderValue(head, "CSeq")] = flow.get();
    const std::string rewritten =
        WithParameter(transport, "client_port", Pair(flow->toServer.port));
    m_flows.push_back(std::move(flow));
    return WithHeader(head, "Transport", rewritten);
}

std::string LossyRtspProxy::Relay::FromServer(std::string head) {
    const auto found = m_setups.find(HeaderValue(head, "CSeq"));
    if (StatusOf(head) == 0 || found == m_setups.end()) {
        return head;
    }
    Flow* flow = found->second;
    m_setups.erase(found);
    std::string transport = HeaderValue(head, "Transport");
    if (!PortPair(ParameterOf(transport, "server_port"), &flow->serverRtp, &flow->serverRtcp)) {
        return head;
    }
    transport = WithParameter(transport, "server_port", Pair(flow->toClient.port));
    bool echoed = false;
    ParameterOf(transport, "client_port", &echoed);
    if (echoed) {
        transport =
            WithParameter(transport, "client_port",
                          std::to_string(flow->clientRtp) + "-" + std::to_string(flow->clientRtcp));
    }
    return WithHeader(head, "Transport", transport);
}

void LossyRtspProxy::Relay::Datagrams(Flow* flow, const std::vector<pollfd>& ready, size_t at) {
    Bytes packet;
    uint64_t rtcp = 0;
    // In poll's order: the server's RTP and RTCP to the client, then the client's to the server.
    for (size_t i = 0; i < 4; ++i) {
        if ((ready[at + i].revents & POLLIN) == 0) {
            continue;
        }
        while (ReceiveDatagram(ready[at + i].fd, &packet)) {
            if (i == 0) {
                Lossy(flow, packet);
            } else if (i == 1) {
                SendDatagram(flow->toClient.rtcp, flow->clientRtcp, packet.data(), packet.size());
                ++rtcp;
            } else if (flow->serverRtp != 0) {
                const bool isRtcp = i == 3;
                SendDatagram(isRtcp ? flow->toServer.rtcp : flow->toServer.rtp,
                             isRtcp ? flow->serverRtcp : flow->serverRtp, packet.data(),
                             packet.size());
                rtcp += isRtcp ? 1 : 0;
            }
        }
    }
    if (rtcp > 0) {
        std::lock_guard<std::mutex> guard(m_proxy->m_lock);
        m_proxy->m_counts.rtcp += rtcp;
    }
}

void LossyRtspProxy::Relay::Lossy(Flow* flow, const Bytes& packet) {
    const Faults& faults = m_proxy->m_faults;
    // Four draws for every packet, whatever becomes of it, so that one packet's fate never
    // shifts the draws of the next.
    const auto draw = [flow] { return static_cast<double>(flow->random() >> 11) * 0x1.0p-53; };
    const double burst = draw();
    const double loss = draw();
    const double duplicate = draw();
    const double reorder = draw();
    bool drop = false;
    if (flow->burstLeft > 0) {
        --flow->burstLeft;
        drop = true;
    } else if (faults.burstLength > 0 && burst < faults.burst) {
        flow->burstLeft = faults.burstLength - 1;
        drop = true;
    } else {
        drop = loss < faults.loss;
    }
    const bool twice = !drop && duplicate < faults.duplicate;
    const bool hold = !drop && faults.reorderDepth > 0 && reorder < faults.reorder;
    {
        std::lock_guard<std::mutex> guard(m_proxy->m_lock);
        ProxyCounts& counts = m_proxy->m_counts;
        ++counts.received;
        counts.dropped += drop ? 1 : 0;
        counts.relayed += drop ? 0 : 1;
        counts.duplicated += twice ? 1 : 0;
        counts.reordered += hold ? 1 : 0;
        RtpHeader header;
        if (ReadRtpHeader(packet, &header)) {
            if (drop) {
                m_proxy->m_dropped[{m_number, flow->index}].push_back(header.sequence);
            }
            m_proxy->m_fates[{m_number, flow->index}].push_back(
                {header.sequence, header.timestamp, drop});
        }
    }
    if (hold) {
        flow->held.push_back({packet, faults.reorderDepth});
    } else if (!drop) {
        Out(flow, packet);
        if (twice) {
            Out(flow, packet);
        }
    }
    // Every packet that came counts for those held before it.
    const size_t before = flow->held.size() - (hold ? 1 : 0);
    for (size_t i = 0; i < before; ++i) {
        --flow->held[i].wait;
    }
    while (!flow->held.empty() && flow->held.front().wait <= 0) {
        Out(flow, flow->held.front().packet);
        flow->held.pop_front();
    }
}

LossyRtspProxy::LossyRtspProxy(int serverPort, Faults faults)
    : m_serverPort(serverPort), m_faults(faults) {
    m_fd = ListenTcp(0, &m_port);
    m_acceptor = std::thread([this] { Accept(); });
}

LossyRtspProxy::~LossyRtspProxy() {
    m_stop = true;
    m_acceptor.join();
    m_workers.JoinAll();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void LossyRtspProxy::Accept() {
    while (!m_stop) {
        if (m_fd < 0 || !WaitReadable(m_fd, 50ms)) {
            continue;
        }
        const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const int number = ++m_connections;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_byConnection.resize(static_cast<size_t>(number));
        }
        auto relay = std::make_shared<Relay>(this, client, ConnectTcp(m_serverPort), number);
        m_workers.Start([relay] { relay->Run(); });
    }
}

void LossyRtspProxy::Log(int connection, const std::string& method) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_methods.push_back(method);
        m_byConnection[static_cast<size_t>(connection - 1)].push_back(method);
    }
    m_changed.notify_all();
}

std::vector<std::string> LossyRtspProxy::Methods() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_methods;
}

std::vector<std::vector<std::string>> LossyRtspProxy::MethodsByConnection() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_byConnection;
}

int LossyRtspProxy::Count(const std::string& method) {
    std::lock_guard<std::mutex> guard(m_lock);
    int count = 0;
    for (const std::string& relayed : m_methods) {
        count += relayed == method ? 1 : 0;
    }
    return count;
}

bool LossyRtspProxy::WaitForMethod(const std::string& method, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] {
        for (const std::string& relayed : m_methods) {
            if (relayed == method) {
                return true;
            }
        }
        return false;
    });
}

ProxyCounts LossyRtspProxy::Counts() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts;
}

std::vector<uint16_t> LossyRtspProxy::Dropped(int connection, int track) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_dropped.find({connection, track});
    return found == m_dropped.end() ? std::vector<uint16_t>() : found->second;
}

std::vector<LossyRtspProxy::Fate> LossyRtspProxy::Fates(int connection, int track) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_fates.find({connection, track});
    return found == m_fates.end() ? std::vector<Fate>() : found->second;
}

}  // namespace sluice::avtest
