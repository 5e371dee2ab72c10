// CheckWire.cpp - the fields of a PluginCheck, written and read in one order.
#include "CheckWire.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace sluice::probe {
namespace {

// Builds the text one field a line. A raw line end in it always closes a field, because those
// inside values are escaped; Reader relies on that.
class Writer {
public:
    void Field(const std::string& value) {
        for (const char c : value) {
            // The backslash is escaped too, or a value holding a backslash and an 'n' would come
            // back as a line end. An empty value still writes its line end, so it keeps its place
            // in the order.
            if (c == '\\') {
                m_text += "\\\\";
            } else if (c == '\n') {
                m_text += "\\n";
            } else {
                m_text += c;
            }
        }
        m_text += '\n';
    }
    void Number(int64_t value) { Field(std::to_string(value)); }
    void List(const std::vector<std::string>& items) {
        // The count goes first, as nothing else marks where the list stops; an empty list is the
        // single line "0".
        Number(static_cast<int64_t>(items.size()));
        for (const std::string& item : items) {
            Field(item);
        }
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Takes the fields back in the order Writer put them. It keeps a reference to the text, which must
// outlive it.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    bool Field(std::string* value) {
        value->clear();
        for (; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '\n') {
                ++m_at;
                return true;
            }
            // After a backslash, 'n' stands for a line end and any other character for itself.
            if (c == '\\' && m_at + 1 < m_text.size()) {
                ++m_at;
                *value += m_text[m_at] == 'n' ? '\n' : m_text[m_at];
            } else {
                *value += c;
            }
        }
        return false;  // no line end: the text was cut
    }
    bool Number(int64_t* value) {
        std::string text;
        // An empty line is refused here because strtoll would turn it into 0 without complaint.
        if (!Field(&text) || text.empty()) {
            return false;
        }
        char* end = nullptr;
        *value = std::strtoll(text.c_str(), &end, 10);
        // Something left after the digits, as in "12x", makes the field no number.
        return *end == '\0';
    }
    // For the enum, bool and narrower integer fields, which Writer widened to int64_t. `value` is
    // untouched when the read fails.
    template <typename Int>
    bool Small(Int* value) {
        int64_t number = 0;
        if (!Number(&number)) {
            return false;
        }
        *value = static_cast<Int>(number);
        return true;
    }
    bool List(std::vector<std::string>* items) {
        int64_t count = 0;
        if (!Number(&count) || count < 0) {
            return false;
        }
        items->resize(static_cast<size_t>(count));
        for (std::string& item : *items) {
            if (!Field(&item)) {
                return false;
            }
        }
        return true;
    }
    bool AtEnd() const { return m_at == m_text.size(); }

private:
    const std::string& m_text;
    size_t m_at = 0;
};

}  // namespace

// The order of these calls is the format: lines carry no names, so a field added or moved here
// must be added or moved at the same place in DecodeCheck.
std::string EncodeCheck(const PluginCheck& check) {
    Writer w;
    w.Number(static_cast<int64_t>(check.failure));
    w.Field(check.error);
    // No count is written for the entries; DecodeCheck walks those of a fresh PluginCheck, so both
    // must have the same number.
    for (const EntryCheck& entry : check.entries) {
        w.Number(static_cast<int64_t>(entry.state));
        w.Field(entry.foundIn);
    }
    const Description& d = check.description;
    w.Number(d.present);
    w.Field(d.fault);
    w.Number(d.stamped);
    w.Number(d.abiMajor);
    w.Number(d.abiMinor);
    w.Field(d.name);
    w.Field(d.version);
    w.Field(d.summary);
    w.List(d.schemes);
    w.Number(static_cast<int64_t>(d.options.size()));
    for (const OptionInfo& o : d.options) {
        w.Field(o.key);
        w.Number(o.type);
        w.Number(o.min);
        w.Number(o.max);
        w.List(o.words);
        // Whether there is a default is its own line, so that an empty default differs from none.
        // The value's line is written either way.
        w.Number(o.defaultValue.has_value());
        w.Field(o.defaultValue.value_or(""));
        w.Field(o.help);
    }
    w.Number(check.started);
    w.Number(check.stream.tried);
    w.Number(check.stream.created);
    w.Number(check.stream.startResult);
    w.Field(check.stream.refusal);
    return w.Text();
}

// Fills a local check and moves it out only when all of it was read, so `*check` keeps its old
// value on false.
bool DecodeCheck(const std::string& text, PluginCheck* check) {
    Reader r(text);
    PluginCheck c;
    // Once `ok` is false, the && chains below read nothing more.
    bool ok = r.Small(&c.failure) && r.Field(&c.error);
    for (EntryCheck& entry : c.entries) {
        ok = ok && r.Small(&entry.state) && r.Field(&entry.foundIn);
    }
    Description& d = c.description;
    int64_t options = 0;
    ok = ok && r.Small(&d.present) && r.Field(&d.fault) && r.Small(&d.stamped) &&
         r.Small(&d.abiMajor) && r.Small(&d.abiMinor) && r.Field(&d.name) && r.Field(&d.version) &&
         r.Field(&d.summary) && r.List(&d.schemes) && r.Number(&options) && options >= 0;
    for (int64_t i = 0; ok && i < options; ++i) {
        OptionInfo o;
        bool hasDefault = false;
        std::string defaultValue;
        ok = r.Field(&o.key) && r.Small(&o.type) && r.Number(&o.min) && r.Number(&o.max) &&
             r.List(&o.words) && r.Small(&hasDefault) && r.Field(&defaultValue) && r.Field(&o.help);
        if (hasDefault) {
            o.defaultValue = defaultValue;
        }
        d.options.push_back(std::move(o));
    }
    ok = ok && r.Small(&c.started) && r.Small(&c.stream.tried) && r.Small(&c.stream.created) &&
         r.Number(&c.stream.startResult) && r.Field(&c.stream.refusal);
    // Text left over means that writer and reader disagree about the fields, and fails like text
    // cut short.
    if (!ok || !r.AtEnd()) {
        return false;
    }
    *check = std::move(c);
    return true;
}

std::string StepLine(const char* step) {
    return std::string("step ") + step + "\n";
}

std::string SpawnedLine(const std::string& step) {
    return "spawned " + step + "\n";
}

std::string ReportLines(const PluginCheck& check) {
    // The size is taken after escaping, as the parent counts bytes of the encoded text.
    const std::string report = EncodeCheck(check);
    return "report " + std::to_string(report.size()) + "\n" + report + "end\n";
}

// Goes line by line: a later "step" replaces the earlier one, the first "spawned" stays, and
// unknown lines are passed over.
ChildText ParseChildText(const std::string& text) {
    ChildText parsed;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // A last line without its line end was cut while being written and is not used.
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("step ", 0) == 0) {
            parsed.step = line.substr(5);
        } else if (line.rfind("spawned ", 0) == 0 && parsed.spawnedIn.empty()) {
            parsed.spawnedIn = line.substr(8);
        } else if (line.rfind("report ", 0) == 0) {
            const size_t size = std::strtoull(line.c_str() + 7, nullptr, 10);
            // `at` is already past the "report N" line. With N = 120, the 120 bytes from `at` are
            // the check, and exactly "end" and its line end must follow, with nothing after.
            if (at + size <= text.size() &&
                text.compare(at + size, std::string::npos, "end\n") == 0) {
                parsed.complete = DecodeCheck(text.substr(at, size), &parsed.check);
            }
            // The report is the last thing read; its own lines must not be taken for steps.
            break;
        }
    }
    return parsed;
}

}  // namespace sluice::probe
