// TestPicture.cpp - the bars and the digits, as samples of BT.601 video range.
#include "TestPicture.h"

#include <algorithm>

namespace sluice::testsrc {
namespace {

struct Colour {
    uint8_t y, cb, cr;
};
// 75 % bars, left to right: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Colour kBars[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                            {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr int kBarCount = sizeof kBars / sizeof kBars[0];
constexpr uint8_t kInk = 235;
constexpr uint8_t kPaper = 16;
constexpr uint8_t kNoColour = 128;

// Digits of 3x5 dots, a row a byte, its lowest three bits left to right from bit 2.
constexpr uint8_t kFont[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int kDot = 4;  // a dot is 4x4 pixels: a digit is 12x20 in its 16x32 cell
constexpr int kDigitLeft = 2;
constexpr int kDigitTop = 6;
constexpr int kDigitRows = 2;  // macroblocks

bool Ink(int digit, int x, int y) {
    const int dx = (x - kDigitLeft) / kDot;
    const int dy = (y - kDigitTop) / kDot;
    if (x < kDigitLeft || y < kDigitTop || dx >= 3 || dy >= 5) {
        return false;
    }
    return ((kFont[digit][dy] >> (2 - dx)) & 1) != 0;
}

}  // namespace

TestPicture::TestPicture(int columns, int rows)
    : m_columns(columns),
      m_counterColumn(std::max(0, (columns - kCounterDigits) / 2)),
      m_counterRow(std::max(0, (rows - kDigitRows) / 2)) {}

bool TestPicture::InCounter(int column, int row) const {
    return column >= m_counterColumn && column < m_counterColumn + kCounterDigits &&
           row >= m_counterRow && row < m_counterRow + kDigitRows;
}

bool TestPicture::DrawnInKeyFrame(int column, int row) const {
    return row == 0 || InCounter(column, row) || InCounter(column, row - 1);
}

void TestPicture::Samples(int column, int row, uint64_t sequence,
                          uint8_t out[kMacroblockSamples]) const {
    uint8_t* luma = out;
    uint8_t* cb = out + kMacroblock * kMacroblock;
    uint8_t* cr = cb + 64;
    if (InCounter(column, row)) {
        uint64_t place = 1;
        for (int i = column - m_counterColumn; i < kCounterDigits - 1; ++i) {
            place *= 10;
        }
        const int digit = static_cast<int>(sequence / place % 10);
        const int top = (row - m_counterRow) * kMacroblock;
        for (int y = 0; y < kMacroblock; ++y) {
            for (int x = 0; x < kMacroblock; ++x) {
                luma[y * kMacroblock + x] = Ink(digit, x, top + y) ? kInk : kPaper;
            }
        }
        std::fill(cb, cb + 128, kNoColour);
        return;
    }
    const Colour& bar = kBars[std::min(kBarCount - 1, column * kBarCount / m_columns)];
    std::fill(luma, luma + kMacroblock * kMacroblock, bar.y);
    std::fill(cb, cb + 64, bar.cb);
    std::fill(cr, cr + 64, bar.cr);
}

}  // namespace sluice::testsrc
