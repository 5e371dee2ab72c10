// RtspAuth: Digest (with and without qop) and Basic answers to a 401, checked against MD5.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rtp/RtspAuth.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace sluice::av::rtp {
namespace {

std::string Md5Hex(const std::string& text) {
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    std::string hex;
    for (uint8_t byte : sum) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// A parameter of an Authorization header, quoted or not.
std::string Param(const std::string& header, const std::string& name) {
    const std::string quoted = " " + name + "=\"";
    size_t at = header.find(quoted);
    if (at != std::string::npos) {
        at += quoted.size();
        return header.substr(at, header.find('"', at) - at);
    }
    const std::string bare = " " + name + "=";
    at = header.find(bare);
    if (at == std::string::npos) {
        return "<none>";
    }
    at += bare.size();
    return header.substr(at, std::min(header.find(',', at), header.size()) - at);
}

const char* const kRfcNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
const char* const kRfcOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

TEST(RtspAuthTest, TheTestsOwnDigestMatchesTheRfcExample) {
    const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = Md5Hex("GET:/dir/index.html");
    EXPECT_EQ(Md5Hex(ha1 + ":" + kRfcNonce + ":00000001:0a4f113b:auth:" + ha2),
              "6629fae49393a05397450978507c4ef1");
}

// qop=auth-int alone protects the body too, which is not answered here: the plain answer goes
// out instead of one that claims a protection it does not give.
TEST(RtspAuthTest, AuthIntAloneIsAnsweredWithoutQop) {
    RtspAuth auth("Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.Challenge({std::string("Digest realm=\"testrealm@host.com\", "
                                            "qop=\"auth-int\", nonce=\"") +
                                kRfcNonce + "\""}));
    const std::string header = auth.HeaderFor("GET", "/dir/index.html");
    EXPECT_EQ(header.find("qop="), std::string::npos) << header;
    const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    EXPECT_EQ(Param(header, "response"),
              Md5Hex(ha1 + ":" + kRfcNonce + ":" + Md5Hex("GET:/dir/index.html")));
}

TEST(RtspAuthTest, DigestWithQopAuthAnswersWithItsOwnCnonceAndCount) {
    RtspAuth auth("Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.Challenge({std::string("Digest realm=\"testrealm@host.com\", "
                                            "qop=\"auth,auth-int\", nonce=\"") +
                                kRfcNonce + "\", opaque=\"" + kRfcOpaque + "\""}));
    ASSERT_TRUE(auth.Ready());
    const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = Md5Hex("GET:/dir/index.html");
    for (const char* count : {"00000001", "00000002"}) {
        SCOPED_TRACE(count);
        const std::string header = auth.HeaderFor("GET", "/dir/index.html");
        ASSERT_EQ(header.rfind("Authorization: Digest ", 0), 0u) << header;
        EXPECT_EQ(Param(header, "username"), "Mufasa");
        EXPECT_EQ(Param(header, "realm"), "testrealm@host.com");
        EXPECT_EQ(Param(header, "nonce"), kRfcNonce);
        EXPECT_EQ(Param(header, "uri"), "/dir/index.html");
        EXPECT_EQ(Param(header, "opaque"), kRfcOpaque);
        EXPECT_EQ(Param(header, "qop"), "auth");
        EXPECT_EQ(Param(header, "nc"), count);
        const std::string cnonce = Param(header, "cnonce");
        ASSERT_NE(cnonce, "<none>");
        ASSERT_FALSE(cnonce.empty());
        EXPECT_EQ(Param(header, "response"),
                  Md5Hex(ha1 + ":" + kRfcNonce + ":" + count + ":" + cnonce + ":auth:" + ha2))
            << header;
    }
    // A new challenge (a new nonce) counts from one again.
    ASSERT_TRUE(auth.Challenge(
        {"Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"0123456789abcdef\""}));
    const std::string header = auth.HeaderFor("DESCRIBE", "rtsp://cam/live");
    EXPECT_EQ(Param(header, "nc"), "00000001");
    EXPECT_EQ(Param(header, "opaque"), "<none>");
    EXPECT_EQ(Param(header, "response"),
              Md5Hex(ha1 + ":0123456789abcdef:00000001:" + Param(header, "cnonce") +
                     ":auth:" + Md5Hex("DESCRIBE:rtsp://cam/live")));
}

