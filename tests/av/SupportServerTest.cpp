// The av tests' own servers tested on their own: the scripted RTSP server and the lossy proxy
// against a client that speaks RTSP by hand (RawRtspClient), the proxy and the GStreamer test
// server's options against ffprobe too. What the other av tests take from them is checked here,
// so that a test of the plugin that fails is about the plugin.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CatRun.h"
#include "LossyRtspProxy.h"
#include "RawRtspClient.h"
#include "RtpPackets.h"
#include "RtspServer.h"
#include "ScriptedRtspServer.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;
using Packet = RawRtspClient::Packet;

Bytes Rtp(uint16_t sequence, bool marker = false, size_t payload = 20) {
    RtpHeader header;
    header.sequence = sequence;
    header.timestamp = 3600u * sequence;
    header.marker = marker;
    return RtpPacket(header, Bytes(payload, 0x41));
}

uint16_t SequenceOf(const Bytes& packet) {
    RtpHeader header;
    ReadRtpHeader(packet, &header);
    return header.sequence;
}

// The handshake up to PLAY, over UDP or on interleaved channel `channel`; the SETUP's answer.
RawRtspClient::Answer PlayScripted(RawRtspClient* client, const ScriptedRtspServer& server,
                                   bool udp, int channel = 0) {
    EXPECT_TRUE(client->Connect(server.Port()));
    EXPECT_EQ(client->Send("DESCRIBE", server.Url()).status, 200);
    const std::string track = server.Url() + "/track1";
    RawRtspClient::Answer setup = udp ? client->SetupUdp(track) : client->SetupTcp(track, channel);
    EXPECT_EQ(client->Send("PLAY", server.Url()).status, setup.status == 200 ? 200 : 454);
    return setup;
}

// Packets until one of RTCP comes (the scripts below end with one), at most `timeout`.
std::vector<Packet> UntilRtcp(RawRtspClient* client, std::chrono::milliseconds timeout) {
    std::vector<Packet> got;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        for (Packet& packet : client->Receive(1, 100ms)) {
            const bool end = packet.rtcp || packet.channel % 2 == 1;
            got.push_back(std::move(packet));
            if (end) {
                return got;
            }
        }
    }
    return got;
}

// ---- The scripted server ----------------------------------------------------------------------

