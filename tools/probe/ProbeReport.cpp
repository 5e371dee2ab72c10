// ProbeReport.cpp - rendering sluice-probe's findings.
#include "ProbeReport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Json.h"

namespace sluice::probe {
namespace {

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
    return "?";
}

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

const char* VerdictKey(Verdict verdict) {
    switch (verdict) {
        case Verdict::kServed:
            return "served";
        case Verdict::kUnreachable:
            return "unreachable";
        case Verdict::kNotLoaded:
            return "not-loaded";
        case Verdict::kRefused:
            return "refused";
        case Verdict::kShadowed:
            return "shadowed";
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
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string VerdictText(const LineReport& r) {
    switch (r.verdict) {
        case Verdict::kServed:
            return "served";
        case Verdict::kUnreachable:
            return r.config.name.find(':') != std::string::npos
                       ? "unreachable: a URL's protocol ends at ':'"
                       : "unreachable: the name is blank";
        case Verdict::kNotLoaded:
            return std::string("not loaded: ") + FailureText(r.check.failure);
        case Verdict::kRefused:
            if (r.missingRequired.size() == SLUICE_REQUIRED_ENTRY_COUNT) {
                return "refused: no Sluice plugin, no required entry";
            }
            return "refused: missing required " + Join(r.missingRequired);
        case Verdict::kShadowed:
            return "shadowed by line " + std::to_string(r.shadowedBy) + " of the same name '" +
                   Printable(r.config.name) + "'";
    }
    return "?";
}

std::string LibraryText(const LineReport& r) {
    return Printable(std::filesystem::path(r.resolved).lexically_normal().string());
}

// The --try of a served line's name; null when there was none.
const StreamTry* TryOf(const ProbeFindings& f, const LineReport& r) {
    if (r.verdict != Verdict::kServed) {
        return nullptr;
    }
    for (const StreamTry& t : f.start.tries) {
        if (t.name == r.config.name) {
            return &t;
        }
    }
    return nullptr;
}

const char* TryText(const StreamTry& t) {
    return t.created ? "created and destroyed"
                     : "none: the plugin's Sluice_CreateInstance gave 0, so every stream of "
                       "this name is refused";
}

void AppendEntries(const LineReport& r, std::string* text) {
    for (size_t i = 0; i < SLUICE_ENTRY_COUNT; ++i) {
        const EntryCheck& entry = r.check.entries[i];
        const char* kind = i < SLUICE_REQUIRED_ENTRY_COUNT ? "" : " (optional)";
        std::string state = entry.state == EntryState::kPresent ? "present" : "MISSING";
        if (entry.state == EntryState::kInDependency) {
            state = "MISSING (only in " + entry.foundIn + ", a library it depends on)";
        }
        *text += "    " + std::string(kEntryNames[i]) + kind + ": " + state + "\n";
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

std::string StartText(const ProbeFindings& f) {
    std::string text = "\nlibrary start: Sluice_Init gave " + std::to_string(f.start.result) + "\n";
    if (!f.start.error.empty()) {
        text += "  " + f.start.error + "\n";
    }
    for (const std::string& record : f.start.records) {
        text += "  " + record + "\n";
    }
    return text;
}

// Everything about one line: its library, whether it opened, its entries, its verdict.
std::string LineDetail(const ProbeFindings& f, const LineReport& r) {
    std::string text = "\nline " + std::to_string(r.config.line) + ": " + Printable(r.config.name) +
                       " = " + Printable(r.config.path) + "\n";
    text += "  library  " + Printable(r.resolved);
    const std::string normal = LibraryText(r);
    text += normal != Printable(r.resolved) ? " (" + normal + ")\n" : "\n";
    if (r.check.failure != OpenFailure::kNone) {
        text += "  opened   no: " + r.check.error + "\n";
    } else {
        text += "  opened   yes\n  entries\n";
        AppendEntries(r, &text);
    }
    text += "  verdict  " + VerdictText(r) + "\n";
    if (const StreamTry* t = TryOf(f, r)) {
        text += std::string("  stream   ") + TryText(*t) + "\n";
    }
    return text;
}

// "N of M plugin lines served", and what --try found.
std::string Tally(const ProbeFindings& f, const std::vector<const LineReport*>& lines) {
    size_t served = 0;
    std::vector<std::string> streamless;
    for (const LineReport* r : lines) {
        served += r->verdict == Verdict::kServed ? 1 : 0;
        const StreamTry* t = TryOf(f, *r);
        if (t != nullptr && !t->created) {
            streamless.push_back(Printable(t->name));
        }
    }
    std::string text =
        std::to_string(served) + " of " + std::to_string(lines.size()) + " plugin lines served";
    if (f.tried && f.start.result == 0) {
        text += streamless.empty() ? "; each served name gave a stream"
                                   : "; no stream from " + Join(streamless);
    }
    return text + "\n";
}

std::vector<const LineReport*> LinesOf(const ProbeFindings& f, const std::string& name) {
    std::vector<const LineReport*> lines;
    for (const LineReport& r : f.lines) {
        if (name.empty() || r.config.name == name) {
            lines.push_back(&r);
        }
    }
    return lines;
}

}  // namespace

std::string ProbeList(const ProbeFindings& f) {
    std::string text = ConfigHead(f);
    if (!f.lines.empty()) {
        struct Row {
            std::string line, name, verdict, library;
        };
        std::vector<Row> rows = {{"line", "name", "verdict", "library"}};
        for (const LineReport& r : f.lines) {
            rows.push_back({std::to_string(r.config.line), Printable(r.config.name), VerdictText(r),
                            LibraryText(r)});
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
        text += "\nstreams (--try: one created and destroyed for each served name)\n";
        for (const LineReport& r : f.lines) {
            if (const StreamTry* t = TryOf(f, r)) {
                text += "  " + Printable(t->name) + ": " + TryText(*t) + "\n";
            }
        }
    }
    text += StartText(f);
    text += "\n" + Tally(f, LinesOf(f, "")) +
            "'sluice-probe NAME' shows the library, the entry points and the verdict of a name\n";
    return text;
}

std::string ProbeDetail(const ProbeFindings& f, const std::string& name) {
    std::string text = ConfigHead(f);
    const std::vector<const LineReport*> lines = LinesOf(f, name);
    for (const LineReport* r : lines) {
        text += LineDetail(f, *r);
    }
    text += StartText(f);
    text += "\n" + Printable(name) + ": " + Tally(f, lines);
    return text;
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
            .Add("name", r->config.name)
            .Add("path", r->config.path)
            .Add("resolved", r->resolved)
            .Add("opened", r->check.failure == OpenFailure::kNone);
        if (r->check.failure == OpenFailure::kNone) {
            line.AddNull("cause").AddNull("error").AddRaw("entries", entries.Text());
        } else {
            line.Add("cause", FailureKey(r->check.failure))
                .Add("error", r->check.error)
                .AddNull("entries");
        }
        line.AddRaw("missing_required", missing + "]").Add("verdict", VerdictKey(r->verdict));
        if (r->verdict == Verdict::kShadowed) {
            line.Add("shadowed_by", static_cast<uint64_t>(r->shadowedBy));
        } else {
            line.AddNull("shadowed_by");
        }
        if (const StreamTry* t = TryOf(f, *r)) {
            line.Add("stream", t->created ? "created" : "none");
        } else {
            line.AddNull("stream");
        }
        lines += (lines.size() > 1 ? "," : "") + line.Text();
    }
    std::string records = "[";
    for (const std::string& record : f.start.records) {
        records += (records.size() > 1 ? "," : "") + JsonString(record);
    }
    JsonObject start;
    start.Add("result", int64_t{f.start.result}).AddRaw("records", records + "]");
    if (f.start.error.empty()) {
        start.AddNull("error");
    } else {
        start.Add("error", f.start.error);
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
        json.Add("name", name);
    }
    json.AddRaw("plugins", lines + "]")
        .AddRaw("library_start", start.Text())
        .Add("all_served", f.allServed);
    return json.Text();
}

}  // namespace sluice::probe
