// The words the tools print for the results of SluiceMedia.h: each code's short name and its
// sentence, and what an unknown code gets.
#include <gtest/gtest.h>

#include <string>

#include "MediaNames.h"
#include "sluice/SluiceMedia.h"

namespace sluice::tools {
namespace {

// One row of the table: a result code with the exact short name and full sentence expected for it.
// The code is a plain integer, so a row can also hold a value that has no constant.
struct ErrorCase {
    intptr_t code;
    const char* name;
    const char* sentence;
};

TEST(MediaNamesTest, EachResultHasItsNameAndSentence) {
    // The last two rows take one negative and one positive code without a constant: the number
    // itself must appear in both texts, so -42 gives "error -42" as the name and a sentence that
    // starts with "Error -42".
    const ErrorCase cases[] = {
        {SLUICE_OK, "ok", "No error."},
        {SLUICE_E_NOT_SUPPORTED, "not supported",
         "The plugin does not offer this operation or this value of it."},
        {SLUICE_E_INVALID_ARGUMENT, "invalid argument",
         "A value is out of its documented range, a pointer is null where it must not be, or a "
         "URL or option string does not parse."},
        {SLUICE_E_NOT_FOUND, "not found",
         "What the URL names does not exist (no such camera, file or path)."},
        {SLUICE_E_IO, "I/O error", "Reading from the source failed (network, device or file)."},
        {SLUICE_E_TIMEOUT, "timed out", "The source did not answer in time."},
        {SLUICE_E_BUSY, "busy",
         "The source or the plugin cannot take this now (too many streams, a stop in progress)."},
        {SLUICE_E_STATE, "wrong state",
         "The operation does not fit the stream's state (StartStream on a started stream)."},
        {SLUICE_E_NO_MEMORY, "out of memory", "Memory ran out."},
        {SLUICE_E_INTERNAL, "internal error",
         "A fault inside the plugin, such as an exception that reached the plugin's boundary."},
        {-42, "error -42", "Error -42, a code SluiceMedia.h does not define."},
        {7, "error 7", "Error 7, a code SluiceMedia.h does not define."},
    };
    for (const ErrorCase& c : cases) {
        // The trace adds the code to a failure message, since all rows share the same two checks;
        // a failed row does not stop the later ones.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorName(c.code), c.name);
        EXPECT_EQ(ErrorSentence(c.code), c.sentence);
    }
}

TEST(MediaNamesTest, EachCodecOfTheHeaderIsNamedByItsCharacters) {
    EXPECT_EQ(CodecName(SLUICE_CODEC_AAC), "AAC");
    EXPECT_EQ(CodecName(SLUICE_CODEC_MP3), "MP3");
    // The expected text is the four characters "MJPG", not the constant's spelling.
    EXPECT_EQ(CodecName(SLUICE_CODEC_MJPEG), "MJPG");
    EXPECT_EQ(CodecName(SLUICE_FOURCC('T', 'E', 'X', 'T')), "TEXT");
    // A character that cannot be printed shows as a dot and trailing spaces are dropped, so 'A',
    // newline, space, space gives "A.".
    EXPECT_EQ(CodecName(SLUICE_FOURCC('A', '\n', ' ', ' ')), "A.");
}

}  // namespace
}  // namespace sluice::tools