// The Transport and Session it answers are the script's, and the media goes where they say:
// RTP on channel N and RTCP on N+1, or from server_port and server_port+1, the intruder's from
// another host.
TEST(ScriptedServerTest, AnswersTheTransportItIsToldAndSendsMediaThere) {
    const struct {
        const char* name;
        bool udp;
        int askedChannel;
        int channel;
        int timeoutS;
        std::optional<uint32_t> ssrc;
        const char* transport;  // what the answer starts with
        const char* session;
    } rows[] = {
        {"TCP as it always was",
         false,
         0,
         0,
         60,
         {},
         "RTP/AVP/TCP;unicast;interleaved=0-1",
         "12345678;timeout=60"},
        {"TCP on a channel the client did not ask for", false, 0, 6, 5, 0xCAFE0001u,
         "RTP/AVP/TCP;unicast;interleaved=6-7;ssrc=CAFE0001", "12345678;timeout=5"},
        {"UDP, no timeout said", true, 0, 0, 0, 0x00ABCDEFu,
         "RTP/AVP;unicast;client_port=", "12345678"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.channel = row.channel;
        script.sessionTimeoutS = row.timeoutS;
        script.ssrc = row.ssrc;
        script.intruder = {Rtp(1)};
        script.packets = {Rtp(2)};
        script.events = {MediaEvent::Rtp(Rtp(3, true), 20ms),
                         MediaEvent::Rtcp(RtcpBye({0x12345678}), 20ms)};
        ScriptedRtspServer server(script);
        RawRtspClient client;
        const RawRtspClient::Answer setup =
            PlayScripted(&client, server, row.udp, row.askedChannel);
        ASSERT_EQ(setup.status, 200) << setup.head;
        const std::string transport = setup.Header("Transport");
        EXPECT_EQ(transport.rfind(row.transport, 0), 0u) << transport;
        EXPECT_EQ(setup.Header("Session"), row.session);
        const std::vector<Packet> got = UntilRtcp(&client, 5s);
        std::vector<uint16_t> sequences;
        for (const Packet& packet : got) {
            if (packet.rtcp || packet.channel % 2 == 1) {
                EXPECT_EQ(ReadRtcp(packet.bytes).at(0).type, 203);
                if (!row.udp) {
                    EXPECT_EQ(packet.channel, row.channel + 1);
                }
                continue;
            }
            sequences.push_back(SequenceOf(packet.bytes));
            if (!row.udp) {
                EXPECT_EQ(packet.channel, row.channel);
            } else if (SequenceOf(packet.bytes) == 1) {
                EXPECT_EQ(packet.from.host, "127.0.0.2");
            } else {
                EXPECT_EQ(packet.from.host, "127.0.0.1");
            }
        }
        EXPECT_EQ(sequences,
                  (row.udp ? std::vector<uint16_t>{1, 2, 3} : std::vector<uint16_t>{2, 3}));
        if (row.udp) {
            // The ports it announced are the ones it sends from.
            int rtp = 0;
            int rtcp = 0;
            ASSERT_TRUE(PortPair(ParameterOf(transport, "server_port"), &rtp, &rtcp));
            EXPECT_EQ(rtcp, rtp + 1);
            for (const Packet& packet : got) {
                if (packet.from.host == "127.0.0.1") {
                    EXPECT_EQ(packet.from.port, packet.rtcp ? rtcp : rtp);
                }
            }
        }
    }
}

// Events go out in order, each after its delay, raw bytes as they are; a generator goes on until
// the session ends, and nothing comes after.
TEST(ScriptedServerTest, PlaysTimedEventsRawBytesAndAGeneratorUntilTheClientGoes) {
    Script script;
    const Bytes emptyFrame = {'$', 0, 0, 0};
    script.events = {
        MediaEvent::Raw(emptyFrame),
        MediaEvent::Raw(InterleavedFrame(9, Rtp(7))),
        MediaEvent::Rtp(Rtp(8), 300ms),
    };
    // An FU-A start that never ends, one fragment every 10 ms.
    script.generator = [](uint64_t index) -> std::optional<MediaEvent> {
        return MediaEvent::Rtp(Rtp(static_cast<uint16_t>(100 + index)), 10ms);
    };
    ScriptedRtspServer server(script);
    RawRtspClient client;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PlayScripted(&client, server, false).status, 200);
    std::vector<Packet> got = client.Receive(3, 5s);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].channel, 0);
    EXPECT_TRUE(got[0].bytes.empty());
    EXPECT_EQ(got[1].channel, 9);
    EXPECT_EQ(SequenceOf(got[2].bytes), 8);
    EXPECT_GE(got[2].at - start, 250ms);  // its delay, never less
    got = client.Receive(20, 5s);
    ASSERT_EQ(got.size(), 20u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(SequenceOf(got[i].bytes), 100 + i);
    }
    EXPECT_EQ(client.Send("TEARDOWN", server.Url()).status, 200);
    client.Receive(1000, 200ms);  // what was on its way
    EXPECT_TRUE(client.Receive(1, 300ms).empty());
    EXPECT_EQ(server.LiveSessions(), 0);
}

