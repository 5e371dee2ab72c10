// ParseSdp: a camera's session description, H.265's parameters, the range, refused forms, and the
// parameter sets of a section as Annex B.
#include <gtest/gtest.h>

#include <string>

#include "RtpTestBytes.h"
#include "rtp/Sdp.h"

namespace sluice::av::rtp {
namespace {

using namespace test;

TEST(SdpTest, ACamerasDescriptionWithVideoAndAudio) {
    const std::string text =
        "v=0\r\n"
        "o=- 1700000000000000 1 IN IP4 192.168.1.64\r\n"
        "s=Media Presentation\r\n"
        "e=NONE\r\n"
        "b=AS:5050\r\n"
        "t=0 0\r\n"
        "a=control:rtsp://192.168.1.64:554/Streaming/Channels/101/\r\n"
        "a=range:npt=0-\r\n"
        "m=video 0 RTP/AVP 96\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "b=AS:5000\r\n"
        "a=recvonly\r\n"
        "a=x-dimensions:1920,1080\r\n"
        "a=control:rtsp://192.168.1.64:554/Streaming/Channels/101/trackID=1\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 profile-level-id=420029; packetization-mode=1; "
        "sprop-parameter-sets=Z00AKp2oHgCJ+WbgICAoAAADAAgAAAMBlCA=,aO48gA==\r\n"
        "a=Media_header:MEDIAINFO=494D4B48;\r\n"
        "m=audio 0 RTP/AVP 97\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "a=rtpmap:97 mpeg4-generic/16000/1\r\n"
        "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1408; "
        "SizeLength=13; IndexLength=3; IndexDeltaLength=3\r\n"
        "a=control:trackID=2\r\n";
    SdpDescription sdp;
    ASSERT_TRUE(ParseSdp(text, &sdp));
    EXPECT_EQ(sdp.control, "rtsp://192.168.1.64:554/Streaming/Channels/101/");
    EXPECT_FALSE(sdp.hasEnd);
    ASSERT_EQ(sdp.media.size(), 2u);

    const SdpMedia& video = sdp.media[0];
    EXPECT_EQ(video.kind, "video");
    EXPECT_EQ(video.protocol, "RTP/AVP");
    EXPECT_EQ(video.payloadType, 96);
    EXPECT_EQ(video.encoding, "H264");
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.control, "rtsp://192.168.1.64:554/Streaming/Channels/101/trackID=1");
    EXPECT_EQ(video.format.size(), 3u);
    EXPECT_EQ(video.format.at("packetization-mode"), "1");
    EXPECT_EQ(video.format.at("profile-level-id"), "420029");
    // The base64's own '=' stays in the value.
    EXPECT_EQ(video.format.at("sprop-parameter-sets"),
              "Z00AKp2oHgCJ+WbgICAoAAADAAgAAAMBlCA=,aO48gA==");

    const SdpMedia& audio = sdp.media[1];
    EXPECT_EQ(audio.kind, "audio");
    EXPECT_EQ(audio.payloadType, 97);
    EXPECT_EQ(audio.encoding, "MPEG4-GENERIC");
    EXPECT_EQ(audio.clockRate, 16000u);
    EXPECT_EQ(audio.control, "trackID=2");
    EXPECT_EQ(audio.format.at("mode"), "AAC-hbr");
    EXPECT_EQ(audio.format.at("sizelength"), "13");
    EXPECT_EQ(audio.format.at("config"), "1408");
    EXPECT_EQ(audio.format.count("SizeLength"), 0u);
}

TEST(SdpTest, H265WithBareLineFeedsReplacesAnEarlierDescription) {
    SdpDescription sdp;
    ASSERT_TRUE(
        ParseSdp("v=0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\nm=audio 0 RTP/AVP 0\r\n", &sdp));
    ASSERT_EQ(sdp.media.size(), 2u);

    const std::string text =
        "v=0\n"
        "o=- 0 0 IN IP4 127.0.0.1\n"
        "s=Stream\n"
        "t=0 0\n"
        "m=video 0 RTP/AVP 98\n"
        "a=rtpmap:98 h265/90000\n"
        "a=fmtp:98 sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwB4lZgJ; "
        "sprop-sps=QgEBAWAAAAMAkAAAAwAAAwB4oAPA"
        "gBDllmZpJMrgEAAAAwAQAAADAeCA; sprop-pps=RAHBcrRiQA==\n"
        "a=control:stream=0\n"
        "a=range:npt=0-10.5\n";
    ASSERT_TRUE(ParseSdp(text, &sdp));
    EXPECT_EQ(sdp.control, "");
    EXPECT_TRUE(sdp.hasEnd);
    ASSERT_EQ(sdp.media.size(), 1u);
    const SdpMedia& video = sdp.media[0];
    EXPECT_EQ(video.payloadType, 98);
    EXPECT_EQ(video.encoding, "H265");
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.control, "stream=0");
    EXPECT_EQ(video.format.at("sprop-vps"), "QAEMAf//AWAAAAMAkAAAAwAAAwB4lZgJ");
    EXPECT_EQ(video.format.at("sprop-sps"),
              "QgEBAWAAAAMAkAAAAwAAAwB4oAPAgBDllmZpJMrgEAAAAwAQAAADAeCA");
    EXPECT_EQ(video.format.at("sprop-pps"), "RAHBcrRiQA==");
}

