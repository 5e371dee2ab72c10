// ScriptedRtspServer.h - an RTSP server on 127.0.0.1 that plays a script: the handshake of one
// H.264 track (over TCP or UDP, as the client asks), then the script's RTP packets, then
// silence until the client goes. One client at a time, one connection after another, until
// destroyed. For what real servers will not do on cue: one frame and nothing more, a lost or
// swapped packet, a Digest login, media from another host.
#ifndef SLUICE_TESTS_AV_SCRIPTEDRTSPSERVER_H
#define SLUICE_TESTS_AV_SCRIPTEDRTSPSERVER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sluice::avtest {

struct Script {
    std::vector<std::vector<uint8_t>> packets;   // sent once PLAY is answered
    bool refuseUdp = false;                      // SETUP over UDP gets 461
    std::string password;                        // not empty: a Digest login of "admin" with it
    std::vector<std::vector<uint8_t>> intruder;  // UDP: sent first, from 127.0.0.2
};

class ScriptedRtspServer {
public:
    explicit ScriptedRtspServer(Script script = {});
    ~ScriptedRtspServer();
    ScriptedRtspServer(const ScriptedRtspServer&) = delete;
    ScriptedRtspServer& operator=(const ScriptedRtspServer&) = delete;

    // `login` is "user:password@" or empty.
    std::string Url(const std::string& login = "") const;
    std::vector<std::string> Requests();  // every request so far, in order
    int Connections() const { return m_connections; }

private:
    void Serve();
    void Talk(int client);
    bool LoginHolds(const std::string& request, const std::string& method) const;
    std::string Answer(const std::string& request, bool* play);
    void SendMedia(int client);

    Script m_script;
    int m_fd = -1;
    int m_port = 0;
    int m_udpPort = 0;  // the client's RTP port once it set up over UDP, else 0
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<std::string> m_requests;  // guarded by m_lock
    std::thread m_thread;
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_SCRIPTEDRTSPSERVER_H
