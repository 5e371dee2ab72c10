// RedactedUrl: the password of a URL never shows; everything else that tells streams apart does.
#include "sluice/SluiceUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(RedactedUrlTest, HidesThePasswordAndKeepsEverythingElse) {
    const struct {
        const char* url;
        const char* shown;
    } rows[] = {
        {"rtsp://admin:secret@192.0.2.10/stream1", "rtsp://admin:***@192.0.2.10/stream1"},
        {"rtsp://admin:secret@192.0.2.10:554", "rtsp://admin:***@192.0.2.10:554"},
        {"https://u:p@host?x=1", "https://u:***@host?x=1"},
        {"rtmp://u:p@host#frag", "rtmp://u:***@host#frag"},
        // A raw '@' or ':' in the password: the login ends at the host's last '@'.
        {"rtsp://admin:p@ss:w@rd@cam/1", "rtsp://admin:***@cam/1"},
        {"rtsp://admin:@cam/1", "rtsp://admin:***@cam/1"},
        // FFmpeg takes a login after none or one '/' too.
        {"rtsp:admin:s3cret@host/x", "rtsp:admin:***@host/x"},
        {"rtsp:/admin:s3cret@host/x", "rtsp:/admin:***@host/x"},
        {"http:admin:s3cret@host/x", "http:admin:***@host/x"},
        {"https:u:p@host?x=1", "https:u:***@host?x=1"},
        {"rtmp:u:p:w@host", "rtmp:u:***@host"},
        {"rtsp:///u:p@host/x", "rtsp:///u:p@host/x"},  // a third '/' starts the path
        // Nothing to hide.
        {"rtsp://admin@cam/1", "rtsp://admin@cam/1"},
        {"rtsp://cam/1?user=a@b", "rtsp://cam/1?user=a@b"},
        {"rtsp://cam/p@th", "rtsp://cam/p@th"},
        {"testsrc:demo", "testsrc:demo"},
        {"file:/tmp/a:b@c.mp4", "file:/tmp/a:b@c.mp4"},
        {"file:a.mp4", "file:a.mp4"},
        {"rtsp:", "rtsp:"},
        {"rtsp://", "rtsp://"},
        {"no colon at all", "no colon at all"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(sluice::RedactedUrl(row.url), row.shown);
    }
}

}  // namespace
