// Options.cpp - the av plugin's keys, read with the kit's option reader.
#include "Options.h"

#include "sluice/kit/Options.h"

namespace sluice::av {
namespace {

constexpr int64_t kOneHourMs = 3600 * 1000;   // no wait of the plugin is longer
constexpr int64_t kMostRetries = kOneHourMs;  // an hour of retries, were each one 1 ms

}  // namespace

intptr_t ParseOptions(const char* text, StreamOptions* options, std::string* error) {
    kit::Options parsed(text);
    parsed.TakeInt("connect_timeout", 1, kOneHourMs, &options->connectTimeoutMs);
    parsed.TakeInt("read_timeout", 1, kOneHourMs, &options->readTimeoutMs);
    parsed.TakeInt("retries", 0, kMostRetries, &options->retries);
    parsed.TakeInt("retry_delay", 0, kOneHourMs, &options->retryDelayMs);
    parsed.TakeInt("retry_delay_max", 0, kOneHourMs, &options->retryDelayMaxMs);
    parsed.TakeFlag("audio", &options->audio);
    parsed.TakeFlag("loop", &options->loop);
    parsed.TakeChoice("rate", {{"real", true}, {"max", false}}, &options->paced);
    parsed.TakeFlag("tls_verify", &options->tlsVerify);
    parsed.TakeString("ca_file", &options->caFile);
    const intptr_t result = parsed.Finish();
    *error = parsed.ErrorText();
    // The first retry waits retry_delay as given: a smaller largest wait is raised to it.
    if (options->retryDelayMaxMs < options->retryDelayMs) {
        options->retryDelayMaxMs = options->retryDelayMs;
    }
    return result;
}

}  // namespace sluice::av