// One session at a time, across connections: a connection that closes leaves its session alive,
// which ends at its timeout or its TEARDOWN; a request on a session that ended finds none.
TEST(ScriptedServerTest, TheSessionLimitHoldsUntilTeardownOrTimeoutNotUntilAClose) {
    Script script;
    script.sessionLimit = 1;
    script.sessionTimeoutS = 1;
    ScriptedRtspServer server(script);
    const std::string track = server.Url() + "/track1";
    RawRtspClient first;
    RawRtspClient second;
    ASSERT_TRUE(first.Connect(server.Port()));
    ASSERT_TRUE(second.Connect(server.Port()));  // both open at once
    ASSERT_EQ(first.SetupTcp(track, 0).status, 200);
    EXPECT_EQ(second.Send("OPTIONS", server.Url()).status, 200);
    EXPECT_EQ(second.SetupTcp(track, 0).status, 503);
    const std::string expired = first.session();
    first.Close();
    EXPECT_EQ(second.SetupTcp(track, 0).status, 503);  // a close is no TEARDOWN
    EXPECT_EQ(server.LiveSessions(), 1);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(server.LiveSessions(), 0);
    ASSERT_EQ(second.SetupTcp(track, 0).status, 200);
    EXPECT_NE(second.session(), expired);
    // A keep-alive that names the session keeps it past its timeout.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(second.Send("GET_PARAMETER", server.Url()).status, 200);
    }
    EXPECT_EQ(second.Send("TEARDOWN", server.Url()).status, 200);
    EXPECT_EQ(second.Send("PLAY", server.Url()).status, 454);
    RawRtspClient third;
    ASSERT_TRUE(third.Connect(server.Port()));
    EXPECT_EQ(third.SetupUdp(track).status, 200);
    EXPECT_EQ(server.Connections(), 3);
}

// Every request is recorded with its answer, TEARDOWN too when the client closes right after
// writing it with media unread (its close is then a reset); what the client sends back is kept:
// its RTCP over UDP or interleaved, and the keep-alives that came while it played.
TEST(ScriptedServerTest, RecordsEveryRequestAndWhatTheClientSendsBack) {
    for (const bool udp : {true, false}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        Script script;
        script.channel = 2;
        script.generator = [](uint64_t index) -> std::optional<MediaEvent> {
            return MediaEvent::Rtp(Rtp(static_cast<uint16_t>(index), false, 1000), 1ms);
        };
        ScriptedRtspServer server(script);
        RawRtspClient client;
        const RawRtspClient::Answer setup = PlayScripted(&client, server, udp);
        ASSERT_EQ(setup.status, 200);
        const Bytes report = RtcpReceiverReport(0x0BADCAFE, {ReportBlock{0x12345678, 0, 0, 42}});
        if (udp) {
            int rtp = 0;
            int rtcp = 0;
            ASSERT_TRUE(
                PortPair(ParameterOf(setup.Header("Transport"), "server_port"), &rtp, &rtcp));
            client.SendUdpRtcp(0, rtcp, report);
        } else {
            ASSERT_TRUE(client.SendInterleaved(3, report));
        }
        ASSERT_TRUE(server.WaitForClientPackets(1, 5s));
        EXPECT_EQ(client.Send("GET_PARAMETER", server.Url()).status, 200);
        ASSERT_TRUE(client.Write("TEARDOWN " + server.Url() + " RTSP/1.0\r\nCSeq: 9\r\nSession: " +
                                 client.session() + "\r\n\r\n"));
        client.Close();
        EXPECT_TRUE(server.WaitForRequest("TEARDOWN", 5s));

        std::vector<std::string> methods;
        for (const RecordedRequest& request : server.RequestLog()) {
            methods.push_back(request.method);
            EXPECT_EQ(request.connection, 1);
        }
        EXPECT_EQ(methods, (std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER",
                                                     "TEARDOWN"}));
        EXPECT_EQ(server.Count("TEARDOWN"), 1);
        EXPECT_EQ(server.RequestLog().back().status, 200);
        EXPECT_EQ(server.Requests().back().rfind("TEARDOWN ", 0), 0u);
        const std::vector<RecordedRequest> keepAlives = server.KeepAlives();
        ASSERT_EQ(keepAlives.size(), 1u);
        EXPECT_EQ(keepAlives[0].method, "GET_PARAMETER");

        const std::vector<ClientPacket> back = server.ClientPackets();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].channel, udp ? -1 : 3);
        EXPECT_EQ(back[0].bytes, report);
        const std::vector<RtcpPart> parts = ReadRtcp(back[0].bytes);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].type, 201);
        EXPECT_EQ(parts[0].ssrc, 0x0BADCAFEu);
        ASSERT_EQ(parts[0].blocks.size(), 1u);
        EXPECT_EQ(parts[0].blocks[0].highestSequence, 42u);
    }
}

