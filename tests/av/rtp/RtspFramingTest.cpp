// NextFramed: where the next item of an RTSP connection ends. Interleaved '$' frames, messages
// with and without a body, heads ended by bare line feeds, the limits of a head and a body, and
// items split across reads as TCP hands them over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RtpTestBytes.h"
#include "rtp/RtspFraming.h"

namespace sluice::av::rtp {
namespace {

using namespace test;
using Kind = Framed::Kind;

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Interleaved(uint8_t channel, const Bytes& packet) {
    return Cat({{'$', channel}, Be16(static_cast<uint32_t>(packet.size())), packet});
}

std::string KindName(Kind kind) {
    switch (kind) {
        case Kind::Partial:
            return "Partial";
        case Kind::Interleaved:
            return "Interleaved";
        case Kind::Message:
            return "Message";
        case Kind::HeadTooLong:
            return "HeadTooLong";
        case Kind::BodyTooLong:
            return "BodyTooLong";
    }
    return "?";
}

struct Row {
    const char* name;
    Bytes bytes;
    Kind kind;
    size_t size = 0;      // of an Interleaved or Message item
    size_t headSize = 0;  // of a Message
    uint8_t channel = 0;  // of an Interleaved frame
};

void Check(const std::vector<Row>& rows, const FramingLimits& limits) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Framed framed = NextFramed(row.bytes.data(), row.bytes.size(), limits);
        ASSERT_EQ(KindName(framed.kind), KindName(row.kind));
        if (row.kind == Kind::Interleaved || row.kind == Kind::Message) {
            EXPECT_EQ(framed.size, row.size);
        }
        if (row.kind == Kind::Interleaved) {
            EXPECT_EQ(framed.channel, row.channel);
        }
        if (row.kind == Kind::Message) {
            EXPECT_EQ(framed.headSize, row.headSize);
        }
    }
}

TEST(RtspFramingTest, InterleavedFramesWholeOrNotYet) {
    const Bytes rtp = Bytes(12, 0x80);
    const Bytes frame = Interleaved(0, rtp);
    const std::vector<Row> rows = {
        {"an RTP packet on channel 0", Interleaved(0, rtp), Kind::Interleaved, 16, 0, 0},
        {"channel 255", Interleaved(255, rtp), Kind::Interleaved, 16, 0, 255},
        {"of length 0", Interleaved(1, {}), Kind::Interleaved, 4, 0, 1},
        {"the largest", Interleaved(2, Bytes(65535, 0x11)), Kind::Interleaved, 65539, 0, 2},
        {"followed by the next one's first bytes", Cat({Interleaved(0, rtp), {'$', 1}}),
         Kind::Interleaved, 16, 0, 0},
        {"followed by a message", Cat({Interleaved(1, {}), Text("RTSP/1.0 200 OK\r\n\r\n")}),
         Kind::Interleaved, 4, 0, 1},
        {"nothing yet", {}, Kind::Partial},
        {"the '$' alone", {'$'}, Kind::Partial},
        {"the '$' and the channel", {'$', 0}, Kind::Partial},
        {"three bytes of the header", {'$', 0, 0x00}, Kind::Partial},
        {"the header, half the packet", Bytes(frame.begin(), frame.begin() + 10), Kind::Partial},
        {"all but the last byte", Bytes(frame.begin(), frame.end() - 1), Kind::Partial},
    };
    Check(rows, FramingLimits{});
}

TEST(RtspFramingTest, MessagesEndAtTheirBlankLineAndContentLength) {
    const std::string crlf = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 4\r\n\r\n";
    const std::string lf = "RTSP/1.0 200 OK\nCSeq: 1\n\n";
    const std::string bare = "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n";
    const std::string empty = "RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    const std::string request =
        "SET_PARAMETER rtsp://cam:554/live RTSP/1.0\r\nCSeq: 9\r\n"
        "content-length :  6 \r\n\r\n";
    const std::vector<Row> rows = {
        {"with a body", Text(crlf + "v=0\n"), Kind::Message, crlf.size() + 4, crlf.size()},
        {"a body with a blank line of its own", Text(crlf + "a\n\nb"), Kind::Message,
         crlf.size() + 4, crlf.size()},
        {"a body and more after it", Text(crlf + "v=0\nRTSP/1.0"), Kind::Message, crlf.size() + 4,
         crlf.size()},
        {"without a Content-Length: no body", Text(bare + "RTSP/1.0 200 OK\r\n"), Kind::Message,
         bare.size(), bare.size()},
        {"Content-Length 0", Text(empty), Kind::Message, empty.size(), empty.size()},
        {"a request of the server's, its header in lower case with spaces",
         Text(request + "x: yz\n"), Kind::Message, request.size() + 6, request.size()},
        {"bare line feeds", Text(lf + "body"), Kind::Message, lf.size(), lf.size()},
        {"CRLF lines, a bare LF blank line", Text("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\nx"),
         Kind::Message, 27, 27},
        {"the body not all there", Text(crlf + "v=0"), Kind::Partial},
        {"the head not all there", Text("RTSP/1.0 200 OK\r\nCSeq: 1\r\n"), Kind::Partial},
        {"the blank line's last byte missing", Text("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r"),
         Kind::Partial},
        {"a line feed alone", Text("\n"), Kind::Partial},
    };
    Check(rows, FramingLimits{});
}

