// ProbeReport.cpp - rendering sluice-probe's findings.
#include "ProbeReport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Json.h"
#include "MediaNames.h"
#include "sluice/SluiceDescribe.h"
#include "sluice/SluiceUrl.h"

namespace sluice::probe {
namespace {

// Turns a finished ProbeFindings into text for a terminal or one JSON object, and changes nothing
// in it. Small helpers give each state two wordings, a sentence for people and a fixed key for
// scripts, and larger ones build the parts of a report from them. ProbeList and ProbeDetail share
// the config head, the start section and the tally, while ProbeJson picks its lines through the
// same LinesOf. The text reports pass names and paths through Printable, whereas the JSON takes
// them raw. The line verdicts and the start result must be filled in before a call, because much
// of the output depends on them.
const char* FailureText(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNone:
            return "";
        case OpenFailure::kMissing:
            return "missing library";
        case OpenFailure::kNotRegularFile:
            return "not a regular file";
        case OpenFailure::kNotSharedObject:
            return "not a shared object";
        case OpenFailure::kLoaderError:
            return "the loader refused it";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a new one. This return is reached only by a value outside the list, and the other switches
    // here follow the same pattern.
    return "?";
}

// The scripts' counterpart of FailureText: these keys are what a reader of the JSON compares
// against, so rewording the sentences above leaves scripts alone, but changing a key here breaks
// them.
const char* FailureKey(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNone:
            return "";
        case OpenFailure::kMissing:
            return "missing-library";
        case OpenFailure::kNotRegularFile:
            return "not-a-regular-file";
        case OpenFailure::kNotSharedObject:
            return "not-a-shared-object";
        case OpenFailure::kLoaderError:
            return "loader-error";
    }
    return "?";
}

const char* MisbehaviourKey(Misbehaviour misbehaviour) {
    switch (misbehaviour) {
        case Misbehaviour::kNone:
            return "ok";
        case Misbehaviour::kCrashed:
            return "crashed";
        case Misbehaviour::kHung:
            return "hung";
        case Misbehaviour::kExited:
            return "exited";
        case Misbehaviour::kLeftRunning:
            return "left-process";
    }
    return "?";
}

const char* VerdictKey(const LineReport& r) {
    switch (r.verdict) {
        case Verdict::kServed:
            return "served";
        case Verdict::kMisbehaved:
            return MisbehaviourKey(r.child.misbehaviour);
        case Verdict::kOtherAbi:
            return "other-abi";
        case Verdict::kUnreachable:
            return "unreachable";
        case Verdict::kNotLoaded:
            return "not-loaded";
        case Verdict::kRefused:
            return "refused";
        case Verdict::kShadowed:
            return "shadowed";
        case Verdict::kNotReached:
            return "not-reached";
    }
    return "?";
}

const char* EntryKey(EntryState state) {
    switch (state) {
        case EntryState::kPresent:
            return "present";
        case EntryState::kMissing:
            return "missing";
        case EntryState::kInDependency:
            return "in-dependency";
    }
    return "?";
}

// The separator goes in front of a word once there is text before it, so one word comes out bare
// and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

// A name or path from the config as a terminal can show it: control bytes as \xNN.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass the test for
        // control bytes. As unsigned it is 195, so it is copied unchanged and accented names stay
        // readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // An escape is four characters and a terminating zero, so eight bytes are enough: byte
            // 0x1b becomes \x1b.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string AbiText(uint32_t major, uint32_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// Where in the check the child was: "while loading", "in Sluice_Init".
std::string StepText(const std::string& step) {
    // An empty step counts as loading, meaning that the child named no step before it ended.
    // CheckJson makes the same substitution, so change both together.
    if (step.empty() || step == "loading") {
        return "while loading (its constructors)";
    }
    if (step == "closing") {
        return "while closing (its destructors)";
    }
    return "in " + step;
}

std::string MisbehaviourText(const IsolatedCheck& child) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", child.timeLimit);
    switch (child.misbehaviour) {
        case Misbehaviour::kCrashed:
            return "crashed: " + SignalText(child.signal) + " " + StepText(child.step);
        case Misbehaviour::kHung:
            return std::string("hung: no end within ") + seconds + " s, " + StepText(child.step);
        case Misbehaviour::kExited:
            return "exited: it ended the process with status " + std::to_string(child.exitCode) +
                   " " + StepText(child.step);
        case Misbehaviour::kLeftRunning:
            return "left a process running: it started one " + StepText(child.step) +
                   " that outlived the check, and was killed with it";
        case Misbehaviour::kNone:
            break;
    }
    return "";
}

