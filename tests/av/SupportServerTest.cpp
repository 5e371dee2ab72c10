// The av tests' own servers tested on their own: the scripted RTSP server and the lossy proxy
// against a client that speaks RTSP by hand (RawRtspClient), the proxy and the GStreamer test
// server's options against ffprobe too. What the other av tests take from them is checked here,
// so that a test of the plugin that fails is about the plugin.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

}  // namespace
}  // namespace sluice::avtest
