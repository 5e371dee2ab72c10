// CatOptions.cpp - parsing sluice-cat's command line.
#include "CatOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "MediaNames.h"

namespace sluice::cat {
namespace {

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
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
        return false;
    }
    *value = seconds;
    return true;
}

// Walks argv, handing out "--name value" and "--name=value" alike.
class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    bool Done() const { return m_next >= m_argc; }
    std::string Take() { return m_argv[m_next++]; }

    // The value of option `name` whose word was `word`; false when it is missing.
    bool Value(const std::string& name, const std::string& word, std::string* value) {
        if (word.size() > name.size() && word.compare(0, name.size(), name) == 0 &&
            word[name.size()] == '=') {
            *value = word.substr(name.size() + 1);
            return true;
        }
        if (Done()) {
            return false;
        }
        *value = Take();
        return true;
    }

private:
    int m_argc;
    char** m_argv;
    int m_next = 1;
};

// The option name of `word`: "--frames" for "--frames=10".
std::string NameOf(const std::string& word) {
    const size_t equals = word.find('=');
    return word.rfind("--", 0) == 0 && equals != std::string::npos ? word.substr(0, equals) : word;
}

}  // namespace

const char* CatUsage() {
    return "Usage: sluice-cat [options] URL\n"
           "Opens URL through Sluice and writes each frame's payload to stdout or a file.\n"
           "\n"
           "  --config FILE      the plugin list (Sluice_Plugin.ini, or its folder);\n"
           "                     default: the one shipped with the tools\n"
           "  --option KEY=VALUE a start option for the plugin; may be repeated\n"
           "  --trans METHOD     auto, udp, tcp or http\n"
           "  -o, --output FILE  write payloads to FILE ('-' for stdout, the default)\n"
           "  --null             write payloads nowhere\n"
           "  --frames N         stop after N frames\n"
           "  --duration S       stop after S seconds\n"
           "  --interval S       seconds between progress lines when stderr is no terminal\n"
           "                     (default 1)\n"
           "  -q, --quiet        no progress and no summary on stderr\n"
           "  --json             print the summary as one JSON object on stdout\n"
           "  -h, --help         this text\n"
           "  --version          the version\n"
           "\n"
           "Exit codes: 0 done, 1 stream error, 2 usage, 3 library start failed,\n"
           "4 stream refused, 5 start failed, 6 write failed, 130 interrupted.\n"
           "Example: sluice-cat --null --frames 100 --option fps=50 testsrc:demo\n";
}

ParseOutcome ParseCatOptions(int argc, char** argv, CatOptions* options, std::string* error) {
    ArgumentReader args(argc, argv);
    bool urlGiven = false;
    while (!args.Done()) {
        const std::string word = args.Take();
        const std::string name = NameOf(word);
        std::string value;
        const auto need = [&](const char* what) {
            if (!args.Value(name, word, &value)) {
                *error = name + " needs " + what;
                return false;
            }
            return true;
        };
        if (name == "-h" || name == "--help") {
            return ParseOutcome::kHelp;
        } else if (name == "--version") {
            return ParseOutcome::kVersion;
        } else if (name == "--config") {
            if (!need("a file"))
                return ParseOutcome::kError;
            options->config = value;
        } else if (name == "--option") {
            if (!need("KEY=VALUE"))
                return ParseOutcome::kError;
            if (value.find('=') == std::string::npos || value.front() == '=') {
                *error = "--option " + value + ": expected KEY=VALUE";
                return ParseOutcome::kError;
            }
            if (value.find(';') != std::string::npos) {
                *error = "--option " + value + ": ';' separates options and cannot be in one";
                return ParseOutcome::kError;
            }
            options->startOptions += (options->startOptions.empty() ? "" : ";") + value;
        } else if (name == "--trans") {
            if (!need("a method"))
                return ParseOutcome::kError;
            int32_t method = 0;
            if (!tools::ParseTransMethod(value, &method)) {
                *error = "--trans " + value + ": expected auto, udp, tcp or http";
                return ParseOutcome::kError;
            }
            options->transMethod = method;
        } else if (name == "-o" || name == "--output") {
            if (!need("a file"))
                return ParseOutcome::kError;
            options->output = value;
            options->outputGiven = true;
        } else if (name == "--null") {
            options->discard = true;
        } else if (name == "--frames") {
            if (!need("a number"))
                return ParseOutcome::kError;
            if (!ParseCount(value, &options->frameLimit) || options->frameLimit == 0) {
                *error = "--frames " + value + ": expected a whole number above 0";
                return ParseOutcome::kError;
            }
        } else if (name == "--duration" || name == "--interval") {
            if (!need("seconds"))
                return ParseOutcome::kError;
            double* target = name == "--duration" ? &options->durationLimit : &options->interval;
            if (!ParseSeconds(value, target) || *target <= 0) {
                *error = name + " " + value + ": expected seconds above 0";
                return ParseOutcome::kError;
            }
        } else if (name == "-q" || name == "--quiet") {
            options->quiet = true;
        } else if (name == "--json") {
            options->json = true;
        } else if (name == "--") {
            if (args.Done())
                break;
            value = args.Take();
            if (urlGiven) {
                *error = "more than one URL: " + value;
                return ParseOutcome::kError;
            }
            options->url = value;
            urlGiven = true;
        } else if (word.size() > 1 && word[0] == '-') {
            *error = "unknown option " + word;
            return ParseOutcome::kError;
        } else if (urlGiven) {
            *error = "more than one URL: " + word;
            return ParseOutcome::kError;
        } else {
            options->url = word;
            urlGiven = true;
        }
    }
    if (!urlGiven) {
        *error = "no URL given";
        return ParseOutcome::kError;
    }
    if (options->discard && options->outputGiven) {
        *error = "--null and -o exclude each other";
        return ParseOutcome::kError;
    }
    if (options->json && !options->discard && options->output == "-") {
        *error = "--json prints to stdout: give -o FILE or --null for the payloads";
        return ParseOutcome::kError;
    }
    return ParseOutcome::kRun;
}

}  // namespace sluice::cat