// Whether the line's stream, tried alone in a child (--try), took the child down.
bool StreamMisbehaved(const LineReport& r) {
    return r.verdict == Verdict::kMisbehaved && IsStreamStep(r.child.step);
}

std::string VerdictText(const LineReport& r) {
    const Description& d = r.check.description;
    switch (r.verdict) {
        case Verdict::kServed:
            return "served";
        case Verdict::kMisbehaved:
            return MisbehaviourText(r.child);
        case Verdict::kOtherAbi:
            return "skipped: built for plugin ABI " + AbiText(d.abiMajor, d.abiMinor) +
                   ", this Sluice loads " + std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + ".x";
        case Verdict::kUnreachable:
            return r.config.name.find(':') != std::string::npos
                       ? "unreachable: a URL's protocol ends at ':'"
                       : "unreachable: the name is only white space";
        case Verdict::kNotLoaded:
            return std::string("not loaded: ") + FailureText(r.check.failure);
        case Verdict::kRefused:
            if (r.missingRequired.size() == SLUICE_REQUIRED_ENTRY_COUNT) {
                return "refused: no Sluice plugin, no required entry";
            }
            return "refused: missing required " + Join(r.missingRequired);
        case Verdict::kShadowed:
            return "shadowed by line " + std::to_string(r.shadowedBy) + " of the same name '" +
                   ShownName(r.config.name) + "'";
        case Verdict::kNotReached:
            return "not reached: below malformed line " + std::to_string(r.malformedLine);
    }
    return "?";
}

std::string LibraryText(const LineReport& r) {
    return Printable(std::filesystem::u8path(r.resolved).lexically_normal().u8string());
}

// The --try of a served line's name; null when there was none.
const StreamTry* TryOf(const ProbeFindings& f, const LineReport& r) {
    // Tries are filed by name, and a shadowed line has the same name as the served one. Without
    // this test the shadowed line would show the stream of the line that owns the name.
    if (r.verdict != Verdict::kServed) {
        return nullptr;
    }
    // The first match is enough, because JudgeLines serves at most one line of a name.
    for (const StreamTry& t : f.start.tries) {
        if (t.name == r.config.name) {
            return &t;
        }
    }
    return nullptr;
}

// What --try found of the line's stream: made through the started library, and made, started,
// stopped and destroyed alone in a child; "" when none was tried.
std::string StreamText(const ProbeFindings& f, const LineReport& r) {
    if (StreamMisbehaved(r)) {
        return "none: tried alone in a child process, it " + MisbehaviourText(r.child);
    }
    const StreamTry* t = TryOf(f, r);
    if (t == nullptr) {
        return "";
    }
    if (!t->created) {
        return "none: the plugin's Sluice_CreateInstance gave 0, so every stream of this name is "
               "refused";
    }
    const StreamCheck& alone = r.check.stream;
    if (!alone.tried || !alone.created) {
        return "created and destroyed";  // no child to start it in (--no-isolate)
    }
    if (alone.startResult == 0) {
        return "created, started, stopped and destroyed";
    }
    // A URL of the name alone, without a source, may well be refused: that is no fault.
    std::string text = "created and destroyed; started with '" + ShownName(r.config.name) +
                       ":' and no options, it gave " + tools::ErrorName(alone.startResult);
    if (!alone.refusal.empty()) {
        text += " (" + Printable(alone.refusal) + ")";
    }
    return text;
}