// What the handshake can be made to hold: a head of 100 KiB before the blank line, a description
// of the script's own, the methods OPTIONS names.
TEST(ScriptedServerTest, AnswersALongHeadAndADescriptionOfItsOwn) {
    Script script;
    script.describeHeadBytes = 100 * 1024;
    script.sdp =
        "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=range:npt=0-10\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
        "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/1\r\na=control:track2\r\n";
    script.publicMethods = "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER";
    script.channel = 4;
    ScriptedRtspServer server(script);
    RawRtspClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_EQ(client.Send("OPTIONS", server.Url()).Header("Public"), script.publicMethods);
    const RawRtspClient::Answer describe = client.Send("DESCRIBE", server.Url());
    EXPECT_EQ(describe.status, 200);
    EXPECT_GE(describe.head.size(), 100u * 1024);
    EXPECT_EQ(describe.body, script.sdp);
    // The second track of the session gets the next pair.
    EXPECT_EQ(client.SetupTcp(server.Url() + "/track1", 0).Header("Transport"),
              "RTP/AVP/TCP;unicast;interleaved=4-5");
    EXPECT_EQ(client.SetupTcp(server.Url() + "/track2", 2).Header("Transport"),
              "RTP/AVP/TCP;unicast;interleaved=6-7");
    EXPECT_EQ(server.LiveSessions(), 1);
}

// ---- The lossy proxy ---------------------------------------------------------------------------

struct Relayed {
    std::vector<uint16_t> sequences;  // as the client got them
    std::vector<uint16_t> dropped;
    ProxyCounts counts;
    std::vector<std::vector<std::string>> methods;
};

// 200 RTP packets from the scripted server through the proxy, then a BYE a moment later.
Relayed ThroughProxy(const Faults& faults, bool udp) {
    Script script;
    for (uint16_t i = 0; i < 200; ++i) {
        script.events.push_back(MediaEvent::Rtp(Rtp(static_cast<uint16_t>(1000 + i))));
    }
    script.events.push_back(MediaEvent::Rtcp(RtcpBye({0x12345678}), 150ms));
    ScriptedRtspServer server(script);
    LossyRtspProxy proxy(server.Port(), faults);
    RawRtspClient client;
    Relayed relayed;
    EXPECT_TRUE(client.Connect(proxy.Port()));
    const std::string track = server.Url() + "/track1";
    const RawRtspClient::Answer setup = udp ? client.SetupUdp(track) : client.SetupTcp(track, 0);
    EXPECT_EQ(setup.status, 200);
    EXPECT_EQ(client.Send("PLAY", server.Url()).status, 200);
    int rtp = 0;
    int rtcp = 0;
    if (udp) {
        // The client is told the proxy's ports, and its own back.
        const std::string transport = setup.Header("Transport");
        EXPECT_TRUE(PortPair(ParameterOf(transport, "server_port"), &rtp, &rtcp));
        EXPECT_EQ(
            ParameterOf(transport, "client_port"),
            std::to_string(client.ClientPort(0)) + "-" + std::to_string(client.ClientPort(0) + 1));
    }
    for (const Packet& packet : UntilRtcp(&client, 10s)) {
        if (packet.rtcp || packet.channel == 1) {
            continue;
        }
        relayed.sequences.push_back(SequenceOf(packet.bytes));
        if (udp) {
            EXPECT_EQ(packet.from.port, rtp);
        }
    }
    EXPECT_EQ(client.Send("TEARDOWN", server.Url()).status, 200);
    EXPECT_TRUE(server.WaitForRequest("TEARDOWN", 5s));
    relayed.dropped = proxy.Dropped();
    relayed.counts = proxy.Counts();
    relayed.methods = proxy.MethodsByConnection();
    return relayed;
}

