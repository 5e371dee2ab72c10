// Json.h - just enough JSON output for the tools' --json: one object, written in order.
#ifndef SLUICE_TOOLS_JSON_H
#define SLUICE_TOOLS_JSON_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sluice::tools {

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8 become U+FFFD, so
// the output is always valid JSON whatever a config file or a loader error contains.
std::string JsonString(std::string_view text);

// Builds {"key":value,...}; values given as raw JSON go in unchanged.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value);
    JsonObject& Add(std::string_view key, int64_t value);
    JsonObject& Add(std::string_view key, uint64_t value);
    JsonObject& Add(std::string_view key, int value) { return Add(key, int64_t{value}); }
    JsonObject& Add(std::string_view key, double value);
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Text() const { return m_text + "}"; }

private:
    void Key(std::string_view key);
    std::string m_text = "{";
};

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_JSON_H
