// RTSP's text: response heads, request lines, the Session and Transport headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtp/RtspMessage.h"

namespace sluice::av::rtp {
namespace {

TEST(RtspMessageTest, ResponseHeadStatusReasonAndHeadersWithoutCase) {
    for (const char* end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CRLF" : "LF");
        const std::string e = end;
        const std::string head = "RTSP/1.0 401 Unauthorized" + e + "CSeq: 3" + e +
                                 "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\"" + e +
                                 "www-authenticate: Basic realm=\"cam\"" + e +
                                 "Session:   4711;timeout=30  " + e + "X-Empty:" + e + e;
        RtspResponse response;
        ASSERT_TRUE(ParseResponseHead(head, &response));
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(response.reason, "Unauthorized");
        ASSERT_EQ(response.headers.size(), 5u);
        EXPECT_EQ(response.headers[1].first, "WWW-Authenticate");
        EXPECT_EQ(response.headers[2].first, "www-authenticate");
        ASSERT_NE(response.Header("cseq"), nullptr);
        EXPECT_EQ(*response.Header("CSEQ"), "3");
        EXPECT_EQ(*response.Header("session"), "4711;timeout=30");
        ASSERT_NE(response.Header("x-empty"), nullptr);
        EXPECT_EQ(*response.Header("x-empty"), "");
        EXPECT_EQ(response.Header("Content-Length"), nullptr);
        EXPECT_EQ(response.Header("CSeq:"), nullptr);
        EXPECT_EQ(response.Headers("Www-Authenticate"),
                  (std::vector<std::string>{"Digest realm=\"cam\", nonce=\"abc\"",
                                            "Basic realm=\"cam\""}));
        EXPECT_TRUE(response.Headers("Transport").empty());
    }
    RtspResponse response;
    ASSERT_TRUE(ParseResponseHead("RTSP/1.0 454 Session Not Found\r\n\r\n", &response));
    EXPECT_EQ(response.status, 454);
    EXPECT_EQ(response.reason, "Session Not Found");
    EXPECT_TRUE(response.headers.empty());
    // A parse starts afresh: nothing of the one before stays.
    ASSERT_TRUE(ParseResponseHead("RTSP/1.0 200\r\n\r\n", &response));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "");
}

TEST(RtspMessageTest, OtherFirstLinesAreRefused) {
    const char* const heads[] = {
        "",
        "HTTP/1.1 200 OK\r\n\r\n",
        "RTSP/1.0\r\n\r\n",
        "RTSP/1.0 20 OK\r\n\r\n",
        "RTSP/1.0 2000 OK\r\n\r\n",
        "RTSP/1.0 abc OK\r\n\r\n",
        "RTSP/1.0 099 Low\r\n\r\n",
        "CSeq: 1\r\nRTSP/1.0 200 OK\r\n\r\n",
    };
    for (const char* head : heads) {
        SCOPED_TRACE(head);
        RtspResponse response;
        EXPECT_FALSE(ParseResponseHead(head, &response));
    }
}

TEST(RtspMessageTest, RequestTextLinesInOrder) {
    EXPECT_EQ(RequestText("SETUP", "rtsp://cam/live/trackID=1", 4,
                          {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1", "Session: 4711"}),
              "SETUP rtsp://cam/live/trackID=1 RTSP/1.0\r\n"
              "CSeq: 4\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
              "Session: 4711\r\n"
              "\r\n");
    EXPECT_EQ(RequestText("OPTIONS", "*", 1, {}), "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
}

TEST(RtspMessageTest, SessionIdWithoutItsTimeout) {
    struct Row {
        const char* value;
        const char* id;
        int timeout;
    };
    const Row rows[] = {
        {"12345678", "12345678", 60},
        {"12345678;timeout=30", "12345678", 30},
        {"  AbCd09$-_.+ ; timeout=45", "AbCd09$-_.+", 45},
        {"4711;timeout=0", "4711", 60},
        {"4711;timeout=abc", "4711", 60},
        {"4711;timeout=", "4711", 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        int timeout = -1;
        EXPECT_EQ(SessionId(row.value, &timeout), row.id);
        EXPECT_EQ(timeout, row.timeout);
    }
}

TEST(RtspMessageTest, TransportAnswers) {
    struct Row {
        const char* value;
        bool ok;
        bool tcp = false;
        int channel = -1;
        int rtcpChannel = -1;
        int serverPort = -1;
        int serverRtcpPort = -1;
        int64_t ssrc = -1;  // -1: none named
    };
    const std::vector<Row> rows = {
        {"RTP/AVP/TCP;unicast;interleaved=0-1", true, true, 0, 1},
        {"RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=5E2B1A90;mode=\"PLAY\"", true, true, 2, 3, -1,
         -1, 0x5e2b1a90},
        {"RTP/AVP/TCP;unicast;interleaved=4", true, true, 4, 5},
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A2B", true, false, -1,
         -1, 6970, 6971, 0x1a2b},
        {"RTP/AVP/UDP;unicast;client_port=5000-5001;server_port=40000-40001", true, false, -1, -1,
         40000, 40001},
        {"RTP/AVP;unicast;server_port=6970", true, false, -1, -1, 6970, 6971},
        {"RTP/AVP;unicast;server_port=6970-6971;ssrc=123456789", true, false, -1, -1, 6970, 6971},
        // An offer of several: an answer names one, the first.
        {"RTP/AVP/TCP;unicast;interleaved=0-1,RTP/AVP;unicast;client_port=5000-5001", true, true, 0,
         1},
        {"RTP/AVP/TCP;unicast", false},
        {"RTP/AVP/TCP;unicast;interleaved=x-y", false},
        {"RTP/AVP/TCP;unicast;interleaved=255-256", false},
        {"RTP/AVP/TCP;unicast;interleaved=255", false},  // its RTCP channel is no byte
        {"RTP/AVP/TCP;unicast;interleaved=-1", false},
        {"garbage", false},
        {";;;", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        TransportReply reply;
        ASSERT_EQ(ParseTransport(row.value, &reply), row.ok);
        if (row.ok) {
            EXPECT_EQ(reply.tcp, row.tcp);
            EXPECT_EQ(reply.channel, row.channel);
            EXPECT_EQ(reply.rtcpChannel, row.rtcpChannel);
            EXPECT_EQ(reply.serverPort, row.serverPort);
            EXPECT_EQ(reply.serverRtcpPort, row.serverRtcpPort);
            EXPECT_EQ(reply.hasSsrc, row.ssrc >= 0);
            if (row.ssrc >= 0) {
                EXPECT_EQ(reply.ssrc, static_cast<uint32_t>(row.ssrc));
            }
        }
    }
}

}  // namespace
}  // namespace sluice::av::rtp
