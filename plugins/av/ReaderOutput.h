// ReaderOutput.h - where a stream's reader hands its frames and messages (SluiceMedia.h's own
// SluiceFrame and SLUICE_MSG_* codes), so that the reader needs no plugin kit to be tested.
#ifndef SLUICE_AV_READEROUTPUT_H
#define SLUICE_AV_READEROUTPUT_H

#include <chrono>
#include <cstdint>

#include "sluice/SluiceMedia.h"

namespace sluice::av {

// Called on the reader's thread only. The output also owns the run's stop: the reader asks it
// whether to go on, FFmpeg's interrupt callback included, and sleeps only through it.
class ReaderOutput {
public:
    virtual ~ReaderOutput() = default;
    // The frame and its payload are valid during the call.
    virtual void Deliver(const SluiceFrame& frame) = 0;
    virtual void Notify(int32_t code, intptr_t detail) = 0;
    // False once a stop was asked.
    virtual bool Running() = 0;
    // Sleeps until `deadline` or a stop; gives Running().
    virtual bool WaitUntil(std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_READEROUTPUT_H
