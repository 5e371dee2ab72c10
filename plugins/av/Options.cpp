// Options.cpp - the av plugin's keys on top of the kit's option parser.
#include "Options.h"

#include <string>

#include "sluice/PluginKit.h"

namespace sluice::av {
namespace {

constexpr int64_t kOneHourMs = 3600 * 1000;

intptr_t TakeMs(kit::Options& parsed, const char* key, int min, int* value) {
    int64_t number = 0;
    const intptr_t result = parsed.TakeInt(key, *value, min, kOneHourMs, &number);
    if (result == SLUICE_OK) {
        *value = static_cast<int>(number);
    }
    return result;
}

intptr_t TakeFlag(kit::Options& parsed, const char* key, bool* value) {
    int64_t number = 0;
    const intptr_t result = parsed.TakeInt(key, *value ? 1 : 0, 0, 1, &number);
    if (result == SLUICE_OK) {
        *value = number != 0;
    }
    return result;
}

}  // namespace

intptr_t ParseOptions(const char* text, StreamOptions* options) {
    kit::Options parsed;
    intptr_t result = parsed.Parse(text);
    const auto step = [&result](intptr_t next) {
        if (result == SLUICE_OK) {
            result = next;
        }
    };
    step(TakeMs(parsed, "connect_timeout", 1, &options->connectTimeoutMs));
    step(TakeMs(parsed, "read_timeout", 1, &options->readTimeoutMs));
    step(TakeMs(parsed, "retries", 0, &options->retries));
    step(TakeMs(parsed, "retry_delay", 0, &options->retryDelayMs));
    step(TakeMs(parsed, "retry_delay_max", 0, &options->retryDelayMaxMs));
    step(TakeFlag(parsed, "audio", &options->audio));
    step(TakeFlag(parsed, "loop", &options->loop));
    step(TakeFlag(parsed, "tls_verify", &options->tlsVerify));
    if (parsed.Take("ca_file", &options->caFile) && options->caFile.empty()) {
        step(SLUICE_E_INVALID_ARGUMENT);
    }
    std::string rate;
    if (parsed.Take("rate", &rate)) {
        if (rate == "max" || rate == "real") {
            options->paced = rate == "real";
        } else {
            step(SLUICE_E_INVALID_ARGUMENT);
        }
    }
    step(parsed.Finish());
    // The first retry waits retry_delay as given: a smaller largest wait is raised to it.
    if (options->retryDelayMaxMs < options->retryDelayMs) {
        options->retryDelayMaxMs = options->retryDelayMs;
    }
    return result;
}

}  // namespace sluice::av