std::vector<uint16_t> AllSent() {
    std::vector<uint16_t> all;
    for (uint16_t i = 0; i < 200; ++i) {
        all.push_back(static_cast<uint16_t>(1000 + i));
    }
    return all;
}

// Each fault does what it says to the server's RTP over UDP, from the seed: the same seed drops
// the same packets, another seed others. Interleaved TCP passes whatever the faults.
TEST(LossyProxyTest, FaultsHitUdpRtpAsTheSeedSaysAndLeaveTcpAlone) {
    const std::vector<uint16_t> all = AllSent();
    const auto faults = [](const auto& set) {
        Faults f;
        f.seed = 7;
        set(f);
        return f;
    };
    const struct {
        const char* name;
        Faults faults;
        bool udp;
    } rows[] = {
        {"no faults", faults([](Faults&) {}), true},
        {"all lost", faults([](Faults& f) { f.loss = 1; }), true},
        {"each twice", faults([](Faults& f) { f.duplicate = 1; }), true},
        {"a tenth lost", faults([](Faults& f) { f.loss = 0.1; }), true},
        {"bursts of four", faults([](Faults& f) { f.burst = 0.03, f.burstLength = 4; }), true},
        {"held back behind three", faults([](Faults& f) { f.reorder = 0.2, f.reorderDepth = 3; }),
         true},
        {"TCP, all lost", faults([](Faults& f) { f.loss = 1; }), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Faults& f = row.faults;
        const Relayed relayed = ThroughProxy(f, row.udp);
        EXPECT_EQ(relayed.methods,
                  (std::vector<std::vector<std::string>>{{"SETUP", "PLAY", "TEARDOWN"}}));
        if (!row.udp) {
            EXPECT_EQ(relayed.sequences, all);
            EXPECT_EQ(relayed.counts.received, 0u);
            EXPECT_GE(relayed.counts.interleaved, 201u);
            continue;
        }
        const ProxyCounts& counts = relayed.counts;
        EXPECT_EQ(counts.received, 200u);
        EXPECT_EQ(counts.relayed + counts.dropped, 200u);
        EXPECT_EQ(counts.dropped, relayed.dropped.size());
        EXPECT_EQ(relayed.sequences.size(), counts.relayed + counts.duplicated);
        EXPECT_EQ(counts.rtcp, 1u);  // the BYE
        // What came is what was sent less what was dropped, each once unless duplicated.
        std::vector<uint16_t> expected;
        std::set_difference(all.begin(), all.end(), relayed.dropped.begin(), relayed.dropped.end(),
                            std::back_inserter(expected));
        std::vector<uint16_t> got = relayed.sequences;
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(counts.duplicated, f.duplicate == 1.0 ? 200u : 0u);
        EXPECT_EQ(counts.dropped == 0, f.loss == 0 && f.burst == 0);
        EXPECT_EQ(counts.reordered > 0, f.reorder > 0);
        EXPECT_EQ(std::is_sorted(relayed.sequences.begin(), relayed.sequences.end()),
                  f.reorder == 0);
        if (f.loss > 0 && f.loss < 1) {
            EXPECT_GT(counts.dropped, 5u);
            EXPECT_LT(counts.dropped, 40u);
            EXPECT_EQ(ThroughProxy(f, true).dropped, relayed.dropped);
            Faults other = f;
            other.seed = f.seed + 1;
            EXPECT_NE(ThroughProxy(other, true).dropped, relayed.dropped);
        }
        if (f.burst > 0) {
            // Every run of drops is a burst or bursts back to back.
            ASSERT_FALSE(relayed.dropped.empty());
            size_t run = 1;
            for (size_t i = 1; i <= relayed.dropped.size(); ++i) {
                if (i < relayed.dropped.size() &&
                    relayed.dropped[i] == relayed.dropped[i - 1] + 1) {
                    ++run;
                    continue;
                }
                EXPECT_EQ(run % static_cast<size_t>(f.burstLength), 0u) << "before " << i;
                run = 1;
            }
        }
    }
}

// ffprobe's packet count of each kind of stream of `url` over `transport`, reading `packets` in
// all of a live source (0: to its end); -1 for a kind it did not list. A count of packets, not
// of seconds: a client's times jump when RTCP first ties its streams together.
struct Probed {
    int video = -1;
    int audio = -1;
    Finished run;
};

Probed Probe(const std::string& url, const std::string& transport, int packets = 0) {
    std::vector<std::string> argv = {SLUICE_AV_FFPROBE, "-v", "error", "-rtsp_transport",
                                     transport};
    if (packets > 0) {
        argv.insert(argv.end(), {"-read_intervals", "%+#" + std::to_string(packets)});
    }
    argv.insert(argv.end(), {"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets",
                             "-of", "csv=p=0", url});
    Probed probed;
    probed.run = RunToEnd(argv, 60s);
    std::istringstream lines(probed.run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        const int count = std::atoi(line.c_str() + comma + 1);
        if (line.rfind("video,", 0) == 0 && probed.video < 0) {
            probed.video = count;
        } else if (line.rfind("audio,", 0) == 0 && probed.audio < 0) {
            probed.audio = count;
        }
    }
    return probed;
}

// ffprobe through the proxy to the GStreamer server, over UDP: with no loss every frame of the
// clip comes, with some fewer; and the proxy's log tells what ffprobe asked for.
TEST(LossyProxyTest, FfprobeGetsTheWholeClipWithoutLossAndLessWithSome) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    for (const double loss : {0.0, 0.05}) {
        SCOPED_TRACE(loss);
        Faults faults;
        faults.loss = loss;
        faults.seed = 3;
        LossyRtspProxy proxy(server.Port(), faults);
        const Probed probed = Probe(proxy.Url("/h264"), "udp");
        ASSERT_EQ(probed.run.exitCode, 0) << probed.run.err;
        const ProxyCounts counts = proxy.Counts();
        EXPECT_GT(counts.received, 100u);
        EXPECT_GT(counts.rtcp, 0u);  // sender reports, and the client's
        if (loss == 0) {
            EXPECT_EQ(probed.video, 50);
            EXPECT_EQ(counts.dropped, 0u);
            EXPECT_EQ(counts.relayed, counts.received);
        } else {
            EXPECT_LT(probed.video, 50);
            EXPECT_GT(probed.video, 0);
            EXPECT_GT(counts.dropped, 0u);
        }
        EXPECT_TRUE(proxy.WaitForMethod("TEARDOWN", 5s));
        EXPECT_EQ(proxy.Count("DESCRIBE"), 1);
        EXPECT_EQ(proxy.Count("SETUP"), 2);  // video and audio
        EXPECT_EQ(proxy.MethodsByConnection().size(), 1u);
    }
}

