// SplitRtspUrl: where to connect, the login, the request URL, and the forms refused.
#include <gtest/gtest.h>

#include "rtp/RtspUrl.h"

namespace sluice::av::rtp {
namespace {

TEST(RtspUrlTest, HostPortLoginAndRequestUrl) {
    struct Row {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* requestUrl;
    };
    const Row rows[] = {
        {"rtsp://cam.local/stream", "cam.local", 554, "", "", "rtsp://cam.local/stream"},
        {"rtsp://cam.local", "cam.local", 554, "", "", "rtsp://cam.local"},
        {"rtsp://10.0.0.5:8554/live?channel=1&subtype=0", "10.0.0.5", 8554, "", "",
         "rtsp://10.0.0.5:8554/live?channel=1&subtype=0"},
        {"rtsp://admin:p%40ss%3Aw0rd@192.168.1.10:8554/Streaming/Channels/101", "192.168.1.10",
         8554, "admin", "p@ss:w0rd", "rtsp://192.168.1.10:8554/Streaming/Channels/101"},
        {"rtsp://user@host/x", "host", 554, "user", "", "rtsp://host/x"},
        {"rtsp://us%65r:%2Fpw%2f@host/x", "host", 554, "user", "/pw/", "rtsp://host/x"},
        // An '@' left unescaped in the password: the last one ends the login.
        {"rtsp://u:p@ss@host:1000/x", "host", 1000, "u", "p@ss", "rtsp://host:1000/x"},
        {"rtsp://host/path@with:colon", "host", 554, "", "", "rtsp://host/path@with:colon"},
        {"rtsp://[::1]:8554/live", "::1", 8554, "", "", "rtsp://[::1]:8554/live"},
        {"rtsp://u:p@[fe80::1]/live", "fe80::1", 554, "u", "p", "rtsp://[fe80::1]/live"},
        {"rtsp://host:65535/", "host", 65535, "", "", "rtsp://host:65535/"},
        {"RTSP://Host:1/", "Host", 1, "", "", "rtsp://Host:1/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        RtspTarget target;
        ASSERT_TRUE(SplitRtspUrl(row.url, &target));
        EXPECT_EQ(target.host, row.host);
        EXPECT_EQ(target.port, row.port);
        EXPECT_EQ(target.user, row.user);
        EXPECT_EQ(target.password, row.password);
        EXPECT_EQ(target.requestUrl, row.requestUrl);
    }
}

TEST(RtspUrlTest, RefusedForms) {
    const char* const urls[] = {
        "",
        "rtsp://",
        "rtsp:/host/x",
        "rtsp:host/x",
        "http://host/x",
        "rtsps://host/x",
        "rtsp:///x",
        "rtsp://:554/x",
        "rtsp://user:pw@/x",
        "rtsp://[]/x",
        "rtsp://[::1/x",
        "rtsp://[::1]8554/x",
        "rtsp://host:0/x",
        "rtsp://host:65536/x",
        "rtsp://host:123456/x",
        "rtsp://host:-1/x",
        "rtsp://host:http/x",
        "rtsp://host:+80/x",
        "rtsp://ho st/x",
        "rtsp://host/a b",
        "rtsp://host/a\tb",
        "rtsp://host/x\r\nX-Injected: 1",
        "rtsp://host/x\x01",
        "rtsp://host?channel=1",  // FFmpeg reads these: a query, or a "?" in a login
        "rtsp://admin:pa?ss@host/x",
        "rtsp://admin:pa#ss@host/x",
        "rtsp://host/x\x7f",
        "rtsp://u%0d%0aX-Injected:%201:pw@host/x",
        "rtsp://u:p%0aw@host/x",
        "rtsp://u:p%00w@host/x",
        "rtsp://u%22:pw@host/x",
        "rtsp://u:p%2@host/x",
        "rtsp://u:p%zz@host/x",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        RtspTarget target;
        EXPECT_FALSE(SplitRtspUrl(url, &target));
    }
}

}  // namespace
}  // namespace sluice::av::rtp
