// Options.cpp - the av plugin's keys, read with the kit's option reader.
#include "Options.h"

#include <cstdlib>

#include "sluice/SluiceMedia.h"
#include "sluice/kit/Options.h"

namespace sluice::av {
namespace {

constexpr int64_t kOneHourMs = 3600 * 1000;   // no wait of the plugin is longer
constexpr int64_t kMostRetries = kOneHourMs;  // an hour of retries, were each one 1 ms

// "all", or a whole number from 0 to kMostStreams, into `*count`; false for anything else.
bool ReadStreamChoice(const std::string& text, int* count) {
    if (text == "all") {
        *count = kAllStreams;
        return true;
    }
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    const int value = std::atoi(text.c_str());
    if (value > kMostStreams) {
        return false;
    }
    *count = value;
    return true;
}

}  // namespace

intptr_t ParseOptions(const char* text, StreamOptions* options, std::string* error) {
    kit::Options parsed(text);
    parsed.TakeInt("connect_timeout", 1, kOneHourMs, &options->connectTimeoutMs);
    parsed.TakeInt("read_timeout", 1, kOneHourMs, &options->readTimeoutMs);
    parsed.TakeInt("retries", 0, kMostRetries, &options->retries);
    parsed.TakeInt("retry_delay", 0, kOneHourMs, &options->retryDelayMs);
    parsed.TakeInt("retry_delay_max", 0, kOneHourMs, &options->retryDelayMaxMs);
    std::string video;
    std::string audio;
    parsed.TakeString("video", &video);
    parsed.TakeString("audio", &audio);
    parsed.TakeFlag("from_key", &options->fromKey);
    parsed.TakeFlag("loop", &options->loop);
    parsed.TakeChoice("rate", {{"real", true}, {"max", false}}, &options->paced);
    parsed.TakeFlag("tls_verify", &options->tlsVerify);
    parsed.TakeString("ca_file", &options->caFile);
    intptr_t result = parsed.Finish();
    *error = parsed.ErrorText();
    // The stream choices are read after the kit's checks, so that its first error wins.
    const struct {
        const char* key;
        const std::string& text;
        int* count;
    } choices[] = {{"video", video, &options->video}, {"audio", audio, &options->audio}};
    for (const auto& choice : choices) {
        if (result == SLUICE_OK && !choice.text.empty() &&
            !ReadStreamChoice(choice.text, choice.count)) {
            *error = std::string(choice.key) + "=" + choice.text +
                     ": not all or a whole number from 0 to " + std::to_string(kMostStreams);
            result = SLUICE_E_INVALID_ARGUMENT;
        }
    }
    // The first retry waits retry_delay as given: a smaller largest wait is raised to it.
    if (options->retryDelayMaxMs < options->retryDelayMs) {
        options->retryDelayMaxMs = options->retryDelayMs;
    }
    return result;
}

}  // namespace sluice::av
