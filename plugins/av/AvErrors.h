// AvErrors.h - FFmpeg's error codes as SLUICE_E_* codes and readable text.
#ifndef SLUICE_AV_AVERRORS_H
#define SLUICE_AV_AVERRORS_H

#include <cstdint>
#include <string>

namespace sluice::av {

// The SLUICE_E_* code that best says why an FFmpeg call gave `averror`.
intptr_t SluiceErrorFor(int averror);

// FFmpeg's text for `averror`.
std::string AvErrorText(int averror);

}  // namespace sluice::av

#endif  // SLUICE_AV_AVERRORS_H
