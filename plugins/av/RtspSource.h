// RtspSource.h - a source read by the plugin's own RTSP client (rtp/RtspSession.h): one H.264
// or H.265 video track, each frame handed on at its last RTP packet. The picture size comes
// from FFmpeg's parser, run on key frames only; the SDP's parameter sets go in front of key
// frames that lack them.
#ifndef SLUICE_AV_RTSPSOURCE_H
#define SLUICE_AV_RTSPSOURCE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnnexB.h"
#include "MediaSource.h"
#include "rtp/RtspSession.h"

struct AVCodecContext;
struct AVCodecParserContext;

namespace sluice::av {

class RtspSource : public MediaSource {
public:
    explicit RtspSource(std::unique_ptr<rtp::RtspSession> session);
    ~RtspSource() override;

    // The session's whole handshake. NotSuitable, after the DESCRIBE: the session still holds
    // the connection and its answer, for FFmpeg's client to go on with (TakeSession).
    Opened Open(Failure* failure) override;
    Read Next(SourceFrame* frame, Failure* failure) override;
    bool RequestKeyFrame() override { return false; }
    const std::vector<SourceTrack>& Tracks() const override { return m_tracks; }
    int FirstVideoTrack() const override { return 0; }
    bool Live() const override { return !m_session->OnDemand(); }
    bool Paced() const override { return false; }
    bool Seekable() const override { return false; }

    // Why Open said NotSuitable, and the session, with the described connection where there is
    // one.
    const std::string& Unsuitability() const { return m_unsuitable; }
    std::unique_ptr<rtp::RtspSession> TakeSession() { return std::move(m_session); }

private:
    void MeasurePicture(const Payload& unit);

    std::unique_ptr<rtp::RtspSession> m_session;
    std::vector<SourceTrack> m_tracks;
    std::optional<AnnexBWriter> m_annexB;
    AVCodecParserContext* m_sizeParser = nullptr;
    AVCodecContext* m_sizeCodec = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_buffer;
    std::string m_unsuitable;
    bool m_lost = false;  // a unit that did not convert carried a discontinuity
};

}  // namespace sluice::av

#endif  // SLUICE_AV_RTSPSOURCE_H
