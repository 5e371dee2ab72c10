// TestPicture.h - what testsrc's H.264 picture shows: colour bars, and the frame number in the
// middle, in white digits on black, each digit a block of 16x32 pixels. The picture is laid out
// in macroblocks (16x16 pixels): only the top row of bars, the digits and the row under them
// are drawn sample by sample; the rest of the bars repeat the row above.
#ifndef SLUICE_PLUGINS_TESTSRC_TESTPICTURE_H
#define SLUICE_PLUGINS_TESTSRC_TESTPICTURE_H

#include <cstdint>

namespace sluice::testsrc {

constexpr int kMacroblock = 16;
constexpr int kMacroblockSamples = 16 * 16 + 2 * 8 * 8;  // 4:2:0: Y, then Cb, then Cr
constexpr int kCounterDigits = 6;                        // the frame number modulo 1000000

class TestPicture {
public:
    TestPicture(int columns, int rows);  // in macroblocks

    // Whether the macroblock shows part of the frame number: redrawn in every frame.
    bool InCounter(int column, int row) const;
    // Whether a key frame draws the macroblock sample by sample: the top row, the counter and
    // the row under it (where the bars start again, below the digits).
    bool DrawnInKeyFrame(int column, int row) const;
    // The samples of a macroblock drawn sample by sample, for frame number `sequence`.
    void Samples(int column, int row, uint64_t sequence, uint8_t out[kMacroblockSamples]) const;

private:
    int m_columns;
    int m_counterColumn;  // the counter's first macroblock
    int m_counterRow;
};

}  // namespace sluice::testsrc

#endif  // SLUICE_PLUGINS_TESTSRC_TESTPICTURE_H
