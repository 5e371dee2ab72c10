// H264Pattern.cpp - parameter sets, SEI and slices of testsrc's H.264, syntax element by syntax
// element (the names are those of the H.264 standard's syntax tables).
#include "H264Pattern.h"

#include "sluice/TestsrcPayload.h"

namespace sluice::testsrc {
namespace {

constexpr uint8_t kNalDelimiter = 0x09;  // nal_ref_idc 0, type 9
constexpr uint8_t kNalSps = 0x67;        // nal_ref_idc 3, type 7
constexpr uint8_t kNalPps = 0x68;        // 3, 8
constexpr uint8_t kNalSei = 0x06;        // 0, 6
constexpr uint8_t kNalIdr = 0x65;        // 3, 5
constexpr uint8_t kNalP = 0x41;          // 2, 1: every P picture is a reference for the next

constexpr int kLog2MaxFrameNum = 4;
constexpr uint32_t kMaxFrameNum = 1u << kLog2MaxFrameNum;
constexpr uint32_t kSliceP = 5;            // all of the picture's slices are P
constexpr uint32_t kSliceI = 7;            // ... are I
constexpr uint32_t kMbI16x16Vertical = 1;  // I_16x16_0_0_0: vertical, no residual
constexpr uint32_t kMbIPcm = 25;
constexpr uint32_t kMbIPcmInP = 5 + kMbIPcm;  // a P slice numbers intra types after its own five
constexpr uint32_t kChromaVertical = 2;
constexpr int64_t kMaxMacroblocks = 139264;  // MaxFS of levels 6 to 6.2

struct LevelLimits {
    uint8_t idc;
    int64_t macroblocksPerSecond;  // MaxMBPS
    int64_t frameMacroblocks;      // MaxFS
};
constexpr LevelLimits kLevels[] = {
    {10, 1485, 99},        {11, 3000, 396},        {12, 6000, 396},      {13, 11880, 396},
    {20, 11880, 396},      {21, 19800, 792},       {22, 20250, 1620},    {30, 40500, 1620},
    {31, 108000, 3600},    {32, 216000, 5120},     {40, 245760, 8192},   {42, 522240, 8704},
    {50, 589824, 22080},   {51, 983040, 36864},    {52, 2073600, 36864}, {60, 4177920, 139264},
    {61, 8355840, 139264}, {62, 16711680, 139264},
};

}  // namespace

std::string H264Pattern::Refusal(int64_t width, int64_t height) {
    if (width % 2 != 0 || height % 2 != 0) {
        return "codec=h264 takes an even width and height";
    }
    const int64_t macroblocks =
        ((width + kMacroblock - 1) / kMacroblock) * ((height + kMacroblock - 1) / kMacroblock);
    if (macroblocks > kMaxMacroblocks) {
        return "codec=h264 takes pictures of at most 139264 macroblocks of 16x16 (8192x4320, say)";
    }
    return "";
}

H264Pattern::H264Pattern(uint32_t width, uint32_t height, int64_t fps)
    : m_width(width),
      m_height(height),
      m_columns(static_cast<int>((width + kMacroblock - 1) / kMacroblock)),
      m_rows(static_cast<int>((height + kMacroblock - 1) / kMacroblock)),
      m_fps(fps),
      m_picture(m_columns, m_rows) {}

void H264Pattern::Frame(uint64_t sequence, bool key, const uint8_t* header,
                        std::vector<uint8_t>* out) {
    out->clear();
    Delimiter(key, out);
    if (key) {
        SequenceParameterSet(out);
        PictureParameterSet(out);
    }
    Sei(header, out);
    m_bits.Clear();
    SliceHeader(key);
    if (key) {
        KeySliceData(sequence);
    } else {
        PredictedSliceData(sequence);
    }
    m_bits.TrailingBits();
    AppendNalUnit(key ? kNalIdr : kNalP, m_bits, out);
    if (key) {
        m_idrId = (m_idrId + 1) % 65536;
        m_frameNum = 1;
    } else {
        m_frameNum = (m_frameNum + 1) % kMaxFrameNum;
    }
}

void H264Pattern::Delimiter(bool key, std::vector<uint8_t>* out) {
    m_bits.Clear();
    m_bits.Bits(key ? 0 : 1, 3);  // primary_pic_type: I alone, or I and P
    m_bits.TrailingBits();
    AppendNalUnit(kNalDelimiter, m_bits, out);
}

void H264Pattern::SequenceParameterSet(std::vector<uint8_t>* out) {
    BitWriter& b = m_bits;
    b.Clear();
    b.Byte(66);    // profile_idc: Baseline
    b.Byte(0xC0);  // constraint_set0_flag and constraint_set1_flag: Constrained Baseline
    b.Byte(Level());
    b.Ue(0);  // seq_parameter_set_id
    b.Ue(kLog2MaxFrameNum - 4);
    b.Ue(2);       // pic_order_cnt_type: the order is the decoding order
    b.Ue(1);       // max_num_ref_frames
    b.Bit(false);  // gaps_in_frame_num_value_allowed_flag
    b.Ue(static_cast<uint32_t>(m_columns - 1));
    b.Ue(static_cast<uint32_t>(m_rows - 1));
    b.Bit(true);  // frame_mbs_only_flag
    b.Bit(true);  // direct_8x8_inference_flag
    const uint32_t cropRight = (static_cast<uint32_t>(m_columns) * kMacroblock - m_width) / 2;
    const uint32_t cropBottom = (static_cast<uint32_t>(m_rows) * kMacroblock - m_height) / 2;
    b.Bit(cropRight != 0 || cropBottom != 0);  // frame_cropping_flag, in units of 2 pixels
    if (cropRight != 0 || cropBottom != 0) {
        b.Ue(0);
        b.Ue(cropRight);
        b.Ue(0);
        b.Ue(cropBottom);
    }
    b.Bit(true);   // vui_parameters_present_flag
    b.Bit(true);   // aspect_ratio_info_present_flag
    b.Byte(1);     // aspect_ratio_idc: square pixels
    b.Bit(false);  // overscan_info_present_flag
    b.Bit(true);   // video_signal_type_present_flag
    b.Bits(5, 3);  // video_format: unspecified
    b.Bit(false);  // video_full_range_flag: 16 to 235
    b.Bit(true);   // colour_description_present_flag: BT.601 (SMPTE 170M) throughout
    b.Byte(6);
    b.Byte(6);
    b.Byte(6);
    b.Bit(false);  // chroma_loc_info_present_flag
    b.Bit(true);   // timing_info_present_flag: a tick is half a frame
    b.Bits(1, 32);
    b.Bits(static_cast<uint32_t>(2 * m_fps), 32);
    b.Bit(true);   // fixed_frame_rate_flag
    b.Bit(false);  // nal_hrd_parameters_present_flag
    b.Bit(false);  // vcl_hrd_parameters_present_flag
    b.Bit(false);  // pic_struct_present_flag
    b.Bit(true);   // bitstream_restriction_flag: a decoder may show each picture at once
    b.Bit(true);   // motion_vectors_over_pic_boundaries_flag
    b.Ue(0);       // max_bytes_per_pic_denom
    b.Ue(0);       // max_bits_per_mb_denom
    b.Ue(0);       // log2_max_mv_length_horizontal: every vector is zero
    b.Ue(0);       // log2_max_mv_length_vertical
    b.Ue(0);       // max_num_reorder_frames
    b.Ue(1);       // max_dec_frame_buffering
    b.TrailingBits();
    AppendNalUnit(kNalSps, b, out);
}

void H264Pattern::PictureParameterSet(std::vector<uint8_t>* out) {
    BitWriter& b = m_bits;
    b.Clear();
    b.Ue(0);       // pic_parameter_set_id
    b.Ue(0);       // seq_parameter_set_id
    b.Bit(false);  // entropy_coding_mode_flag: CAVLC
    b.Bit(false);  // bottom_field_pic_order_in_frame_present_flag
    b.Ue(0);       // num_slice_groups_minus1
    b.Ue(0);       // num_ref_idx_l0_default_active_minus1
    b.Ue(0);       // num_ref_idx_l1_default_active_minus1
    b.Bit(false);  // weighted_pred_flag
    b.Bits(0, 2);  // weighted_bipred_idc
    b.Se(0);       // pic_init_qp_minus26
    b.Se(0);       // pic_init_qs_minus26
    b.Se(0);       // chroma_qp_index_offset
    b.Bit(true);   // deblocking_filter_control_present_flag: slices turn it off
    b.Bit(false);  // constrained_intra_pred_flag
    b.Bit(false);  // redundant_pic_cnt_present_flag
    b.TrailingBits();
    AppendNalUnit(kNalPps, b, out);
}

void H264Pattern::Sei(const uint8_t* header, std::vector<uint8_t>* out) {
    static constexpr char kUuid[] = TESTSRC_SEI_UUID;
    static_assert(sizeof kUuid == 17, "a UUID is 16 bytes");
    BitWriter& b = m_bits;
    b.Clear();
    b.Byte(5);  // payloadType: user_data_unregistered
    b.Byte(16 + TESTSRC_HEADER_LENGTH);
    for (int i = 0; i < 16; ++i) {
        b.Byte(static_cast<uint8_t>(kUuid[i]));
    }
    for (unsigned i = 0; i < TESTSRC_HEADER_LENGTH; ++i) {
        b.Byte(header[i]);
    }
    b.TrailingBits();
    AppendNalUnit(kNalSei, b, out);
}

void H264Pattern::SliceHeader(bool key) {
    BitWriter& b = m_bits;
    b.Ue(0);  // first_mb_in_slice
    b.Ue(key ? kSliceI : kSliceP);
    b.Ue(0);  // pic_parameter_set_id
    b.Bits(key ? 0 : m_frameNum, kLog2MaxFrameNum);
    if (key) {
        b.Ue(m_idrId);  // two IDR pictures in a row must differ in it
    } else {
        b.Bit(false);  // num_ref_idx_active_override_flag
        b.Bit(false);  // ref_pic_list_modification_flag_l0
    }
    // dec_ref_pic_marking: for an IDR no_output_of_prior_pics_flag and long_term_reference_flag,
    // for a P picture adaptive_ref_pic_marking_mode_flag (the sliding window).
    if (key) {
        b.Bit(false);
        b.Bit(false);
    } else {
        b.Bit(false);
    }
    b.Se(0);  // slice_qp_delta
    b.Ue(1);  // disable_deblocking_filter_idc: the picture stays as drawn
}

void H264Pattern::Pcm(int column, int row, uint64_t sequence) {
    uint8_t samples[kMacroblockSamples];
    m_picture.Samples(column, row, sequence, samples);
    m_bits.AlignWithZeros();  // pcm_alignment_zero_bit
    for (const uint8_t sample : samples) {
        m_bits.Byte(sample);
    }
}

void H264Pattern::KeySliceData(uint64_t sequence) {
    BitWriter& b = m_bits;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            if (m_picture.DrawnInKeyFrame(column, row)) {
                b.Ue(kMbIPcm);
                Pcm(column, row, sequence);
                continue;
            }
            b.Ue(kMbI16x16Vertical);
            b.Ue(kChromaVertical);  // intra_chroma_pred_mode
            b.Se(0);                // mb_qp_delta
            // The DC coefficients' coeff_token, for no coefficient at all. Its table follows
            // nC, from the blocks left and above: 16 for an I_PCM neighbour, 0 for one with no
            // residual. Above there is always one (the top row is drawn sample by sample).
            const int above = m_picture.DrawnInKeyFrame(column, row - 1) ? 16 : 0;
            int nC = above;
            if (column > 0) {
                const int left = m_picture.DrawnInKeyFrame(column - 1, row) ? 16 : 0;
                nC = (left + above + 1) >> 1;
            }
            if (nC < 2) {
                b.Bits(1, 1);
            } else if (nC < 4) {
                b.Bits(3, 2);
            } else if (nC < 8) {
                b.Bits(15, 4);
            } else {
                b.Bits(3, 6);
            }
        }
    }
}

void H264Pattern::PredictedSliceData(uint64_t sequence) {
    BitWriter& b = m_bits;
    uint32_t skipped = 0;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            if (!m_picture.InCounter(column, row)) {
                ++skipped;  // P_Skip: a copy of the picture before, as no vector moves
                continue;
            }
            b.Ue(skipped);  // mb_skip_run
            skipped = 0;
            b.Ue(kMbIPcmInP);
            Pcm(column, row, sequence);
        }
    }
    if (skipped != 0) {
        b.Ue(skipped);
    }
}

uint8_t H264Pattern::Level() const {
    const int64_t frame = int64_t{m_columns} * m_rows;
    for (const LevelLimits& level : kLevels) {
        // A level also bounds each side: at most the square root of 8 * MaxFS macroblocks.
        const int64_t side = 8 * level.frameMacroblocks;
        if (frame <= level.frameMacroblocks && frame * m_fps <= level.macroblocksPerSecond &&
            int64_t{m_columns} * m_columns <= side && int64_t{m_rows} * m_rows <= side) {
            return level.idc;
        }
    }
    return kLevels[sizeof kLevels / sizeof kLevels[0] - 1].idc;
}

}  // namespace sluice::testsrc