// Whether --try found no stream of the line.
bool Streamless(const ProbeFindings& f, const LineReport& r) {
    const StreamTry* t = TryOf(f, r);
    return StreamMisbehaved(r) || (t != nullptr && !t->created);
}

// A required entry that is not the plugin's own is what refuses it, in capitals; an optional one
// may well be left out, and the library answers for it.
void AppendEntries(const LineReport& r, std::string* text) {
    for (size_t i = 0; i < SLUICE_ENTRY_COUNT; ++i) {
        const EntryCheck& entry = r.check.entries[i];
        const bool optional = i >= SLUICE_REQUIRED_ENTRY_COUNT;
        std::string state;
        switch (entry.state) {
            case EntryState::kPresent:
                state = optional ? "present (optional)" : "present";
                break;
            case EntryState::kMissing:
                state = optional ? "not exported (optional)" : "MISSING";
                break;
            case EntryState::kInDependency:
                state = std::string(optional ? "not exported (optional)" : "MISSING") +
                        " (only in " + entry.foundIn + ", a library it depends on)";
                break;
        }
        *text += "    " + std::string(kEntryNames[i]) + ": " + state + "\n";
    }
}

std::string ConfigHead(const ProbeFindings& f) {
    std::string text = "config " + Printable(f.configPath) + "\n";
    if (f.config.errorLine != 0) {
        text += "  line " + std::to_string(f.config.errorLine) + " is malformed (" +
                f.config.errorReason + "): the plugin manager loads nothing from this file\n";
    }
    if (f.lines.empty()) {
        text += "  no plugins listed in [Plugins]\n";
    }
    return text;
}

// A start record as the probe shows it: the plugin manager names each line it loads, so a name
// that holds a URL's login appears there as it does in the table.
std::string RecordShown(const ProbeFindings& f, std::string record) {
    for (const LineReport& r : f.lines) {
        const std::string shown = RedactedUrl(r.config.name);
        for (size_t at = record.find(r.config.name);
             shown != r.config.name && !r.config.name.empty() && at != std::string::npos;
             at = record.find(r.config.name, at + shown.size())) {
            record.replace(at, r.config.name.size(), shown);
        }
    }
    return record;
}