// ---- The GStreamer test server's options -------------------------------------------------------

// The pool keeps --max-sessions sessions and refuses more with 503 until one ends; the Session
// header carries --session-timeout.
TEST(GStreamerServerTest, TheSessionPoolRefusesASessionPastItsLimit) {
    RtspServerOptions options;
    options.maxSessions = 1;
    options.sessionTimeoutS = 2;
    RtspServer server;
    ASSERT_TRUE(server.Start(options));
    const std::string track = server.Url("/live") + "/stream=0";
    RawRtspClient first;
    RawRtspClient second;
    ASSERT_TRUE(first.Connect(server.Port()));
    ASSERT_TRUE(second.Connect(server.Port()));
    ASSERT_EQ(first.Send("DESCRIBE", server.Url("/live")).status, 200);
    const RawRtspClient::Answer setup = first.SetupTcp(track, 0);
    ASSERT_EQ(setup.status, 200);
    EXPECT_NE(setup.Header("Session").find("timeout=2"), std::string::npos) << setup.head;
    ASSERT_EQ(second.Send("DESCRIBE", server.Url("/live")).status, 200);
    EXPECT_EQ(second.SetupTcp(track, 0).status, 503);
    EXPECT_EQ(first.Send("TEARDOWN", server.Url("/live")).status, 200);
    EXPECT_EQ(second.SetupTcp(track, 0).status, 200);
}

