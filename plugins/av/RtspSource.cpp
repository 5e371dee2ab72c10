// RtspSource.cpp - the own client's access units as frames.
#include "RtspSource.h"

#include "sluice/SluiceMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace sluice::av {

RtspSource::RtspSource(std::unique_ptr<rtp::RtspSession> session) : m_session(std::move(session)) {}

RtspSource::~RtspSource() {
    // Both calls accept null, which the pointers still are if Open never reached Playing.
    av_parser_close(m_sizeParser);
    avcodec_free_context(&m_sizeCodec);
}

// The track, converter and parser are built only once the handshake is done, so Next may be called
// only after Playing. NotSuitable leaves `*failure` untouched and puts its reason in m_unsuitable.
MediaSource::Opened RtspSource::Open(Failure* failure) {
    const rtp::Step step = m_session->Open();
    switch (step.result) {
        case rtp::Step::Result::Done:
            break;
        case rtp::Step::Result::NotSuitable:
            m_unsuitable = step.why;
            return Opened::NotSuitable;
        case rtp::Step::Result::Stopped:
            *failure = {SLUICE_E_IO, "stopped", false};
            return Opened::Failed;
        default:
            *failure = {step.code, step.why, step.retryable};
            return Opened::Failed;
    }
    SourceTrack track;
    track.kind = SLUICE_MEDIA_VIDEO;
    track.codec = m_session->FourCC();
    track.number = m_session->VideoNumber();
    m_tracks.assign(1, track);
    m_annexB.emplace(m_session->Codec());
    const std::vector<uint8_t>& sets = m_session->ParameterSets();
    // Parameter sets that cannot be used do not fail the open: the converter is given empty ones
    // instead.
    if (!m_annexB->SetExtradata(sets.data(), sets.size())) {
        m_annexB->SetExtradata(nullptr, 0);
    }
    m_sizeParser =
        av_parser_init(m_session->Codec() == NalCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    m_sizeCodec = avcodec_alloc_context3(nullptr);
    if (m_sizeParser != nullptr) {
        // Each unit is already a whole frame, so the parser need not wait for the start of the
        // next one to find where this one ends.
        m_sizeParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }
    return Opened::Playing;
}

// Reads the size from the parser's fields after the call; the parsed output is not used. When no
// size is found the last one stays, and it is 0 by 0 until the first success.
void RtspSource::MeasurePicture(const Payload& unit) {
    if (m_sizeParser == nullptr || m_sizeCodec == nullptr) {
        return;
    }
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(m_sizeParser, m_sizeCodec, &out, &outSize, unit.data,
                     static_cast<int>(unit.size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (m_sizeParser->width > 0 && m_sizeParser->height > 0) {
        m_width = static_cast<uint32_t>(m_sizeParser->width);
        m_height = static_cast<uint32_t>(m_sizeParser->height);
    }
}

// Loops until a unit converts or the session reports an end, a drop or a stop. Both kinds of drop
// are marked retryable and differ in their code.
MediaSource::Read RtspSource::Next(SourceFrame* frame, Failure* failure) {
    for (;;) {
        rtp::AccessUnit unit;
        switch (m_session->Next(&unit)) {
            case rtp::RtspSession::Read::Unit:
                break;
            case rtp::RtspSession::Read::Ended:
                failure->text = m_session->Why();
                return Read::Ended;  // the server's BYE: its media is over
            case rtp::RtspSession::Read::Closed:
            case rtp::RtspSession::Read::Failed:
                *failure = {SLUICE_E_IO, m_session->Why(), true};
                return Read::Dropped;
            case rtp::RtspSession::Read::TimedOut:
            case rtp::RtspSession::Read::Stalled:
                *failure = {SLUICE_E_TIMEOUT, m_session->Why(), true};
                return Read::Dropped;
            case rtp::RtspSession::Read::Stopped:
                return Read::Stopped;
        }
        Payload payload;
        // Gathered before Convert, since a unit that fails there is skipped along with its flag.
        // If unit 5 follows a loss and does not convert, unit 6 carries the discontinuity.
        m_lost = m_lost || unit.discontinuity;
        // The unit is the session's own buffer until its next unit: free to be written.
        if (!m_annexB->Convert(unit.data, unit.size, true, unit.key, &m_buffer, &payload)) {
            continue;
        }
        if (unit.key) {
            // Measured before the size is copied below, so a key frame that changes the resolution
            // already reports the new one. The frames after it repeat that size.
            MeasurePicture(payload);
        }
        *frame = SourceFrame{};
        frame->track = 0;
        frame->key = unit.key;
        frame->timeUs = unit.timeUs;
        // No duration is filled in, so the end equals the start.
        frame->endUs = unit.timeUs;
        // Points into the session's buffer or m_buffer, so it has to be used before the next call
        // of Next.
        frame->payload = payload;
        frame->width = m_width;
        frame->height = m_height;
        frame->flags = m_lost ? SLUICE_FRAME_DISCONTINUITY : 0u;
        m_lost = false;
        return Read::Frame;
    }
}

}  // namespace sluice::av