// A record's level, its second field ("<time> <level> <tag> <message>"); -1 when it has none.
int RecordLevel(const std::string& record) {
    const size_t start = record.find(' ');
    if (start == std::string::npos) {
        return -1;
    }
    const size_t end = record.find(' ', start + 1);
    const std::string field =
        record.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    if (field.empty() || field.size() > 3 ||
        field.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(field);
}

size_t RecordsFrom(const ProbeFindings& f, int level) {
    return static_cast<size_t>(
        std::count_if(f.start.records.begin(), f.start.records.end(),
                      [level](const std::string& record) { return RecordLevel(record) >= level; }));
}

std::string Records(size_t count) {
    return std::to_string(count) + (count == 1 ? " log record" : " log records");
}

// What the start wrote, when the records themselves are not shown: how many, and the flag that
// shows them.
std::string RecordsHint(const ProbeFindings& f) {
    const size_t all = f.start.records.size();
    const size_t fromInfo = RecordsFrom(f, tools::kLogInfo);
    if (all == 0) {
        return ", without a log record";
    }
    if (fromInfo == all) {
        return "; -v shows its " + Records(all);
    }
    if (fromInfo == 0) {
        return "; -vv shows its " + Records(all) + " (of debugging)";
    }
    return "; -v shows " + std::to_string(fromInfo) + " of its " + Records(all) +
           ", from information up, and -vv all";
}

// Whether the brief text has anything to say of the start.
bool StartWorthTelling(const ProbeFindings& f, const TextView& view) {
    return f.start.result != 0 || !f.leftOut.empty() || !f.start.error.empty() ||
           (view.recordLevel != tools::kLogNone && RecordsFrom(f, view.recordLevel) != 0);
}

std::string StartText(const ProbeFindings& f, const TextView& view) {
    if (view.brief && !StartWorthTelling(f, view)) {
        return "";
    }
    const std::string result = std::to_string(f.start.result);
    std::string text =
        "\nlibrary start: " +
        (f.start.result == 0 ? "it started (Sluice_Init gave 0)"
                             : "Sluice_Init gave " + result + ", and the library did not start");
    const size_t shown = view.recordLevel == tools::kLogNone ? 0 : RecordsFrom(f, view.recordLevel);
    if (view.recordLevel == tools::kLogNone) {
        text += RecordsHint(f);
    } else if (shown < f.start.records.size()) {
        text += "; the " + std::to_string(f.start.records.size() - shown) + " of its " +
                Records(f.start.records.size()) + " below level " +
                std::to_string(view.recordLevel) + " are not shown";
    }
    text += "\n";
    if (!f.leftOut.empty()) {
        std::vector<std::string> lines;
        for (const size_t line : f.leftOut) {
            lines.push_back(std::to_string(line));
        }
        text += "  without line" + std::string(lines.size() == 1 ? " " : "s ") + Join(lines) +
                ": checked alone, their libraries crashed, hung, exited or left a process running, "
                "and would do the same in the start\n";
    }
    if (!f.start.error.empty()) {
        text += "  " + f.start.error + "\n";
    }
    for (const std::string& record : f.start.records) {
        if (view.recordLevel != tools::kLogNone && RecordLevel(record) >= view.recordLevel) {
            text += "  " + RecordShown(f, record) + "\n";
        }
    }
    return text;
}

std::string AbiLine(const Description& d) {
    if (!d.stamped) {
        return "not stamped (loaded as a plugin of any ABI)";
    }
    const std::string ours = AbiText(SLUICE_PLUGIN_ABI_MAJOR, SLUICE_PLUGIN_ABI_MINOR);
    const std::string theirs = AbiText(d.abiMajor, d.abiMinor);
    // The major number has to be compared first. Were this Sluice 2.3, a plugin of 1.9 would
    // otherwise be called newer for its minor 9. With the order as it is, 1.9 is skipped, 2.5 is
    // newer with unused additions, and 2.1 gets the plain line.
    if (d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR) {
        return theirs + ", and this Sluice is " + ours + ": another major version, so skipped";
    }
    if (d.abiMinor > SLUICE_PLUGIN_ABI_MINOR) {
        return theirs + ", newer than this Sluice's " + ours + ": what it adds goes unused";
    }
    return theirs + " (this Sluice: " + ours + ")";
}

// What the plugin says of itself, as gst-inspect-1.0 shows an element: who it is, which ABI,
// which schemes, and a row per option with what it takes, its default and its help.
void AppendDescription(const Description& d, std::string* text) {
    if (!d.present) {
        *text += "  plugin   no description (it exports no " SLUICE_DESCRIBE_ENTRY ")\n";
        return;
    }
    std::string who = Printable(d.name.empty() ? "(no name)" : d.name);
    if (!d.version.empty()) {
        who += " " + Printable(d.version);
    }
    if (!d.summary.empty()) {
        who += ": " + Printable(d.summary);
    }
    *text += "  plugin   " + (d.stamped ? who : d.fault) + "\n";
    if (d.stamped && !d.fault.empty()) {
        *text += "  fault    " + Printable(d.fault) + "; what is shown is what could be read\n";
    }
    *text += "  ABI      " + AbiLine(d) + "\n";
    if (!d.stamped || d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR) {
        return;
    }
    std::vector<std::string> schemes;
    for (const std::string& scheme : d.schemes) {
        schemes.push_back(Printable(scheme));
    }
    *text +=
        "  schemes  " + (schemes.empty() ? "any name it is listed under" : Join(schemes)) + "\n";
    if (d.options.empty()) {
        *text += "  options  none\n";
        return;
    }
    *text += "  options  " + std::to_string(d.options.size()) +
             ", given to StartStream as key=value;key=value\n";
    struct Row {
        std::string key, accepted, fallback, help;
    };
    std::vector<Row> rows;
    size_t keyWidth = 0, acceptedWidth = 0, fallbackWidth = 0;
    for (const OptionInfo& o : d.options) {
        Row row{Printable(o.key), Printable(AcceptedText(o)),
                o.defaultValue ? "default " + Printable(*o.defaultValue) : "no default",
                Printable(o.help)};
        keyWidth = std::max(keyWidth, row.key.size());
        acceptedWidth = std::max(acceptedWidth, row.accepted.size());
        fallbackWidth = std::max(fallbackWidth, row.fallback.size());
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        *text += "    " + row.key + std::string(keyWidth - row.key.size() + 2, ' ') + row.accepted +
                 std::string(acceptedWidth - row.accepted.size() + 2, ' ') + row.fallback +
                 std::string(fallbackWidth - row.fallback.size() + 2, ' ') + row.help + "\n";
    }
}

// What the child did with the library, as the library would, and how that ended.
std::string CheckedText(const LineReport& r) {
    if (r.verdict == Verdict::kMisbehaved) {
        return ": " + MisbehaviourText(r.child);
    }
    if (r.check.failure != OpenFailure::kNone) {
        return ": ok";
    }
    if (r.check.started) {
        return ", started and stopped: ok";
    }
    const Description& d = r.check.description;
    if (d.stamped && d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR) {
        return ", not started (the plugin manager skips a plugin of another ABI): ok";
    }
    return ", not started (the library refuses a plugin that lacks a required entry): ok";
}

// Everything about one line: its library, whether it opened, what it says of itself, its
// entries, its verdict.
std::string LineDetail(const ProbeFindings& f, const LineReport& r) {
    std::string text = "\nline " + std::to_string(r.config.line) + ": " + ShownName(r.config.name) +
                       " = " + Printable(r.config.path) + "\n";
    text += "  library  " + Printable(r.resolved);
    const std::string normal = LibraryText(r);
    text += normal != Printable(r.resolved) ? " (" + normal + ")\n" : "\n";
    if (!r.child.isolation.empty()) {
        text += "  checked  in the probe itself: " + r.child.isolation + "\n";
    } else if (r.isolated) {
        text += "  checked  alone in a child process" + CheckedText(r) + "\n";
    }
    if (r.verdict == Verdict::kMisbehaved || r.verdict == Verdict::kNotReached) {
        // Nothing the child found can be trusted: it did not get to the end. A line the manager
        // never reaches is not checked at all.
    } else if (r.check.failure != OpenFailure::kNone) {
        text += "  opened   no: " + r.check.error + "\n";
    } else {
        text += "  opened   yes\n";
        AppendDescription(r.check.description, &text);
        text += "  entries\n";
        AppendEntries(r, &text);
    }
    text += "  verdict  " + VerdictText(r) + "\n";
    const std::string stream = StreamText(f, r);
    if (!stream.empty()) {
        text += "  stream   " + stream + "\n";
    }
    return text;
}

// "N of M plugin lines served", and what --try found. From a malformed file nothing is served,
// whatever its lines would be: that is said, and what the lines above the bad one would give.
std::string Tally(const ProbeFindings& f, const std::vector<const LineReport*>& lines) {
    size_t served = 0;
    size_t checked = 0;
    std::vector<std::string> streamless;
    for (const LineReport* r : lines) {
        served += r->verdict == Verdict::kServed ? 1 : 0;
        checked += r->verdict != Verdict::kNotReached ? 1 : 0;
        if (Streamless(f, *r)) {
            streamless.push_back(ShownName(r->config.name));
        }
    }
    const std::string count = std::to_string(lines.size());
    if (f.config.errorLine != 0) {
        std::string text = "0 of " + count + " plugin lines served: line " +
                           std::to_string(f.config.errorLine) +
                           " is malformed, and the plugin manager loads nothing from this file";
        if (checked != 0) {
            text += "; once it is mended, " + std::to_string(served) + " of the " +
                    std::to_string(checked) + " checked above it would be";
        }
        return text + "\n";
    }
    std::string text = std::to_string(served) + " of " + count + " plugin lines served";
    if (f.tried && f.start.result == 0) {
        text += streamless.empty() ? "; each served name gave a stream"
                                   : "; no stream from " + Join(streamless);
    }
    return text + "\n";
}

std::vector<const LineReport*> LinesOf(const ProbeFindings& f, const std::string& name) {
    // The pointers refer into f.lines, so they hold only while the findings live and that vector
    // is not changed. An empty name selects every line; any other must match exactly, in its raw
    // form.
    std::vector<const LineReport*> lines;
    for (const LineReport& r : f.lines) {
        if (name.empty() || r.config.name == name) {
            lines.push_back(&r);
        }
    }
    return lines;
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (const std::string& item : items) {
        // The opening bracket is already one character, so a size above 1 means that an item came
        // before. Testing for empty text would put a comma in front of the first item. The other
        // lists built by hand below use the same test.
        text += (text.size() > 1 ? "," : "") + tools::JsonString(item);
    }
    return text + "]";
}

// {"isolated":...,"outcome":"ok|crashed|hung|exited","step":...,...}
std::string CheckJson(const LineReport& r) {
    tools::JsonObject check;
    check.Add("isolated", r.isolated)
        .Add("started", r.isolated && r.check.started)
        .Add("outcome", MisbehaviourKey(r.child.misbehaviour));
    if (r.child.misbehaviour == Misbehaviour::kNone) {
        check.AddNull("step");
    } else {
        check.Add("step", r.child.step.empty() ? std::string("loading") : r.child.step);
    }
    if (r.child.misbehaviour == Misbehaviour::kCrashed) {
        check.Add("signal", int64_t{r.child.signal});
    } else {
        check.AddNull("signal");
    }
    if (r.child.misbehaviour == Misbehaviour::kExited) {
        check.Add("exit_code", int64_t{r.child.exitCode});
    } else {
        check.AddNull("exit_code");
    }
    if (r.child.misbehaviour == Misbehaviour::kHung) {
        check.Add("time_limit", r.child.timeLimit);
    } else {
        check.AddNull("time_limit");
    }
    return check.Text();
}

// The description as it came, or null when the plugin gave none.
std::string DescriptionJson(const LineReport& r) {
    const Description& d = r.check.description;
    // A misbehaving child did not finish its check, so its description is withheld even if one
    // arrived, as LineDetail does in the text report.
    if (!d.present || r.verdict == Verdict::kMisbehaved) {
        return "null";
    }
    tools::JsonObject json;
    // An unstamped description has no ABI numbers to report, so null keeps a script from reading
    // the fields' values as a version.
    if (d.stamped) {
        json.AddRaw("abi", tools::JsonObject()
                               .Add("major", uint64_t{d.abiMajor})
                               .Add("minor", uint64_t{d.abiMinor})
                               .Text());
    } else {
        json.AddNull("abi");
    }
    if (d.fault.empty()) {
        json.AddNull("fault");
    } else {
        json.Add("fault", d.fault);
    }
    json.Add("name", d.name).Add("version", d.version).Add("summary", d.summary);
    json.AddRaw("schemes", JsonList(d.schemes));
    std::string options = "[";
    for (const OptionInfo& o : d.options) {
        tools::JsonObject option;
        option.Add("key", o.key).Add("type", TypeKey(o.type));
        // A range is given for these two types only; for others null says that the numbers do not
        // apply, which a 0 would not.
        if (o.type == SLUICE_OPTION_INT || o.type == SLUICE_OPTION_BOOL) {
            option.Add("min", o.min).Add("max", o.max);
        } else {
            option.AddNull("min").AddNull("max");
        }
        option.AddRaw("words", JsonList(o.words));
        // Null means no default at all, while an empty string is a default that happens to be
        // empty.
        if (o.defaultValue) {
            option.Add("default", *o.defaultValue);
        } else {
            option.AddNull("default");
        }
        option.Add("accepts", AcceptedText(o)).Add("help", o.help);
        options += (options.size() > 1 ? "," : "") + option.Text();
    }
    json.AddRaw("options", options + "]");
    return json.Text();
}

}  // namespace

