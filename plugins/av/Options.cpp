// Options.cpp - parsing the av plugin's option text.
#include "Options.h"

#include <charconv>

namespace sluice::av {
namespace {

bool IsSeparator(char c) {
    return c == '&' || c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\n';
}

// A count or a duration: a whole number from `min` to one day's worth of milliseconds.
bool ParseNumber(std::string_view value, int min, int& out) {
    int number = 0;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, number);
    if (ec != std::errc() || ptr != end || number < min || number > 86400000) return false;
    out = number;
    return true;
}

bool ParseFlag(std::string_view value, bool& out) {
    if (value == "1" || value == "true" || value == "yes") {
        out = true;
    } else if (value == "0" || value == "false" || value == "no") {
        out = false;
    } else {
        return false;
    }
    return true;
}

bool ParseTransport(std::string_view value, Transport& out) {
    if (value == "udp") {
        out = Transport::Udp;
    } else if (value == "tcp") {
        out = Transport::Tcp;
    } else if (value == "http") {
        out = Transport::Http;
    } else {
        return false;
    }
    return true;
}

bool ApplyOption(std::string_view key, std::string_view value, StreamOptions& o) {
    if (key == "connect_timeout") return ParseNumber(value, 1, o.connectTimeoutMs);
    if (key == "read_timeout") return ParseNumber(value, 1, o.readTimeoutMs);
    if (key == "retries") return ParseNumber(value, 0, o.retries);
    if (key == "retry_delay") return ParseNumber(value, 0, o.retryDelayMs);
    if (key == "retry_delay_max") return ParseNumber(value, 0, o.retryDelayMaxMs);
    if (key == "audio") return ParseFlag(value, o.audio);
    if (key == "loop") return ParseFlag(value, o.loop);
    if (key == "transport") return ParseTransport(value, o.transport);
    if (key == "rate") {
        if (value != "max" && value != "real") return false;
        o.paced = value == "real";
        return true;
    }
    return false;
}

}  // namespace

bool ParseOptions(std::string_view text, StreamOptions& options, std::string& error) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (IsSeparator(text[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view item = text.substr(pos, end - pos);
        pos = end;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            error = "option without a value: " + std::string(item);
            return false;
        }
        if (!ApplyOption(item.substr(0, eq), item.substr(eq + 1), options)) {
            error = "bad option: " + std::string(item);
            return false;
        }
    }
    if (options.retryDelayMaxMs < options.retryDelayMs) options.retryDelayMaxMs = options.retryDelayMs;
    return true;
}

}  // namespace sluice::av
