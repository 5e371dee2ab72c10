// CatOptions.cpp - parsing sluice-cat's command line.
#include "CatOptions.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "MediaNames.h"
#include "sluice/SluiceUrl.h"

namespace sluice::cat {
namespace {

// Every option once: getopt_long's table and --help are both made from it.
struct OptionRow {
    // Without the leading dashes. ReadOptions and TakeValue pick their branch by comparing this
    // text, so a renamed row must be renamed there too.
    const char* name;
    char shortName;     // 0: long only
    const char* value;  // what the option takes, for --help and errors; null: nothing
    const char* help;
};

// A new row needs its own branch as well: in TakeValue when it takes a value, in ReadOptions when
// it takes none. TakeValue accepts a name it has no branch for and stores nothing. The order of
// the rows is the order in --help.
constexpr OptionRow kOptions[] = {
    {"config", 0, "FILE",
     "the plugin list (Sluice_Plugin.ini, or its folder);\ndefault: the one shipped with the "
     "tools"},
    {"option", 0, "KEY=VALUE", "a start option for the plugin; may be repeated"},
    {"trans", 0, "METHOD", "auto, udp, tcp or http"},
    {"output", 'o', "FILE", "write to FILE ('-' for stdout, the default)"},
    {"format", 'f', "NAME", "the output format (below); default: by FILE's extension"},
    {"no-overwrite", 'n', nullptr, "keep an existing FILE: refuse to replace it (exit 7)"},
    {"null", 0, nullptr, "write nothing, count every frame"},
    {"frames", 0, "N", "stop after N frames written"},
    {"duration", 0, "S",
     "stop after S seconds of media (of the clock, where\nframes have no time)"},
    {"interval", 0, "S", "seconds between progress lines when stderr is no\nterminal (default 1)"},
    {"quiet", 'q', nullptr, "no progress and no summary on stderr"},
    {"verbose", 'v', nullptr,
     "show the library's log records on stderr: from\ninformation up; -vv also debug"},
    {"json", 0, nullptr, "print the summary as one JSON object on stdout"},
    {"help", 'h', nullptr, "this text"},
    {"version", 'V', nullptr, "the versions of sluice-cat and of the library it runs\nwith"},
};

// Above every short letter, so the two kinds of value cannot collide: "output" is 'o' (111), while
// "config" in row 0 is 256 and "null" in row 6 is 262.
constexpr int kLongOnly = 256;  // getopt_long's value of kOptions[i] without a short name

// Both the table given to getopt_long and the search in RowOf use this value, which keeps the two
// directions in step.
int ValueOf(size_t row) {
    return kOptions[row].shortName != 0 ? kOptions[row].shortName
                                        : kLongOnly + static_cast<int>(row);
}

// The row that getopt_long's answer `value` stands for, or -1.
int RowOf(int value) {
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        if (ValueOf(i) == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Digits only, because strtoull alone would also take leading blanks and a sign, and would wrap
// "-1" to a huge number. Eighteen digits stay below 10^18, well within 64 bits, so the conversion
// cannot overflow; leading zeros count towards the eighteen. Zero passes here, and `*value` is
// untouched on failure.
bool ParseCount(const std::string& text, uint64_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 18) {
        return false;
    }
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool ParseSeconds(const std::string& text, double* value) {
    if (text.empty()) {
        return false;
    }
    // strtod reports an out-of-range number through errno but never clears it, so a value left by
    // an earlier call would refuse a good number.
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // `*end` catches both trailing text ("5s" stops at the 's') and no number at all ("abc" leaves
    // `end` at the 'a'). strtod also reads "inf" and "nan", which only the finiteness test
    // refuses. "1.5" and "1e3" pass.
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
        return false;
    }
    *value = seconds;
    return true;
}

// RFC 3986: a letter, then letters, digits, '+', '-' or '.', then the colon.
bool HasScheme(const std::string& url) {
    // The first colon counts wherever it stands; one that follows a slash, as in "dir/a:b", fails
    // on the slash in the loop below.
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return false;
    }
    // Starts at 1 because the first character has already been tested as a letter, which is
    // stricter than the rule for the rest.
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// A URL without a scheme that names a file, or reads like a path: what a user types for a file
// the first time. The library would only say that no plugin serves it.
bool IsBarePath(const std::string& url) {
    // Takes the failure of the file lookup, which would otherwise be thrown; a name that cannot be
    // looked up counts as not existing. The disk is asked only when there is no slash:
    // "dir/clip.mp4" is a path at once, "clip.mp4" only if such a file exists.
    std::error_code error;
    return !HasScheme(url) && (url.find('/') != std::string::npos ||
                               std::filesystem::exists(std::filesystem::u8path(url), error));
}

// Takes the value of option `row` into `*options`; false with *error when it is not one.
bool TakeValue(size_t row, const std::string& name, const std::string& value, CatOptions* options,
               std::string* error) {
    const std::string option = kOptions[row].name;
    // Refused here for every option that takes a value, as in "--config=", so the branches below
    // may rely on at least one character, as `value.front()` does.
    if (value.empty()) {
        *error = name + " needs " + kOptions[row].value + ", not an empty word";
        return false;
    }
    if (option == "config") {
        options->config = value;
    } else if (option == "option") {
        // The key must not be empty, but the value may be: "fps=" passes, "=50" does not.
        if (value.find('=') == std::string::npos || value.front() == '=') {
            *error = "--option " + value + ": expected KEY=VALUE";
            return false;
        }
        if (value.find(';') != std::string::npos) {
            *error = "--option " + value + ": ';' separates options and cannot be in one";
            return false;
        }
        // Repeats add up in the order given: "fps=50" and then "a=b" make "fps=50;a=b". For the
        // other options the last one given wins.
        options->startOptions += (options->startOptions.empty() ? "" : ";") + value;
    } else if (option == "trans") {
        int32_t method = 0;
        if (!tools::ParseTransMethod(value, &method)) {
            *error = "--trans " + value + ": expected auto, udp, tcp or http";
            return false;
        }
        options->transMethod = method;
    } else if (option == "output") {
        options->output = value;
        // Kept apart from the name, so that --null is refused together with "-o -" too, though
        // that only spells out the default.
        options->outputGiven = true;
    } else if (option == "format") {
        options->format = FormatNamed(value);
        if (!options->format) {
            *error = "--format " + value + ": expected one of " + FormatNames();
            return false;
        }
    } else if (option == "frames") {
        // ParseCount lets 0 through, so the limit is tested again here.
        if (!ParseCount(value, &options->frameLimit) || options->frameLimit == 0) {
            *error = "--frames " + value + ": expected a whole number above 0";
            return false;
        }
    } else if (option == "duration" || option == "interval") {
        // Both options follow the same rule and differ only in where the number goes. ParseSeconds
        // accepts 0, hence the second test, which reads `*target` only after a successful parse.
        double* target = option == "duration" ? &options->durationLimit : &options->interval;
        if (!ParseSeconds(value, target) || *target <= 0) {
            *error = "--" + option + " " + value + ": expected seconds above 0";
            return false;
        }
    }
    return true;
}

// The checks that need the whole command line.
bool CheckTogether(const CatOptions& options, std::string* error) {
    // The checks run in order and the first that fails gives the message, so a command line with
    // several conflicts reports one at a time.
    if (options.discard && options.outputGiven) {
        *error = "--null and -o exclude each other";
        return false;
    }
    if (options.discard && options.format) {
        *error = "--null writes nothing, in no format: drop --format or --null";
        return false;
    }
    // An explicit --format settles the matter, so the name's extension is looked at only without
    // one.
    if (!options.discard && !options.format && !FormatForPath(options.output)) {
        // As ffmpeg: no guess at what a name without a known extension wants.
        const std::optional<std::string> extension = ExtensionOf(options.output);
        *error = "cannot choose an output format for " + options.output + ": " +
                 (extension ? "no format has the extension " + *extension
                            : std::string("the name has no extension")) +
                 "; the extensions are " + Extensions() + ", and --format NAME names one";
        return false;
    }
    if (options.noOverwrite && (options.discard || options.output == "-")) {
        *error = "--no-overwrite keeps an existing file: give -o FILE";
        return false;
    }
    // The JSON object and the frames would otherwise be mixed in one stream. With --null no frames
    // are written, so stdout is free for the summary.
    if (options.json && !options.discard && options.output == "-") {
        *error = "--json prints to stdout: give -o FILE or --null for the payloads";
        return false;
    }
    // For the message the path gets "file:" in front for RedactedUrl, and substr(5) then takes
    // those five characters off again.
    if (IsBarePath(options.url)) {
        // Shown as the file: URL it would be, so that a login in it ("//admin:pw@cam") is hidden.
        const std::string path = sluice::RedactedUrl("file:" + options.url).substr(5);
        *error = path + " is a path, and a URL starts with its protocol: write file:" + path +
                 " to play a file";
        return false;
    }
    return true;
}

}  // namespace

std::string CatUsage() {
    std::string text =
        "Usage: sluice-cat [options] URL\n"
        "Opens URL through Sluice and writes its frames to stdout or a file.\n"
        "\n";
    for (const OptionRow& row : kOptions) {
        // The four blanks are as wide as "-o, ", so the long names line up whether or not a row
        // has a short one.
        std::string left = row.shortName != 0 ? std::string("-") + row.shortName + ", " : "    ";
        left += std::string("--") + row.name;
        if (row.value != nullptr) {
            left += std::string(" ") + row.value;
        }
        // A help text's own line breaks continue under its first line.
        std::string help = row.help;
        // The 25 blanks are the width of the left part in the format below: 2 blanks, 22 for the
        // name and 1 blank. Change them together. "    --option KEY=VALUE" fills the 22 exactly; a
        // longer left part would push its help text out of line.
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
            help.insert(at + 1, std::string(25, ' '));
        }
        // Has to hold a whole row, with its continuation lines and their blanks; snprintf would
        // cut a longer one and lose its line break.
        char line[320];
        std::snprintf(line, sizeof line, "  %-22s %s\n", left.c_str(), help.c_str());
        text += line;
    }
    text +=
        "\n"
        "Output formats (--format NAME, or by extension):\n" +
        FormatTable() +
        "An elementary stream takes the source's first track of its kind, which must have its\n"
        "codec, from its first key frame. A container takes every track with its times.\n"
        "--frames counts the frames written: of the one track, for an elementary stream.\n"
        "\n"
        "Exit codes: 0 done, 1 stream error, 2 usage (also a format that does not fit the\n"
        "source), 3 library start failed, 4 stream refused, 5 start failed, 6 write failed,\n"
        "7 the output file exists (--no-overwrite), 130 interrupted (SIGINT), 143 terminated\n"
        "(SIGTERM). A file is opened only when the first frame is ready for it: a run that\n"
        "writes nothing leaves it as it was.\n"
        "Examples: sluice-cat --null --frames 100 --option fps=50 testsrc:demo\n"
        "          sluice-cat -o camera.mp4 --duration 60 rtsp://192.0.2.10/stream1\n"
        "          sluice-cat -o clip.h264 file:clip.mp4\n";
    return text;
}

// Expects options that passed CheckTogether. Those either name a format, discard the frames or
// have an output name that FormatForPath knows, so the last fallback is not reached for them.
OutputFormat ChosenFormat(const CatOptions& options) {
    if (options.format) {
        return *options.format;
    }
    if (options.discard) {
        return OutputFormat::kRaw;
    }
    return FormatForPath(options.output).value_or(OutputFormat::kRaw);
}

namespace {

ParseOutcome TakesNoValue(const OptionRow& option, std::string* error) {
    *error = std::string("--") + option.name + " takes no value";
    return ParseOutcome::kError;
}

// Reads the options up to the end of argv; an outcome when one of them ends the parse early.
std::optional<ParseOutcome> ReadOptions(int argc, char** argv, const std::string& shortOptions,
                                        const std::vector<option>& longOptions, CatOptions* options,
                                        std::string* error) {
    // Words are handled from left to right and the first verdict ends the loop: --help before a
    // bad option shows the help, after it the error. Values taken before that stay in `*options`.
    for (;;) {
        const int value =
            getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (value == -1) {
            break;
        }
        if (value == '?') {
            // With a value given to a flag, optopt holds the flag's own table value: 262 for
            // --null=1, 'q' for --quiet=1. RowOf finds the row for either kind; for an unknown
            // long option optopt is 0.
            const int known = optopt != 0 ? RowOf(optopt) : -1;
            const std::string word = argv[optind - 1];
            if (known >= 0 && word.rfind("--", 0) == 0) {
                return TakesNoValue(kOptions[known], error);  // glibc's answer to --null=1
            }
            // Only a short letter falls in this range. It is named by itself because the word may
            // hold several, as "-qx" does.
            if (optopt > 0 && optopt < kLongOnly) {
                *error = std::string("unknown option -") + static_cast<char>(optopt);
            } else {
                *error = "unknown option " + word;  // or an abbreviation of several
            }
            return ParseOutcome::kError;
        }
        // For ':' the option that lacks its value is in optopt, not in the answer: a final "-o"
        // gives ':' with optopt 'o'.
        const int row = RowOf(value == ':' ? optopt : value);
        if (row < 0) {
            *error = "unknown option " + std::string(argv[optind - 1]);
            return ParseOutcome::kError;
        }
        const OptionRow& option = kOptions[row];
        const std::string longName = std::string("--") + option.name;
        if (value == ':' && option.value == nullptr) {
            return TakesNoValue(option, error);  // mingw-w64's getopt answers ':' here
        }
        if (value == ':') {
            // A value can only be missing at the end of the command line, so the word before
            // optind is the option as typed. The message repeats that form: "-o needs FILE" or
            // "--output needs FILE".
            const bool typedShort = std::string(argv[optind - 1]).rfind("--", 0) != 0;
            const std::string name = typedShort && option.shortName != 0
                                         ? std::string("-") + option.shortName
                                         : longName;
            *error = name + " needs " + option.value;
            return ParseOutcome::kError;
        }
        const std::string id = option.name;
        if (id == "help") {
            return ParseOutcome::kHelp;
        }
        if (id == "version") {
            return ParseOutcome::kVersion;
        }
        if (id == "null") {
            options->discard = true;
        } else if (id == "no-overwrite") {
            options->noOverwrite = true;
        } else if (id == "quiet") {
            options->quiet = true;
        } else if (id == "verbose") {
            // Counted rather than set, so -vv and "-v -v" both give 2.
            ++options->verbose;
        } else if (id == "json") {
            options->json = true;
        } else if (!TakeValue(static_cast<size_t>(row), longName, optarg, options, error)) {
            return ParseOutcome::kError;
        }
    }
    // No verdict yet: all options are stored, and optind stands at the first word that is not one.
    return std::nullopt;
}

}  // namespace

// Builds getopt's two tables from kOptions, reads the options, then takes the one remaining word
// as the URL and checks the whole. getopt keeps its state in globals, so two threads must not
// parse at once. On an error `*options` may be partly filled.
ParseOutcome ParseCatOptions(int argc, char** argv, CatOptions* options, std::string* error) {
    std::string shortOptions = ":";  // ':' first: a missing value is told apart from the rest
    std::vector<option> longOptions;
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        const OptionRow& row = kOptions[i];
        const int hasValue = row.value != nullptr ? required_argument : no_argument;
        // With a null flag pointer getopt_long returns the row's value instead of storing it,
        // which is what RowOf needs.
        longOptions.push_back({row.name, hasValue, nullptr, ValueOf(i)});
        if (row.shortName != 0) {
            // A colon after a letter means that it takes a value; the present rows give
            // ":o:f:nqvhV".
            shortOptions += row.shortName;
            shortOptions += row.value != nullptr ? ":" : "";
        }
    }
    // getopt_long is given no count and finds the end of the table by this all-zero row.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;  // the messages are ours
    optind = 0;  // 0, not 1: GNU getopt starts over completely, also on a second call
    const std::optional<ParseOutcome> early =
        ReadOptions(argc, argv, shortOptions, longOptions, options, error);
    if (early) {
        // Scan on to the end: mingw-w64's getopt keeps the non-options it skipped until then,
        // and optind = 0 does not clear that, so the next parse would permute a stale range.
        while (getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr) != -1) {
        }
        return *early;
    }
    // getopt moves the words that are not options behind the options by default, so the URL may
    // stand before, between or after them.
    if (optind >= argc) {
        *error = "no URL given";
        return ParseOutcome::kError;
    }
    // The second URL goes through RedactedUrl, since it may carry a login that should not reach
    // the terminal.
    if (optind + 1 < argc) {
        *error = "more than one URL: " + sluice::RedactedUrl(argv[optind + 1]);
        return ParseOutcome::kError;
    }
    // Must be set before CheckTogether, which tests the URL for being a bare path.
    options->url = argv[optind];
    return CheckTogether(*options, error) ? ParseOutcome::kRun : ParseOutcome::kError;
}

}  // namespace sluice::cat