std::string ShownName(const std::string& name) {
    return Printable(RedactedUrl(name));
}

std::string ProbeList(const ProbeFindings& f, const TextView& view) {
    std::string text = view.brief ? "" : ConfigHead(f);
    std::vector<const LineReport*> listed;
    for (const LineReport& r : f.lines) {
        if (!view.brief || r.verdict != Verdict::kServed) {
            listed.push_back(&r);
        }
    }
    if (!listed.empty()) {
        struct Row {
            std::string line, name, verdict, library;
        };
        std::vector<Row> rows = {{"line", "name", "verdict", "library"}};
        for (const LineReport* r : listed) {
            rows.push_back({std::to_string(r->config.line), ShownName(r->config.name),
                            VerdictText(*r), LibraryText(*r)});
        }
        // A verdict longer than the column (a list of missing entries) pushes its library on.
        constexpr size_t kVerdictColumn = 48;
        size_t lineWidth = 0, nameWidth = 0, verdictWidth = 0;
        for (const Row& row : rows) {
            lineWidth = std::max(lineWidth, row.line.size());
            nameWidth = std::max(nameWidth, row.name.size());
            verdictWidth = std::max(verdictWidth, std::min(row.verdict.size(), kVerdictColumn));
        }
        text += "\n";
        for (const Row& row : rows) {
            const size_t pad = verdictWidth - std::min(verdictWidth, row.verdict.size()) + 2;
            text += "  " + std::string(lineWidth - row.line.size(), ' ') + row.line + "  " +
                    row.name + std::string(nameWidth - row.name.size() + 2, ' ') + row.verdict +
                    std::string(pad, ' ') + row.library + "\n";
        }
    }
    if (f.tried && f.start.result == 0) {
        std::string streams;
        for (const LineReport& r : f.lines) {
            const std::string stream = StreamText(f, r);
            if (!stream.empty() && (!view.brief || Streamless(f, r))) {
                streams += "  " + ShownName(r.config.name) + ": " + stream + "\n";
            }
        }
        if (!streams.empty()) {
            text += f.isolated
                        ? "\nstreams (--try: one of each served name, alone in a child "
                          "process and through the library)\n"
                        : "\nstreams (--try: one of each served name, through the library)\n";
            text += streams;
        }
    }
    text += StartText(f, view);
    text += "\n" + Tally(f, LinesOf(f, ""));
    if (view.brief) {
        return text.substr(text.find_first_not_of('\n'));
    }
    return text +
           "'sluice-probe NAME' shows the library, the entry points and the verdict of a name\n";
}

