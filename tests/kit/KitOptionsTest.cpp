// The kit's option reader as a plugin uses it: a list of reads, one result, and the first error
// kept and named.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sluice/kit/Options.h"

namespace sluice::test {
namespace {

// What a plugin's reads leave behind, written as "fps=25 max=0 audio=1 name=cam level=3".
struct Settings {
    int64_t fps = 25;
    bool maxRate = false;
    bool audio = true;
    std::string name = "cam";
    uint8_t level = 3;

    std::string Render() const {
        return "fps=" + std::to_string(fps) + " max=" + std::to_string(maxRate) +
               " audio=" + std::to_string(audio) + " name=" + name +
               " level=" + std::to_string(level);
    }
};

const char* const kDefaults = "fps=25 max=0 audio=1 name=cam level=3";

// The reads of a small plugin, in the order it lists them.
intptr_t Read(const char* text, Settings* s, std::string* errorText) {
    kit::Options o(text);
    o.TakeInt("fps", 1, 100, &s->fps);
    o.TakeChoice("rate", {{"real", false}, {"max", true}}, &s->maxRate);
    o.TakeFlag("audio", &s->audio);
    o.TakeString("name", &s->name);
    o.TakeInt("level", 0, 1000, &s->level);  // narrowed to 0 to 255 by the uint8_t
    const intptr_t result = o.Finish();
    *errorText = o.ErrorText();
    return result;
}

struct FirstErrorRow {
    const char* text;
    const char* error;   // ErrorText after Finish; "" for success
    const char* values;  // Settings::Render after the reads
};

void PrintTo(const FirstErrorRow& row, std::ostream* out) {
    *out << '"' << (row.text != nullptr ? row.text : "(null)") << '"';
}

class OptionsFirstErrorTest : public ::testing::TestWithParam<FirstErrorRow> {};

TEST_P(OptionsFirstErrorTest, OneResultNamesTheFirstErrorAndLaterReadsDoNothing) {
    const FirstErrorRow& row = GetParam();
    Settings s;
    std::string errorText;
    const intptr_t result = Read(row.text, &s, &errorText);
    EXPECT_EQ(result, row.error[0] == '\0' ? SLUICE_OK : SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(errorText, row.error);
    EXPECT_EQ(s.Render(), row.values);
}

const FirstErrorRow kRows[] = {
    // Well-formed, with blanks, empty pairs and a trailing ';'.
    {nullptr, "", kDefaults},
    {"", "", kDefaults},
    {" ; ;fps = 7 ;\trate=max\t;", "", "fps=7 max=1 audio=1 name=cam level=3"},
    {"name=front door;audio=0;level=255", "", "fps=25 max=0 audio=0 name=front door level=255"},
    // Ranges, ends included; the type narrows a range it cannot hold.
    {"fps=1", "", "fps=1 max=0 audio=1 name=cam level=3"},
    {"fps=100", "", "fps=100 max=0 audio=1 name=cam level=3"},
    {"fps=0", "fps=0: fps must be 1 to 100", kDefaults},
    {"fps=101", "fps=101: fps must be 1 to 100", kDefaults},
    {"fps=-1", "fps=-1: fps must be 1 to 100", kDefaults},
    {"fps=+5", "fps=+5: fps must be 1 to 100", kDefaults},
    {"fps=1 0", "fps=1 0: fps must be 1 to 100", kDefaults},
    {"fps=9999999999999999999", "fps=9999999999999999999: fps must be 1 to 100", kDefaults},
    {"level=256", "level=256: level must be 0 to 255", kDefaults},
    // Choices and flags: exact words only.
    {"rate=real", "", kDefaults},
    {"rate=MAX", "rate=MAX: rate must be real or max", kDefaults},
    {"audio=1", "", kDefaults},
    {"audio=2", "audio=2: audio must be 0 or 1", kDefaults},
    {"audio=true", "audio=true: audio must be 0 or 1", kDefaults},
    // An empty value is refused for every kind of read, rather than read as the default.
    {"name=", "name: no value after '='", kDefaults},
    {"rate= ", "rate: no value after '='", kDefaults},
    // Reads before the error keep their values; reads after it do nothing.
    {"audio=0;fps=0;rate=max", "fps=0: fps must be 1 to 100", kDefaults},
    {"fps=10;rate=fast;audio=0", "rate=fast: rate must be real or max",
     "fps=10 max=0 audio=1 name=cam level=3"},
    // The first read in the plugin's order wins, not the first pair in the text.
    {"audio=2;fps=0", "fps=0: fps must be 1 to 100", kDefaults},
    // Unknown keys are found by Finish, after every read: a bad value wins over them, and the
    // unknown key's value never shows.
    {"colour=red", "colour: unknown key; the keys are fps, rate, audio, name, level", kDefaults},
    {"fps=10;password=hunter2", "password: unknown key; the keys are fps, rate, audio, name, level",
     "fps=10 max=0 audio=1 name=cam level=3"},
    {"colour=red;fps=0", "fps=0: fps must be 1 to 100", kDefaults},
    {"Fps=10", "Fps: unknown key; the keys are fps, rate, audio, name, level", kDefaults},
    // A malformed text is the first error of all: no read takes anything from it.
    {"fps=10;fps=20", "fps: given twice", kDefaults},
    {"fps=10;hunter2", "option 2: no '=' between key and value", kDefaults},
    {"fps=10;;=3", "option 2: no key before '='", kDefaults},
    {"fps=10;rate=max;rate=max;x", "rate: given twice", kDefaults},
};

INSTANTIATE_TEST_SUITE_P(Rows, OptionsFirstErrorTest, ::testing::ValuesIn(kRows));

TEST(KitOptionsTest, FinishKeepsItsAnswerAndReadsAfterItStillObeyTheFirstError) {
    kit::Options o("fps=0;colour=red");
    int64_t fps = 25;
    o.TakeInt("fps", 1, 100, &fps);
    EXPECT_EQ(o.Finish(), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(o.Finish(), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(o.ErrorText(), "fps=0: fps must be 1 to 100");
    std::string colour = "blue";
    o.TakeString("colour", &colour);
    EXPECT_EQ(colour, "blue");

    kit::Options none;
    EXPECT_EQ(none.Finish(), SLUICE_OK);
    EXPECT_EQ(none.ErrorText(), "");
}

// Every int64_t reads, and nothing past it: a range may reach the ends of the type.
TEST(KitOptionsTest, WholeNumbersReadUpToTheEndsOfInt64) {
    struct Row {
        const char* text;
        bool ok;
        int64_t value;
    };
    const Row rows[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"4611686018427387904", true, INT64_C(1) << 62},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999", false, 0},
        {"0012", true, 12},
        {"-0", true, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+1", false, 0},
        {"1e3", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        int64_t value = -7;
        EXPECT_EQ(kit::Options::ParseInt(row.text, &value), row.ok);
        EXPECT_EQ(value, row.ok ? row.value : -7);
    }
}

// The form with a result per call shares the same state, so a plugin may mix both.
TEST(KitOptionsTest, ParsesPairsAndRefusesWhatIsMalformedOrUnknown) {
    struct Row {
        const char* text;
        intptr_t parse;   // result of Parse
        intptr_t finish;  // result of taking "fps" (as 1..100) and then Finish
        int64_t fps;
    };
    const Row rows[] = {
        {"", SLUICE_OK, SLUICE_OK, 25},
        {"fps=10", SLUICE_OK, SLUICE_OK, 10},
        {" fps = 10 ;", SLUICE_OK, SLUICE_OK, 10},
        {";;fps=7;;", SLUICE_OK, SLUICE_OK, 7},
        {"fps", SLUICE_E_INVALID_ARGUMENT, SLUICE_OK, 25},
        {"=3", SLUICE_E_INVALID_ARGUMENT, SLUICE_OK, 25},
        {"fps=1;fps=2", SLUICE_E_INVALID_ARGUMENT, SLUICE_OK, 25},
        {"fps=abc", SLUICE_OK, SLUICE_E_INVALID_ARGUMENT, 0},
        {"fps=101", SLUICE_OK, SLUICE_E_INVALID_ARGUMENT, 0},
        {"fps=-1", SLUICE_OK, SLUICE_E_INVALID_ARGUMENT, 0},
        {"fps=99999999999999999999", SLUICE_OK, SLUICE_E_INVALID_ARGUMENT, 0},
        {"fsp=10", SLUICE_OK, SLUICE_E_INVALID_ARGUMENT, 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        kit::Options options;
        ASSERT_EQ(options.Parse(row.text), row.parse);
        if (row.parse != SLUICE_OK) {
            continue;
        }
        int64_t fps = 0;
        intptr_t result = options.TakeInt("fps", 25, 1, 100, &fps);
        if (result == SLUICE_OK) {
            EXPECT_EQ(fps, row.fps);
            result = options.Finish();
        }
        EXPECT_EQ(result, row.finish);
    }

    kit::Options mixed;
    ASSERT_EQ(mixed.Parse("rate=max;fps=0"), SLUICE_OK);
    std::string rate;
    EXPECT_TRUE(mixed.Take("rate", &rate));
    EXPECT_EQ(rate, "max");
    int64_t fps = 0;
    EXPECT_EQ(mixed.TakeInt("fps", 25, 1, 100, &fps), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(fps, 25) << "a bad value is not written";
    EXPECT_FALSE(mixed.Take("rate", &rate)) << "no read after the first error";
    EXPECT_EQ(mixed.Finish(), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(mixed.ErrorText(), "fps=0: fps must be 1 to 100");
}

// A plugin's own reader rejects a value after the kit found an error: the client still hears of
// the first, in the result, the text and the start's refusal alike.
TEST(KitOptionsTest, ARejectAfterAnEarlierErrorLeavesTheFirstOne) {
    struct Row {
        const char* where;  // of the first error
        const char* text;
        bool finishFirst;   // the unknown key is found by Finish
        bool rejectFirst;   // the plugin's own reader found the first error
        const char* first;  // "" when the Reject is the first error
    };
    const Row rows[] = {
        {"none before", "fps=10", false, false, ""},
        {"malformed text", "fps=10;hunter2", false, false,
         "option 2: no '=' between key and value"},
        {"a bad value", "fps=0", false, false, "fps=0: fps must be 1 to 100"},
        {"an unknown key", "colour=red", true, false,
         "colour: unknown key; the keys are fps, zoom"},
        {"an earlier reject", "fps=10", false, true, "zoom=9: zoom is out of reach"},
    };
    const std::string late = "zoom=2: zoom must be 1 or 4";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        kit::detail::ClearStartRefusal();
        kit::Options o(row.text);
        int64_t fps = 25;
        o.TakeInt("fps", 1, 100, &fps);
        std::string zoom;
        o.TakeString("zoom", &zoom);
        if (row.finishFirst) {
            EXPECT_EQ(o.Finish(), SLUICE_E_INVALID_ARGUMENT);
        }
        if (row.rejectFirst) {
            o.Reject("zoom=9: zoom is out of reach");
        }
        o.Reject(late);
        const std::string expected = row.first[0] != '\0' ? row.first : late;
        EXPECT_EQ(o.Finish(), SLUICE_E_INVALID_ARGUMENT);
        EXPECT_EQ(o.ErrorText(), expected);
        EXPECT_TRUE(kit::detail::g_startRefusal.pending);
        EXPECT_EQ(std::string(kit::detail::g_startRefusal.text), expected)
            << "what the kit sends the client as the start's refusal";
    }
    kit::detail::ClearStartRefusal();
}

}  // namespace
}  // namespace sluice::test
