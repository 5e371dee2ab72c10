// H264Pattern.h - testsrc's picture (TestPicture.h) as H.264 that any player shows, made in code:
// Constrained Baseline, one slice a picture, CAVLC, no deblocking. A key frame is an IDR picture
// with the parameter sets in front; every other frame is a P picture that redraws the digits
// and skips the rest. Each access unit also carries testsrc's 64-byte header (TestsrcPayload.h)
// in a user-data SEI, so a client can check the frame number as it can in the payload.
//
// Only two kinds of macroblock are coded, so no transform is ever needed: I_PCM, its samples
// as they are, and intra 16x16 with vertical prediction and no residual, which repeats the row
// of pixels above it. What a decoder shows is then exactly what was drawn.
#ifndef SLUICE_PLUGINS_TESTSRC_H264PATTERN_H
#define SLUICE_PLUGINS_TESTSRC_H264PATTERN_H

#include <cstdint>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "TestPicture.h"

namespace sluice::testsrc {

class H264Pattern {
public:
    // Why a picture of that size cannot be coded ("" when it can): H.264 in 4:2:0 crops to even
    // sizes only, and its largest level takes 139264 macroblocks (8192x4320, say).
    static std::string Refusal(int64_t width, int64_t height);

    H264Pattern(uint32_t width, uint32_t height, int64_t fps);

    // The access unit of frame `sequence`, Annex B, into *out; `header` is the frame's
    // TESTSRC_HEADER_LENGTH bytes. The first frame must be a key frame.
    void Frame(uint64_t sequence, bool key, const uint8_t* header, std::vector<uint8_t>* out);

private:
    void Delimiter(bool key, std::vector<uint8_t>* out);
    void SequenceParameterSet(std::vector<uint8_t>* out);
    void PictureParameterSet(std::vector<uint8_t>* out);
    void Sei(const uint8_t* header, std::vector<uint8_t>* out);
    void SliceHeader(bool key);
    void KeySliceData(uint64_t sequence);
    void PredictedSliceData(uint64_t sequence);
    void Pcm(int column, int row, uint64_t sequence);
    uint8_t Level() const;

    uint32_t m_width;
    uint32_t m_height;
    int m_columns;  // in macroblocks
    int m_rows;
    int64_t m_fps;
    TestPicture m_picture;
    BitWriter m_bits;
    uint32_t m_frameNum = 0;  // of the next P picture
    uint32_t m_idrId = 0;     // of the next IDR picture
};

}  // namespace sluice::testsrc

#endif  // SLUICE_PLUGINS_TESTSRC_H264PATTERN_H