std::string ProbeDetail(const ProbeFindings& f, const std::string& name, const TextView& view) {
    std::string text = view.brief ? "" : ConfigHead(f);
    const std::vector<const LineReport*> lines = LinesOf(f, name);
    for (const LineReport* r : lines) {
        if (!view.brief || r->verdict != Verdict::kServed || Streamless(f, *r)) {
            text += LineDetail(f, *r);
        }
    }
    text += StartText(f, view);
    text += "\n" + ShownName(name) + ": " + Tally(f, lines);
    return view.brief ? text.substr(text.find_first_not_of('\n')) : text;
}

std::string ProbeJson(const ProbeFindings& f, const std::string& name) {
    using tools::JsonObject;
    using tools::JsonString;
    std::string lines = "[";
    for (const LineReport* r : LinesOf(f, name)) {
        JsonObject entries;
        for (size_t i = 0; i < SLUICE_ENTRY_COUNT; ++i) {
            entries.Add(kEntryNames[i], EntryKey(r->check.entries[i].state));
        }
        std::string missing = "[";
        for (const std::string& entry : r->missingRequired) {
            missing += (missing.size() > 1 ? "," : "") + JsonString(entry);
        }
        JsonObject line;
        line.Add("line", static_cast<uint64_t>(r->config.line))
            .Add("name", RedactedUrl(r->config.name))
            .Add("path", r->config.path)
            .Add("resolved", r->resolved);
        const bool reached = r->verdict != Verdict::kNotReached;
        if (!reached) {
            line.AddNull("opened").AddNull("cause").AddNull("error").AddNull("entries");
        } else if (r->check.failure == OpenFailure::kNone) {
            line.Add("opened", true);
            line.AddNull("cause").AddNull("error").AddRaw("entries", entries.Text());
        } else {
            line.Add("opened", false)
                .Add("cause", FailureKey(r->check.failure))
                .Add("error", r->check.error)
                .AddNull("entries");
        }
        line.AddRaw("missing_required", missing + "]").Add("verdict", VerdictKey(*r));
        line.AddRaw("check", reached ? CheckJson(*r) : "null")
            .AddRaw("description", reached ? DescriptionJson(*r) : "null");
        if (r->verdict == Verdict::kShadowed) {
            line.Add("shadowed_by", static_cast<uint64_t>(r->shadowedBy));
        } else {
            line.AddNull("shadowed_by");
        }
        const StreamTry* t = TryOf(f, *r);
        if (StreamMisbehaved(*r)) {
            line.Add("stream", MisbehaviourKey(r->child.misbehaviour));
        } else if (t != nullptr) {
            line.Add("stream", t->created ? "created" : "none");
        } else {
            line.AddNull("stream");
        }
        const StreamCheck& alone = r->check.stream;
        if (t != nullptr && t->created && alone.tried && alone.created) {
            JsonObject start;
            start.Add("result", alone.startResult);
            if (alone.refusal.empty()) {
                start.AddNull("refusal");
            } else {
                start.Add("refusal", alone.refusal);
            }
            line.AddRaw("stream_start", start.Text());
        } else {
            line.AddNull("stream_start");
        }
        lines += (lines.size() > 1 ? "," : "") + line.Text();
    }
    std::string records = "[";
    for (const std::string& record : f.start.records) {
        records += (records.size() > 1 ? "," : "") + JsonString(RecordShown(f, record));
    }
    JsonObject start;
    start.Add("result", int64_t{f.start.result}).AddRaw("records", records + "]");
    if (f.start.error.empty()) {
        start.AddNull("error");
    } else {
        start.Add("error", f.start.error);
    }
    std::string leftOut = "[";
    for (const size_t line : f.leftOut) {
        leftOut += (leftOut.size() > 1 ? "," : "") + std::to_string(line);
    }
    JsonObject json;
    json.Add("config", f.configPath);
    if (f.config.errorLine != 0) {
        json.AddRaw("config_error", JsonObject()
                                        .Add("line", static_cast<uint64_t>(f.config.errorLine))
                                        .Add("reason", f.config.errorReason)
                                        .Text());
    } else {
        json.AddNull("config_error");
    }
    if (name.empty()) {
        json.AddNull("name");
    } else {
        json.Add("name", RedactedUrl(name));
    }
    json.AddRaw("plugins", lines + "]")
        .AddRaw("left_out", leftOut + "]")
        .AddRaw("library_start", start.Text())
        .Add("all_served", f.allServed);
    return json.Text();
}

}  // namespace sluice::probe
