// RedactedUrl: the password of a URL never shows; everything else that tells streams apart does.
#include "sluice/SluiceUrl.h"

#include <gtest/gtest.h>

#include <string>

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
        {"rtsp://admin:p@ss@host/x", "rtsp://admin:***@host/x"},
        {"rtsp://admin:@cam/1", "rtsp://admin:***@cam/1"},
        // '#' and '?' in the password end nothing: only the path's '/' ends the host part.
        {"rtsp://admin:pa#ss@10.0.0.1/x", "rtsp://admin:***@10.0.0.1/x"},
        {"rtsp://admin:p?w@host/x", "rtsp://admin:***@host/x"},
        {"rtsp://admin:p#w?d@host", "rtsp://admin:***@host"},
        {"rtsp://admin:p?w@host/x?user=a@b", "rtsp://admin:***@host/x?user=a@b"},
        // %-escapes stay escaped, and hidden.
        {"rtsp://admin:p%40ss@host/x", "rtsp://admin:***@host/x"},
        {"rtsp://admin:%23%3F%2F@host/x", "rtsp://admin:***@host/x"},
        // A raw '/' in the password: up to the last '@'.
        {"rtsp://admin:pa/ss@host/x", "rtsp://admin:***@host/x"},
        {"rtsp://admin:a/b@c/d@host", "rtsp://admin:***@host"},
        // FFmpeg takes a login after none or one '/' too; three or more are read the same way.
        {"rtsp:admin:s3cret@host/x", "rtsp:admin:***@host/x"},
        {"rtsp:/admin:s3cret@host/x", "rtsp:/admin:***@host/x"},
        {"http:admin:s3cret@host/x", "http:admin:***@host/x"},
        {"https:u:p@host?x=1", "https:u:***@host?x=1"},
        {"rtmp:u:p:w@host", "rtmp:u:***@host"},
        {"rtsp:///admin:pw@host/x", "rtsp:///admin:***@host/x"},
        {"rtsp:////admin:pw@host/x", "rtsp:////admin:***@host/x"},
        // IPv6 hosts: their colons are no password.
        {"rtsp://admin:pw@[2001:db8::1]:554/x", "rtsp://admin:***@[2001:db8::1]:554/x"},
        {"rtsp://admin@[2001:db8::1]/x", "rtsp://admin@[2001:db8::1]/x"},
        {"rtsp://[2001:db8::1]:554/x", "rtsp://[2001:db8::1]:554/x"},
        {"rtsp://[::1]:554/p@th", "rtsp://[::1]:554/p@th"},
        // Hidden though no password: where a query before any path, or a path after a port,
        // holds an '@', it could as well be a password's.
        {"https://host?k=a:b@c", "https://host?k=a:***@c"},
        {"rtsp://cam:554/p@th", "rtsp://cam:***@th"},
        // Nothing to hide.
        {"rtsp://admin@cam/1", "rtsp://admin@cam/1"},
        {"rtsp://cam/1?user=a@b", "rtsp://cam/1?user=a@b"},
        {"rtsp://cam/p@th", "rtsp://cam/p@th"},
        {"rtsp://192.0.2.10:554/stream1", "rtsp://192.0.2.10:554/stream1"},
        {"http://host/path?x=a:b@c", "http://host/path?x=a:b@c"},
        {"testsrc:demo", "testsrc:demo"},
        {"file:/tmp/a.mp4", "file:/tmp/a.mp4"},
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

// Whatever a password holds, in whichever form of URL: none of it shows, and the user does.
TEST(RedactedUrlTest, NoPartOfAPasswordShowsWhateverItHolds) {
    const char* const passwords[] = {"s3cret-pw", "pa#ss-w", "p?ss-w", "p@ss-w", "p%40ss-w",
                                     "pa/ss-w",   "p:ss-w",  "#?%:-w", "?#@@-w", "a/b@c/d-w"};
    const char* const forms[][2] = {
        {"rtsp://admin:", "@10.0.0.1/x"},    {"rtsp://admin:", "@10.0.0.1:554/x?q=1#f"},
        {"rtsp:admin:", "@host/x"},          {"rtsp:/admin:", "@host"},
        {"rtsp:///admin:", "@host/x"},       {"rtsp://admin:", "@[2001:db8::1]:554/x"},
        {"https://admin:", "@host?token=1"},
    };
    for (const char* password : passwords) {
        for (const auto& form : forms) {
            const std::string url = std::string(form[0]) + password + form[1];
            SCOPED_TRACE(url);
            const std::string shown = sluice::RedactedUrl(url);
            // Every password ends in "-w": a cut through its middle would show that.
            EXPECT_EQ(shown.find("-w"), std::string::npos) << shown;
            EXPECT_EQ(shown.find(password), std::string::npos) << shown;
            EXPECT_NE(shown.find("admin:***@"), std::string::npos) << shown;
        }
    }
}

}  // namespace
