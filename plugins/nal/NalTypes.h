// NalTypes.h - what the type of an H.264 or H.265 NAL unit says, written once for everything
// that reads Annex B or RTP: the av plugin's Annex-B writer and RTP depacketizer, sluice-cat's
// writers and the benchmarks' RTSP server. Header-only, no dependencies.
//
// H.264's type is the low five bits of its one-byte header (ITU-T H.264, table 7-1); H.265's is
// bits 1 to 6 of the first byte of its two-byte header (ITU-T H.265, table 7-1). The RTP payload
// formats (RFC 6184, RFC 7798) use types the codecs leave unspecified for their aggregates and
// fragments.
#ifndef SLUICE_NAL_NALTYPES_H
#define SLUICE_NAL_NALTYPES_H

#include <cstddef>
#include <cstdint>

namespace sluice::nal {

enum class Codec { H264, H265 };

// The types that code names one by one.
namespace h264 {
constexpr int kIdr = 5;
constexpr int kSps = 7;
constexpr int kPps = 8;
constexpr int kDelimiter = 9;
constexpr int kStapA = 24;
constexpr int kFuA = 28;
}  // namespace h264
namespace h265 {
constexpr int kVps = 32;
constexpr int kSps = 33;
constexpr int kPps = 34;
constexpr int kDelimiter = 35;
constexpr int kAggregate = 48;
constexpr int kFragment = 49;
}  // namespace h265

// The bytes of a NAL unit's header.
constexpr size_t HeaderSize(Codec codec) {
    return codec == Codec::H264 ? 1 : 2;
}

// The type of the NAL unit whose header starts at `nal` (at least HeaderSize bytes).
constexpr int Type(Codec codec, const uint8_t* nal) {
    return codec == Codec::H264 ? nal[0] & 0x1f : (nal[0] >> 1) & 0x3f;
}

// H.264: SPS 7, PPS 8. H.265: VPS 32, SPS 33, PPS 34.
constexpr bool IsParameterSet(Codec codec, int type) {
    return codec == Codec::H264 ? type == h264::kSps || type == h264::kPps
                                : type >= h265::kVps && type <= h265::kPps;
}

// The kinds of parameter set a decoder needs before a key frame, as bits by type.
constexpr uint64_t RequiredSets(Codec codec) {
    return codec == Codec::H264 ? (uint64_t{1} << h264::kSps) | (uint64_t{1} << h264::kPps)
                                : (uint64_t{1} << h265::kVps) | (uint64_t{1} << h265::kSps) |
                                      (uint64_t{1} << h265::kPps);
}

// The access unit delimiter, which leads its unit.
constexpr bool IsDelimiter(Codec codec, int type) {
    return codec == Codec::H264 ? type == h264::kDelimiter : type == h265::kDelimiter;
}

// A coded slice, that is part of a picture. H.264: types 1 to 5, and the extensions' 20 (SVC,
// MVC) and 21 (3D). H.265: the VCL types, 0 to 31.
constexpr bool IsSlice(Codec codec, int type) {
    return codec == Codec::H264 ? (type >= 1 && type <= 5) || type == 20 || type == 21
                                : type >= 0 && type <= 31;
}

// A slice of a picture that decodes on its own: H.264's IDR (5), H.265's IRAP (16 to 21: BLA,
// IDR, CRA).
constexpr bool IsKeySlice(Codec codec, int type) {
    return codec == Codec::H264 ? type == h264::kIdr : type >= 16 && type <= 21;
}

// RTP's own types. H.264: single NAL units are types 1 to 23, STAP-A 24, FU-A 28; STAP-B (25),
// MTAP (26, 27) and FU-B (29) belong to the interleaved mode. H.265: single units are types 0 to
// 47, the aggregation packet 48, the fragmentation unit 49, PACI 50.
constexpr bool IsRtpSingle(Codec codec, int type) {
    return codec == Codec::H264 ? type >= 1 && type <= 23 : type >= 0 && type <= 47;
}
constexpr bool IsRtpAggregate(Codec codec, int type) {
    return codec == Codec::H264 ? type == h264::kStapA : type == h265::kAggregate;
}
constexpr bool IsRtpFragment(Codec codec, int type) {
    return codec == Codec::H264 ? type == h264::kFuA : type == h265::kFragment;
}

}  // namespace sluice::nal

#endif  // SLUICE_NAL_NALTYPES_H