// One pipeline for every client of a shared mount: a second client that joins while the first
// reads gets video and audio too; and without --shared as well.
TEST(GStreamerServerTest, ASecondClientOfTheLiveAvMountGetsVideoAndAudio) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "a pipeline each");
        RtspServerOptions options;
        options.shared = shared;
        RtspServer server;
        ASSERT_TRUE(server.Start(options));
        Probed first;
        // About 2 s of the stream, and 1 s beginning 0.7 s into it.
        std::thread reader([&] { first = Probe(server.Url("/liveav"), "tcp", 150); });
        std::this_thread::sleep_for(700ms);
        const Probed second = Probe(server.Url("/liveav"), "udp", 70);
        reader.join();
        for (const Probed* probed : std::vector<const Probed*>{&first, &second}) {
            SCOPED_TRACE(probed == &first ? "first" : "second");
            EXPECT_EQ(probed->run.exitCode, 0) << probed->run.err;
            EXPECT_GT(probed->video, 10) << probed->run.out;
            EXPECT_GT(probed->audio, 10) << probed->run.out;
        }
    }
}

// The big mount sends the file's frames as they are: four slices a frame (FU-A each), a key
// frame in about 290 RTP packets.
TEST(GStreamerServerTest, TheBigMountsKeyFramesTakeAbout290Packets) {
    RtspServerOptions options;
    options.big = true;
    RtspServer server;
    ASSERT_TRUE(server.Start(options));
    RawRtspClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const std::string url = server.Url("/big");
    ASSERT_EQ(client.Send("DESCRIBE", url).status, 200);
    ASSERT_EQ(client.SetupTcp(url + "/stream=0", 0).status, 200);
    ASSERT_EQ(client.Send("PLAY", url).status, 200);
    // A frame at a time, in the order they come: its packets and the slices begun in them.
    struct Frame {
        uint32_t timestamp;
        int packets = 0;
        int slices = 0;  // x264 puts an SEI before the first
        bool key = false;
    };
    std::vector<Frame> frames;
    for (const Packet& packet : client.Receive(1200, 10s)) {
        RtpHeader header;
        if (packet.channel != 0 || !ReadRtpHeader(packet.bytes, &header) ||
            packet.bytes.size() < 14) {
            continue;
        }
        if (frames.empty() || frames.back().timestamp != header.timestamp) {
            frames.push_back({header.timestamp});
        }
        Frame& frame = frames.back();
        ++frame.packets;
        const uint8_t type = packet.bytes[12] & 0x1f;
        const bool starts = type != 28 || (packet.bytes[13] & 0x80) != 0;
        const uint8_t unit = type == 28 ? packet.bytes[13] & 0x1f : type;
        frame.slices += starts && (unit == 1 || unit == 5) ? 1 : 0;
        frame.key = frame.key || unit == 5;
    }
    client.Send("TEARDOWN", url);
    ASSERT_GE(frames.size(), 4u);
    frames.pop_back();           // perhaps cut short
    ASSERT_TRUE(frames[0].key);  // the file starts with one
    EXPECT_GE(frames[0].packets, 250);
    EXPECT_LE(frames[0].packets, 330);
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.slices, 4) << frame.timestamp;
    }
}

}  // namespace
}  // namespace sluice::avtest