TEST(SdpTest, RangeHasAnEndOnlyWhenItSaysOne) {
    struct Row {
        const char* range;  // null: none
        bool hasEnd;
    };
    const Row rows[] = {
        {nullptr, false},
        {"a=range:npt=0-", false},
        {"a=range:npt=now-", false},
        {"a=range:npt=0.000-", false},
        {"a=range:clock=20240101T000000Z-", false},
        {"a=range:npt=0-10.5", true},
        {"a=range:npt=5-20", true},
        {"a=range:npt=0.000-3600.000", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range != nullptr ? row.range : "no range");
        // Once at the session's level, once in the media section.
        for (bool inMedia : {false, true}) {
            std::string text = "v=0\r\n";
            const std::string range = row.range != nullptr ? row.range + std::string("\r\n") : "";
            text += inMedia ? "" : range;
            text += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
            text += inMedia ? range : "";
            SdpDescription sdp;
            ASSERT_TRUE(ParseSdp(text, &sdp));
            EXPECT_EQ(sdp.hasEnd, row.hasEnd) << (inMedia ? "in the media section" : "session");
        }
    }
}

TEST(SdpTest, OnlyTheFirstPayloadTypesMapAndParametersCount) {
    const char* const orders[] = {
        "m=video 0 RTP/AVP 96 97\r\n"
        "a=rtpmap:97 H265/90000\r\na=fmtp:97 sprop-vps=AAAA\r\n"
        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n",
        "m=video 0 RTP/AVP 96 97\r\n"
        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
        "a=rtpmap:97 H265/48000\r\na=fmtp:97 sprop-vps=AAAA\r\n",
    };
    for (const char* media : orders) {
        SCOPED_TRACE(media);
        SdpDescription sdp;
        ASSERT_TRUE(ParseSdp(std::string("v=0\r\n") + media, &sdp));
        ASSERT_EQ(sdp.media.size(), 1u);
        EXPECT_EQ(sdp.media[0].payloadType, 96);
        EXPECT_EQ(sdp.media[0].encoding, "H264");
        EXPECT_EQ(sdp.media[0].clockRate, 90000u);
        EXPECT_EQ(sdp.media[0].format.size(), 1u);
        EXPECT_EQ(sdp.media[0].format.count("packetization-mode"), 1u);
    }
}

// The SDP's parameter sets as Annex B for the writer: H.264's list in its order, H.265's VPS,
// SPS and PPS in that order whatever the line's, and nothing of a set that does not decode.
TEST(SdpTest, ParameterSetsAsAnnexB) {
    const Bytes sps = {0x67, 0x42, 0xc0, 0x1e}, pps = {0x68, 0xce, 0x3c, 0x80};
    const Bytes vps = {0x40, 0x01, 0x0c}, hevcSps = {0x42, 0x01, 0x01};
    const Bytes hevcPps = {0x44, 0x01, 0xc1};
    struct Row {
        const char* name;
        const char* media;  // the section after its m= line
        Bytes sets;
    };
    const Row rows[] = {
        {"H.264", "a=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=Z0LAHg==,aM48gA==\r\n",
         AnnexB({sps, pps})},
        {"H.264, a set that does not decode and an empty one",
         "a=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=Z0LAHg==,!!!!,,aM48gA==\r\n",
         AnnexB({sps, pps})},
        {"H.265, PPS first on the line",
         "a=rtpmap:96 H265/90000\r\na=fmtp:96 sprop-pps=RAHB; sprop-vps=QAEM; sprop-sps=QgEB\r\n",
         AnnexB({vps, hevcSps, hevcPps})},
        {"H.265 without a VPS",
         "a=rtpmap:96 H265/90000\r\na=fmtp:96 sprop-sps=QgEB;sprop-pps=RAHB\r\n",
         AnnexB({hevcSps, hevcPps})},
        {"H.264 without sets", "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n", {}},
        {"another codec's",
         "a=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 sprop-parameter-sets=Z0LAHg==\r\n",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SdpDescription sdp;
        ASSERT_TRUE(ParseSdp(std::string("v=0\r\nm=video 0 RTP/AVP 96\r\n") + row.media, &sdp));
        ASSERT_EQ(sdp.media.size(), 1u);
        EXPECT_EQ(ParameterSets(sdp.media[0]), row.sets);
    }
    SdpDescription sdp;
    ASSERT_TRUE(
        ParseSdp("v=0\r\nm=video 0 RTP/AVP 96\r\na=fmtp:96 Packetization-Mode=1\r\n", &sdp));
    EXPECT_EQ(FormatValue(sdp.media[0], "packetization-mode"), "1");
    EXPECT_EQ(FormatValue(sdp.media[0], "profile-level-id"), "");
}

TEST(SdpTest, NoMediaOrABrokenMediaLineIsRefused) {
    const char* const texts[] = {
        "",
        "v=0\r\ns=nothing\r\nt=0 0\r\n",
        "v=0\r\nm=video 0 RTP/AVP\r\n",
        "v=0\r\nm=video 0 RTP/AVP x96\r\n",
        "v=0\r\nm=video 0 RTP/AVP 128\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\nm=\r\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SdpDescription sdp;
        EXPECT_FALSE(ParseSdp(text, &sdp));
    }
}

}  // namespace
}  // namespace sluice::av::rtp