// A head is refused once its bytes pass the limit without a blank line, or when its blank line
// ends past it; a body once its Content-Length is past the limit or no number at all, before a
// byte of it has come.
TEST(RtspFramingTest, AHeadOrBodyPastTheLimitIsRefusedAndNotBefore) {
    FramingLimits limits;
    limits.longestHead = 64;
    limits.longestBody = 100;
    const std::string start = "RTSP/1.0 200 OK\r\n";
    // A head whose blank line ends `extra` bytes past the limit.
    const auto head = [&](int extra) {
        return start + "X: " + std::string(64 + extra - start.size() - 3 - 4, 'x') + "\r\n\r\n";
    };
    const auto withLength = [&](const std::string& length) {
        return Text(start + "Content-Length: " + length + "\r\n\r\n");
    };
    const Bytes farHead = Text(head(200));
    const std::vector<Row> rows = {
        {"the limit's bytes, no blank line yet", Text(std::string(64, 'x')), Kind::Partial},
        {"one byte past it, no blank line", Text(std::string(65, 'x')), Kind::HeadTooLong},
        {"lines but no blank one", Text(std::string(100, 'a') + "\r\nb\r\n"), Kind::HeadTooLong},
        {"a blank line ending at the limit", Text(head(0)), Kind::Message, 64, 64},
        {"a blank line ending one past it", Text(head(1)), Kind::HeadTooLong},
        {"a blank line far past it", Text(head(200)), Kind::HeadTooLong},
        {"a head past it, only the limit's bytes there yet",
         Bytes(farHead.begin(), farHead.begin() + 64), Kind::Partial},
        {"a body at the limit", Cat({withLength("100"), Bytes(100, 'b')}), Kind::Message,
         start.size() + 23 + 100, start.size() + 23},
        {"a body one past it, none of it there", withLength("101"), Kind::BodyTooLong},
        {"a length of twenty digits", withLength("99999999999999999999"), Kind::BodyTooLong},
        {"a length that is no number", withLength("abc"), Kind::BodyTooLong},
        {"a negative length", withLength("-1"), Kind::BodyTooLong},
        {"a length with a sign", withLength("+5"), Kind::BodyTooLong},
        {"a length with a unit", withLength("5 bytes"), Kind::BodyTooLong},
        {"an empty length", withLength(""), Kind::BodyTooLong},
    };
    Check(rows, limits);
}

// The bytes of one connection, as the media loop steps through them: whatever a read cuts off,
// an item is Partial until its last byte is in, and then exactly that item.
TEST(RtspFramingTest, ItemsSplitAcrossReadsArePartialUntilTheirLastByte) {
    const std::string play =
        "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 4711\r\nRTP-Info: url=trackID=1;seq=1\r\n\r\n";
    const std::string options = "RTSP/1.0 200 OK\nCSeq: 6\nContent-Length: 3\n\n$$$";
    struct Item {
        Bytes bytes;
        Kind kind;
        size_t headSize;
        uint8_t channel;
    };
    const std::vector<Item> items = {
        {Text(play), Kind::Message, play.size(), 0},
        {Interleaved(0, Bytes(1400, 0x47)), Kind::Interleaved, 0, 0},
        {Interleaved(1, {}), Kind::Interleaved, 0, 1},
        {Text(options), Kind::Message, options.size() - 3, 0},
        {Interleaved(1, Cat({{0x81, 203}, Be16(1), Be32(0x1234)})), Kind::Interleaved, 0, 1},
    };
    Bytes stream;
    for (const Item& item : items) {
        stream = Cat({stream, item.bytes});
    }
    size_t at = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const Item& item = items[i];
        for (size_t have = 0; have < item.bytes.size(); ++have) {
            const Framed framed = NextFramed(stream.data() + at, have, FramingLimits{});
            ASSERT_EQ(KindName(framed.kind), "Partial") << "with " << have << " bytes";
        }
        // Whole, alone and with the rest of the stream behind it.
        for (const size_t have : {item.bytes.size(), stream.size() - at}) {
            const Framed framed = NextFramed(stream.data() + at, have, FramingLimits{});
            ASSERT_EQ(KindName(framed.kind), KindName(item.kind)) << "with " << have << " bytes";
            EXPECT_EQ(framed.size, item.bytes.size());
            if (item.kind == Kind::Message) {
                EXPECT_EQ(framed.headSize, item.headSize);
            } else {
                EXPECT_EQ(framed.channel, item.channel);
            }
        }
        at += item.bytes.size();
    }
    EXPECT_EQ(at, stream.size());
}

}  // namespace
}  // namespace sluice::av::rtp