TEST(RtspAuthTest, DigestWithoutQop) {
    RtspAuth auth("Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.Challenge({std::string("Digest realm=\"testrealm@host.com\", nonce=\"") +
                                kRfcNonce + "\", algorithm=MD5"}));
    const std::string header = auth.HeaderFor("GET", "/dir/index.html");
    ASSERT_EQ(header.rfind("Authorization: Digest ", 0), 0u) << header;
    // MD5(HA1:nonce:HA2), computed separately.
    EXPECT_EQ(Param(header, "response"), "670fd8c2df070c60b045671b8b24ff02");
    EXPECT_EQ(Param(header, "qop"), "<none>");
    EXPECT_EQ(Param(header, "nc"), "<none>");
    EXPECT_EQ(Param(header, "cnonce"), "<none>");
    EXPECT_EQ(Param(header, "uri"), "/dir/index.html");

    // A realm with a comma in its quotes, and another method and URI.
    ASSERT_TRUE(auth.Challenge({"Digest nonce=\"n1\", realm=\"Camera, Inc.\""}));
    const std::string other = auth.HeaderFor("DESCRIBE", "rtsp://cam/live");
    EXPECT_EQ(Param(other, "realm"), "Camera, Inc.");
    EXPECT_EQ(Param(other, "response"), Md5Hex(Md5Hex("Mufasa:Camera, Inc.:Circle Of Life") +
                                               ":n1:" + Md5Hex("DESCRIBE:rtsp://cam/live")));
}

TEST(RtspAuthTest, BasicEncodesTheLogin) {
    struct Row {
        const char* user;
        const char* password;
        const char* header;
    };
    const Row rows[] = {
        {"Aladdin", "open sesame", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"admin", "", "Authorization: Basic YWRtaW46"},
        {"a", "p@ss:w0rd", "Authorization: Basic YTpwQHNzOncwcmQ="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        RtspAuth auth(row.user, row.password);
        EXPECT_FALSE(auth.Ready());
        EXPECT_EQ(auth.HeaderFor("DESCRIBE", "rtsp://cam/"), "");
        ASSERT_TRUE(auth.Challenge({"Basic realm=\"cam\""}));
        EXPECT_TRUE(auth.Ready());
        EXPECT_EQ(auth.HeaderFor("DESCRIBE", "rtsp://cam/"), row.header);
    }
}

TEST(RtspAuthTest, SchemeChoice) {
    struct Row {
        const char* name;
        std::vector<std::string> offers;
        bool ok;
        const char* scheme;  // the header's start
    };
    const std::string digest = "Digest realm=\"cam\", nonce=\"abc\"";
    const std::vector<Row> rows = {
        {"Digest after Basic", {"Basic realm=\"cam\"", digest}, true, "Authorization: Digest "},
        {"Digest before Basic", {digest, "Basic realm=\"cam\""}, true, "Authorization: Digest "},
        {"scheme in capitals",
         {"DIGEST realm=\"cam\", nonce=\"abc\""},
         true,
         "Authorization: Digest "},
        {"MD5 after SHA-256",
         {"Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256",
          "Digest realm=\"cam\", nonce=\"abc\", algorithm=MD5"},
         true,
         "Authorization: Digest "},
        {"SHA-256 alone", {"Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256"}, false, ""},
        {"MD5-sess", {"Digest realm=\"cam\", nonce=\"abc\", algorithm=MD5-sess"}, false, ""},
        {"a control byte in the nonce", {"Digest realm=\"cam\", nonce=\"a\rb\""}, false, ""},
        {"unknown schemes", {"Bearer realm=\"cam\"", "NTLM", "Negotiate"}, false, ""},
        {"a word that only begins like Digest",
         {"Digests realm=\"cam\", nonce=\"abc\""},
         false,
         ""},
        {"nothing offered", {}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtspAuth auth("user", "pass");
        EXPECT_EQ(auth.Challenge(row.offers), row.ok);
        EXPECT_EQ(auth.Ready(), row.ok);
        const std::string header = auth.HeaderFor("OPTIONS", "rtsp://cam/");
        EXPECT_EQ(header.rfind(row.scheme, 0), 0u) << header;
        if (!row.ok) {
            EXPECT_EQ(header, "");
        }
    }
}

}  // namespace
}  // namespace sluice::av::rtp
