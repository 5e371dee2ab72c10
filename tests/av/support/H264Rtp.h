// H264Rtp.h - H.264 access units as the av tests' scripted servers send them: a clip's key frame
// split into NAL units, and RTP packets of a unit (single NAL units, FU-A past 1400 bytes, the
// marker on the last) with the sequence, time and source a script wants.
#ifndef SLUICE_TESTS_AV_H264RTP_H
#define SLUICE_TESTS_AV_H264RTP_H

#include <cstdint>
#include <string>
#include <vector>

#include "RtpPackets.h"

namespace sluice::avtest {

Bytes ReadBytes(const std::string& path);

// The NAL units of an Annex-B stream, start codes of three or four bytes alike.
std::vector<Bytes> SplitNals(const Bytes& stream);

// The first key frame of the test clip (SPS, PPS, its slice): 320x240.
std::vector<Bytes> KeyFrameNals();

// RTP packets of one access unit from `header` on: each packet takes the next sequence number,
// the last one the marker.
std::vector<Bytes> Packetize(const std::vector<Bytes>& nals, RtpHeader header);

// The old form: sequence numbers from `firstSequence`, time 0, the tests' usual source.
std::vector<Bytes> Packetize(const std::vector<Bytes>& nals, uint16_t firstSequence);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_H264RTP_H
