// The kit's option table as a plugin declares it: one row per option reads the options into the
// plugin's settings, and the same rows make the records of its description.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sluice/kit/OptionTable.h"

namespace sluice::test {
namespace {

// Drives a single table of seven option rows through its two uses: Read, which parses a text into
// a Settings, and Records, which describes the same rows. The parameterised test hands each text
// of kReadRows to Read, then compares the result code, the error text and the rendered fields. Two
// further tests compare the records field by field and try a row whose range is wider than its
// field. The shared kTable is const, and each read goes into a Settings local to the test.
enum class Mode { kFast, kSafe };

// The initial values double as the table's defaults: a read puts them back and the records show
// them as text. Changing one here means changing kDefaults and the expected records too.
struct Settings {
    int64_t fps = 25;
    int streams = 1;  // "all" is -1
    int tracks = -1;  // a default shown as its word
    bool audio = true;
    Mode mode = Mode::kSafe;
    std::string name;  // no default
    std::string label = "cam";
    int untouched = 7;  // no row: Read leaves it alone

    // One string holds every field, so a single comparison also catches a read that changed a
    // field it should have left alone. The bool prints as 0 or 1.
    std::string Render() const {
        return "fps=" + std::to_string(fps) + " streams=" + std::to_string(streams) +
               " tracks=" + std::to_string(tracks) + " audio=" + std::to_string(audio) +
               " mode=" + (mode == Mode::kFast ? "fast" : "safe") + " name=" + name +
               " label=" + label + " untouched=" + std::to_string(untouched);
    }
};

// Row order matters: it decides which of several bad values is reported, and it is the order of
// the records and of the keys in the unknown-key text. Or adds a word for a number outside the
// range, so "streams=all" stores -1 while "streams=-1" is refused.
const kit::OptionTable<Settings> kTable = {
    kit::IntOption("fps", &Settings::fps, 1, 10000, "frames a second"),
    kit::IntOption("streams", &Settings::streams, 0, 64, "how many streams").Or("all", -1),
    kit::IntOption("tracks", &Settings::tracks, 1, 8, "how many tracks").Or("all", -1),
    kit::FlagOption("audio", &Settings::audio, "deliver audio"),
    kit::ChoiceOption("mode", &Settings::mode, {{"fast", Mode::kFast}, {"safe", Mode::kSafe}},
                      "how to go"),
    kit::TextOption("name", &Settings::name, "what to open"),
    kit::TextOption("label", &Settings::label, "what to write on it"),
};

// Must match what Render gives for a fresh Settings. The tracks default appears here as the number
// -1, though its record shows the word "all".
const char kDefaults[] = "fps=25 streams=1 tracks=-1 audio=1 mode=safe name= label=cam untouched=7";

struct ReadRow {
    const char* text;
    const char* error;  // "" for success
    const char* values;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. The null
// text needs its own branch, since streaming a null char pointer is undefined.
void PrintTo(const ReadRow& row, std::ostream* out) {
    *out << '"' << (row.text != nullptr ? row.text : "(null)") << '"';
}

class OptionTableReadTest : public ::testing::TestWithParam<ReadRow> {};

TEST_P(OptionTableReadTest, EachRowReadsItsKeyAndTheFirstErrorNamesWhatTheKeyTakes) {
    const ReadRow& row = GetParam();
    // Whatever the fields held before, a read starts from the defaults.
    Settings s;
    s.fps = 99;
    s.name = "left over";
    s.mode = Mode::kFast;
    // Starts non-empty so that the success rows, which expect "", prove that Read clears the text.
    std::string error = "not written";
    const intptr_t result = kTable.Read(row.text, &s, &error);
    // An empty error column stands for success, so one column gives both the expected code and the
    // expected text.
    EXPECT_EQ(result, row.error[0] == '\0' ? SLUICE_OK : SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(s.Render(), row.values);
}

// In "mode=slow;fps=5;audio=2" the fps row stores 5, then the audio row fails before the mode row
// is reached, so audio is named although mode comes first in the text. In "fps=1;fps=2" the text
// itself is malformed, so not even the first pair is stored.
const ReadRow kReadRows[] = {
    {nullptr, "", kDefaults},
    {"", "", kDefaults},
    {"fps=1;streams=all;tracks=3;audio=0;mode=fast;name=door 2;label=x", "",
     "fps=1 streams=-1 tracks=3 audio=0 mode=fast name=door 2 label=x untouched=7"},
    {" fps = 10000 ; streams=0 ;", "",
     "fps=10000 streams=0 tracks=-1 audio=1 mode=safe name= label=cam untouched=7"},
    {"streams=64;tracks=all", "",
     "fps=25 streams=64 tracks=-1 audio=1 mode=safe name= label=cam untouched=7"},
    {"fps=0", "fps=0: fps must be 1 to 10000", kDefaults},
    {"fps=10001", "fps=10001: fps must be 1 to 10000", kDefaults},
    {"fps=ten", "fps=ten: fps must be 1 to 10000", kDefaults},
    {"streams=65", "streams=65: streams must be 0 to 64 or all", kDefaults},
    {"streams=ALL", "streams=ALL: streams must be 0 to 64 or all", kDefaults},
    {"streams=-1", "streams=-1: streams must be 0 to 64 or all", kDefaults},
    {"audio=yes", "audio=yes: audio must be 0 or 1", kDefaults},
    {"mode=slow", "mode=slow: mode must be fast or safe", kDefaults},
    {"name=", "name: no value after '='", kDefaults},
    {"fps=", "fps: no value after '='", kDefaults},
    // The first row in table order wins; rows before it keep what they read.
    {"mode=slow;fps=5;audio=2", "audio=2: audio must be 0 or 1",
     "fps=5 streams=1 tracks=-1 audio=1 mode=safe name= label=cam untouched=7"},
    // Unknown keys after every row, with the keys the table takes; the value never shows.
    {"colour=red",
     "colour: unknown key; the keys are fps, streams, tracks, audio, mode, name, label", kDefaults},
    {"fps=2;password=hunter2",
     "password: unknown key; the keys are fps, streams, tracks, audio, mode, name, label",
     "fps=2 streams=1 tracks=-1 audio=1 mode=safe name= label=cam untouched=7"},
    {"fps=1;fps=2", "fps: given twice", kDefaults},
    {"fps=1;secret", "option 2: no '=' between key and value", kDefaults},
};

INSTANTIATE_TEST_SUITE_P(Rows, OptionTableReadTest, ::testing::ValuesIn(kReadRows));

// The description's record of each row: what a probe shows and what a client may rely on.
TEST(OptionTableTest, EachRowIsDescribedWithItsTypeRangeWordsDefaultAndHelp) {
    struct Expected {
        const char* key;
        uint32_t type;
        int64_t min, max;
        std::vector<std::string> words;
        const char* defaultValue;  // null: none
        const char* help;
    };
    // Both streams and tracks take the word "all" for -1, but only tracks has -1 as its default,
    // so only its default is shown as the word; streams shows "1".
    const Expected expected[] = {
        {"fps", SLUICE_OPTION_INT, 1, 10000, {}, "25", "frames a second"},
        {"streams", SLUICE_OPTION_INT, 0, 64, {"all"}, "1", "how many streams"},
        {"tracks", SLUICE_OPTION_INT, 1, 8, {"all"}, "all", "how many tracks"},
        {"audio", SLUICE_OPTION_BOOL, 0, 1, {}, "1", "deliver audio"},
        {"mode", SLUICE_OPTION_ENUM, 0, 0, {"fast", "safe"}, "safe", "how to go"},
        {"name", SLUICE_OPTION_STRING, 0, 0, {}, nullptr, "what to open"},
        {"label", SLUICE_OPTION_STRING, 0, 0, {}, "cam", "what to write on it"},
    };
    // Fatal, because the loop indexes the records by the size of the expected list and would run
    // past the end of a shorter table.
    ASSERT_EQ(kTable.Count(), std::size(expected));
    const SluiceOptionDescription* records = kTable.Records();
    ASSERT_NE(records, nullptr);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const SluiceOptionDescription& r = records[i];
        SCOPED_TRACE(e.key);
        EXPECT_STREQ(r.key, e.key);
        EXPECT_EQ(r.type, e.type);
        EXPECT_EQ(r.min, e.min);
        EXPECT_EQ(r.max, e.max);
        std::vector<std::string> words;
        // The word list ends with a null entry, and the pointer itself may be null.
        for (const char* const* w = r.words; w != nullptr && *w != nullptr; ++w) {
            words.emplace_back(*w);
        }
        EXPECT_EQ(words, e.words);
        // The vector comparison cannot tell a null list from one holding just its terminator; this
        // insists on null when there are no words.
        EXPECT_EQ(r.words == nullptr, e.words.empty());
        if (e.defaultValue == nullptr) {
            EXPECT_EQ(r.defaultValue, nullptr);
        } else {
            ASSERT_NE(r.defaultValue, nullptr);
            EXPECT_STREQ(r.defaultValue, e.defaultValue);
        }
        EXPECT_STREQ(r.help, e.help);
    }
}

// A range the field cannot hold is narrowed, in the reading and in the description alike.
TEST(OptionTableTest, ARangeIsNarrowedToTheFieldAndDescribedSo) {
    struct Small {
        uint8_t level = 3;
    };
    const kit::OptionTable<Small> table = {
        kit::IntOption("level", &Small::level, -5, 1000, "a level"),
    };
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Records()[0].min, 0);
    EXPECT_EQ(table.Records()[0].max, 255);
    EXPECT_STREQ(table.Records()[0].defaultValue, "3");
    Small s;
    std::string error;
    // Cast to uint8_t, 256 would become 0 and lie inside the range, so the refusal shows that the
    // value is checked before it is narrowed.
    EXPECT_EQ(table.Read("level=256", &s, &error), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(error, "level=256: level must be 0 to 255");
    EXPECT_EQ(table.Read("level=255", &s, &error), SLUICE_OK);
    EXPECT_EQ(s.level, 255);
}

}  // namespace
}  // namespace sluice::test
