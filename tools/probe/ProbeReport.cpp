// ProbeReport.cpp - rendering sluice-probe's findings.
#include "ProbeReport.h"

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

std::string VerdictText(const LineReport& r) {
    switch (r.verdict) {
        case Verdict::kServed:
            return "served";
        case Verdict::kNotLoaded:
            return std::string("not loaded: ") + FailureText(r.check.failure);
        case Verdict::kRefused:
            return "refused: missing required " + Join(r.missingRequired);
        case Verdict::kShadowed:
            return "shadowed by line " + std::to_string(r.shadowedBy) + " of the same name '" +
                   r.config.name + "'";
    }
    return "?";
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

}  // namespace

std::string ProbeText(const ProbeFindings& f) {
    std::string text = "config " + f.configPath + "\n";
    if (f.config.errorLine != 0) {
        text += "  line " + std::to_string(f.config.errorLine) + " is malformed (" +
                f.config.errorReason + "): the plugin manager loads nothing from this file\n";
    }
    if (f.lines.empty()) {
        text += "  no plugins listed in [Plugins]\n";
    }
    size_t served = 0;
    for (const LineReport& r : f.lines) {
        served += r.verdict == Verdict::kServed ? 1 : 0;
        text += "\nline " + std::to_string(r.config.line) + ": " + r.config.name + " = " +
                r.config.path + "\n";
        text += "  library  " + r.resolved;
        const std::string normal = std::filesystem::path(r.resolved).lexically_normal().string();
        text += normal != r.resolved ? " (" + normal + ")\n" : "\n";
        if (r.check.failure != OpenFailure::kNone) {
            text += "  opened   no: " + r.check.error + "\n";
        } else {
            text += "  opened   yes\n  entries\n";
            AppendEntries(r, &text);
        }
        text += "  verdict  " + VerdictText(r) + "\n";
    }
    text += "\nlibrary start: Sluice_Init gave " + std::to_string(f.start.result) + "\n";
    if (!f.start.error.empty()) {
        text += "  " + f.start.error + "\n";
    }
    for (const std::string& record : f.start.records) {
        text += "  " + record + "\n";
    }
    text += "\n" + std::to_string(served) + " of " + std::to_string(f.lines.size()) +
            " plugin lines served\n";
    return text;
}

std::string ProbeJson(const ProbeFindings& f) {
    using tools::JsonObject;
    using tools::JsonString;
    std::string lines = "[";
    for (const LineReport& r : f.lines) {
        JsonObject entries;
        for (size_t i = 0; i < SLUICE_ENTRY_COUNT; ++i) {
            entries.Add(kEntryNames[i], EntryKey(r.check.entries[i].state));
        }
        std::string missing = "[";
        for (const std::string& name : r.missingRequired) {
            missing += (missing.size() > 1 ? "," : "") + JsonString(name);
        }
        JsonObject line;
        line.Add("line", static_cast<uint64_t>(r.config.line))
            .Add("name", r.config.name)
            .Add("path", r.config.path)
            .Add("resolved", r.resolved)
            .Add("opened", r.check.failure == OpenFailure::kNone);
        if (r.check.failure == OpenFailure::kNone) {
            line.AddNull("cause").AddNull("error").AddRaw("entries", entries.Text());
        } else {
            line.Add("cause", FailureKey(r.check.failure))
                .Add("error", r.check.error)
                .AddNull("entries");
        }
        line.AddRaw("missing_required", missing + "]").Add("verdict", VerdictKey(r.verdict));
        if (r.verdict == Verdict::kShadowed) {
            line.Add("shadowed_by", static_cast<uint64_t>(r.shadowedBy));
        } else {
            line.AddNull("shadowed_by");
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
    json.AddRaw("plugins", lines + "]")
        .AddRaw("library_start", start.Text())
        .Add("all_served", f.allServed);
    return json.Text();
}

}  // namespace sluice::probe
