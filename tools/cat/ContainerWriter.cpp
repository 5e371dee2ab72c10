// ContainerWriter.cpp - muxing frames with libavformat, written through the PayloadWriter.
#include "ContainerWriter.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "AdtsHeader.h"
#include "DecodeTimes.h"
#include "FfmpegCodecs.h"
#include "MediaNames.h"
#include "NalUnits.h"
#include "Timeline.h"
#include "TrackId.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace sluice::cat {
namespace {

// Muxes frames into MPEG-TS, Matroska or MP4 with libavformat, whose bytes reach the PayloadWriter
// through WritePacket. Take puts a frame on the timeline, finds or adds its track and holds a copy
// until enough media has come to describe the tracks, since the header needs them all. Start then
// drops audio that is too early, writes the header and sends the held frames through Mux, where
// later frames go directly. Finish starts a run too short to have started, writes the trailer and
// frees the FFmpeg objects.
constexpr AVRational kMicroseconds{1, 1000000};
constexpr int64_t kHoldUs = 1000000;        // media held back to learn the tracks
constexpr size_t kHoldFrames = 2000;        // ... but never more frames than this
constexpr size_t kHoldBytes = 64u << 20;    // ... or bytes
constexpr int64_t kDefaultFrameUs = 40000;  // a video frame's length when no two tell it
constexpr int kIoBufferSize = 64 * 1024;
constexpr int kG711Rate = 8000;  // RTP's static payload types 0 and 8: 8 kHz, mono

// The codecs sluice-cat can describe to a muxer, their parameters from the frames alone (not MP4V
// or MP3: theirs are in headers it does not read). What FFmpeg calls each, FfmpegCodecs.h says;
// whether a container takes one, libavformat (Takes).
constexpr uint32_t kDescribable[] = {SLUICE_CODEC_H264, SLUICE_CODEC_H265, SLUICE_CODEC_MJPEG,
                                     SLUICE_CODEC_AAC,  SLUICE_CODEC_PCMU, SLUICE_CODEC_PCMA,
                                     SLUICE_CODEC_OPUS};

// FFmpeg's codec for a track of `codec`, or AV_CODEC_ID_NONE where sluice-cat cannot describe it.
AVCodecID DescribableId(uint32_t codec) {
    const bool known = std::find(std::begin(kDescribable), std::end(kDescribable), codec) !=
                       std::end(kDescribable);
    return known ? ffmpeg::CodecIdOf(codec) : AV_CODEC_ID_NONE;
}

const char* MuxerOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::kMpegTs:
            return "mpegts";
        case OutputFormat::kMatroska:
            return "matroska";
        default:
            return "mp4";
    }
}

// What FFmpeg's MPEG-TS muxer gives a stream type of its own to: it has no answer to
// avformat_query_codec, and writes anything else as private data that no reader takes back.
constexpr AVCodecID kTsStreamTypes[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC,
                                        AV_CODEC_ID_OPUS};

// Whether the container of `format` takes `id`, as libavformat says: officially, or where
// only unofficially (G.711 in Matroska, as ACM), as `ffmpeg -c copy` writes it too.
bool Takes(OutputFormat format, AVCodecID id) {
    const AVOutputFormat* muxer = av_guess_format(MuxerOf(format), nullptr, nullptr);
    int answer = avformat_query_codec(muxer, id, FF_COMPLIANCE_NORMAL);
    if (answer == 0) {
        answer = avformat_query_codec(muxer, id, FF_COMPLIANCE_UNOFFICIAL);
    }
    if (answer < 0) {
        return std::find(std::begin(kTsStreamTypes), std::end(kTsStreamTypes), id) !=
               std::end(kTsStreamTypes);
    }
    return answer == 1;
}

std::string AvText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The picture size from the bitstream, for a source that gives none: FFmpeg's parser reads it.
void SizeFromBitstream(AVCodecID id, const uint8_t* data, size_t size, int* width, int* height) {
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    if (parser != nullptr && context != nullptr) {
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, context, &out, &outSize, data, static_cast<int>(size),
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize == 0) {
            // The parser holds a frame back until the next one begins: no more data ends it.
            av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                             AV_NOPTS_VALUE, 0);
        }
        *width = parser->width > 0 ? parser->width : context->width;
        *height = parser->height > 0 ? parser->height : context->height;
    }
    avcodec_free_context(&context);
    av_parser_close(parser);
}

// An Opus packet's length in 48 kHz samples, from its table-of-contents byte (RFC 6716 3.1).
int OpusSamples(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int config = data[0] >> 3;
    static constexpr int kSilk[] = {480, 960, 1920, 2880};
    static constexpr int kCelt[] = {120, 240, 480, 960};
    const int perFrame = config < 12   ? kSilk[config % 4]
                         : config < 16 ? (config % 2 == 0 ? 480 : 960)
                                       : kCelt[config % 4];
    const int code = data[0] & 3;
    const int frames = code == 0 ? 1 : code < 3 ? 2 : size > 1 ? (data[1] & 0x3f) : 0;
    return perFrame * frames;
}

// The OpusHead a container carries (RFC 7845 5.1), for a stream of `channels` that the frames
// alone describe: no pre-skip known, mapping family 0.
std::vector<uint8_t> OpusHead(int channels) {
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H',
                                 'e', 'a', 'd', 1,   static_cast<uint8_t>(channels)};
    head.insert(head.end(), {0, 0, 0x80, 0xbb, 0, 0, 0, 0, 0});  // pre-skip, 48000 Hz, gain, family
    return head;
}

class ContainerWriter : public FrameSink {
public:
    ContainerWriter(const FormatInfo& format, const SinkTargets& targets)
        : FrameSink(targets), m_format(format) {}
    // Covers a writer destroyed without Finish; after Finish, Release finds nothing left to free.
    ~ContainerWriter() override { Release(); }

    SinkOutcome Take(const SluiceFrame& frame) override;
    SinkOutcome Finish() override;

private:
    struct Track {
        uint32_t kind;
        uint32_t stream;
        uint32_t codec;
        AVCodecID id;           // of a track in the container; AV_CODEC_ID_NONE for one left out
        bool leftOut = false;   // began after the header, or is data: not in the container
        bool awaitKey = false;  // video: frames are left out until a key frame
        bool waited = false;    // video: frames were left out before the first key frame
        int64_t firstKey = SLUICE_NO_PTS;
        ParameterSets sets;
        uint32_t width = 0;
        uint32_t height = 0;
        int index = -1;  // of its AVStream in the context, once the header is written
        int64_t frameUs = 0;
        std::optional<DecodeTimes> decode;
        int64_t nextUs = 0;           // for a frame without a time
        int64_t lastDts = INT64_MIN;  // in the stream's time base
        Track(const TrackId& track, AVCodecID codecId)
            : kind(track.kind),
              stream(track.stream),
              codec(track.codec),
              id(codecId),
              sets(track.codec) {}
        TrackId Id() const { return {kind, stream, codec}; }
    };
    // Held may be moved but not copied: a moved vector keeps its heap buffer, so `frame.data`
    // stays valid, while a copy's pointer would still lead to the first one's bytes.
    struct Held {
        SluiceFrame frame;  // `data` points into `bytes`
        std::vector<uint8_t> bytes;
        int64_t time;
        size_t track;
    };

    SinkOutcome AddTrack(const SluiceFrame& frame, size_t* index);
    bool ReadyToStart() const;
    void Hold(const SluiceFrame& frame, int64_t time, size_t track);
    SinkOutcome Start();
    bool AddStream(Track& track, const std::vector<const Held*>& frames);
    SinkOutcome Mux(const SluiceFrame& frame, int64_t time, Track& track);
    SinkOutcome Cut();
    SinkOutcome MuxFailed(int result, const char* what);
    void Release();

    static int WritePacket(void* opaque, const uint8_t* data, int size);
    static int64_t SeekOutput(void* opaque, int64_t offset, int whence);

    const FormatInfo& m_format;
    Timeline m_timeline;
    std::vector<Track> m_tracks;
    std::deque<Held> m_held;
    size_t m_heldBytes = 0;
    bool m_refused = false;        // the source does not fit: nothing is written, ever
    bool m_started = false;        // the tracks are settled: no frame is held any more
    bool m_headerWritten = false;  // and the muxer is ready for packets
    bool m_fragmentDue = false;    // MP4: a new stretch of times begins a fragment of its own
    bool m_handed = false;         // the muxer wrote bytes since the last commit
    int64_t m_zero = 0;            // the timeline's time that becomes 0
    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_packet = nullptr;
    // FFmpeg hands back only an error number; this remembers whether the output failed or gave up,
    // for MuxFailed to tell them apart.
    PayloadWriter::Result m_ioResult = PayloadWriter::Result::kWritten;
    std::vector<uint8_t> m_buffer;
};

int ContainerWriter::WritePacket(void* opaque, const uint8_t* data, int size) {
    auto* self = static_cast<ContainerWriter*>(opaque);
    PayloadWriter* output = self->m_targets.output;
    if (output == nullptr || size <= 0) {
        return size;
    }
    self->m_handed = true;
    self->m_ioResult = output->Write(data, static_cast<size_t>(size));
    switch (self->m_ioResult) {
        case PayloadWriter::Result::kFailed:
            return AVERROR(EIO);
        case PayloadWriter::Result::kAborted:
            return AVERROR_EXIT;
        case PayloadWriter::Result::kWritten:
            break;
    }
    return size;
}

int64_t ContainerWriter::SeekOutput(void* opaque, int64_t offset, int whence) {
    PayloadWriter* output = static_cast<ContainerWriter*>(opaque)->m_targets.output;
    // FFmpeg asks for the size through the seek callback, with a flag instead of a position. No
    // null check is needed: Start installs this callback only for an output that exists and can
    // seek.
    if ((whence & AVSEEK_SIZE) != 0) {
        return output->Size();
    }
    // The force flag is only a hint and would spoil the plain SEEK_SET, SEEK_CUR or SEEK_END
    // value.
    return output->Seek(offset, whence & ~AVSEEK_FORCE);
}

SinkOutcome ContainerWriter::AddTrack(const SluiceFrame& frame, size_t* index) {
    const std::string track = TrackId::Of(frame).Name();
    if (frame.codec == SLUICE_CODEC_TESTSRC) {
        m_refused = true;
        return Fail(SinkOutcome::kRefused,
                    m_targets.outputName +
                        ": testsrc's TSRC frames have no container format; they are written raw "
                        "(--format raw, or a file of another extension)");
    }
    const AVCodecID id = DescribableId(frame.codec);
    const bool media = frame.kind == SLUICE_MEDIA_VIDEO || frame.kind == SLUICE_MEDIA_AUDIO;
    const bool held = media && id != AV_CODEC_ID_NONE && Takes(m_format.format, id);
    // Once the header is out, a track that does not fit only stays out; so does data.
    if (!held && media && !m_started) {
        std::string others;
        for (OutputFormat format :
             {OutputFormat::kMpegTs, OutputFormat::kMatroska, OutputFormat::kMp4}) {
            if (id != AV_CODEC_ID_NONE && format != m_format.format && Takes(format, id)) {
                others += std::string(others.empty() ? "" : " or ") + "." + InfoOf(format).name;
            }
        }
        std::string tracks;
        for (const Track& known : m_tracks) {
            tracks += known.Id().Name() + ", ";
        }
        const char* kind = frame.kind == SLUICE_MEDIA_VIDEO ? "video" : "audio";
        const std::string why = id == AV_CODEC_ID_NONE
                                    ? "sluice-cat puts no " + track + " into a container"
                                    : m_targets.outputName + " cannot hold " + track;
        m_refused = true;
        return Fail(SinkOutcome::kRefused,
                    why + "; the source has " + tracks + track +
                        (others.empty() ? "" : ". " + others + " can") + "; --option " + kind +
                        "=0 leaves the " + kind +
                        " out, --format raw writes the payloads as they come");
    }
    m_tracks.emplace_back(TrackId::Of(frame), held ? id : AV_CODEC_ID_NONE);
    Track& added = m_tracks.back();
    added.leftOut = m_started || !held;
    added.awaitKey = frame.kind == SLUICE_MEDIA_VIDEO;
    *index = m_tracks.size() - 1;
    return SinkOutcome::kGoOn;
}

SinkOutcome ContainerWriter::Take(const SluiceFrame& frame) {
    if (WithoutPicture(frame)) {
        if ((frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0) {
            for (Track& other : m_tracks) {
                other.awaitKey = other.kind == SLUICE_MEDIA_VIDEO;
            }
        }
        return LeaveOutWithoutPicture(frame, &m_timeline);
    }
    const int64_t time = m_timeline.Place(frame);
    m_fragmentDue = m_fragmentDue || (m_headerWritten && m_timeline.OpenedStretch() &&
                                      m_format.format == OutputFormat::kMp4);
    size_t index = m_tracks.size();
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        if (m_tracks[i].Id() == TrackId::Of(frame)) {
            index = i;
        }
    }
    if (index == m_tracks.size()) {
        const SinkOutcome added = AddTrack(frame, &index);
        if (added != SinkOutcome::kGoOn) {
            return added;
        }
    }
    if ((frame.flags & SLUICE_FRAME_DISCONTINUITY) != 0) {
        for (Track& other : m_tracks) {
            other.awaitKey = other.kind == SLUICE_MEDIA_VIDEO;
        }
    }
    Track& track = m_tracks[index];
    const bool key = (frame.flags & SLUICE_FRAME_KEY) != 0;
    if (track.leftOut || (track.awaitKey && !key)) {
        track.waited = track.waited || (!m_started && !track.leftOut);
        LeftOut(frame);
        return SinkOutcome::kGoOn;
    }
    if (track.kind == SLUICE_MEDIA_VIDEO) {
        track.awaitKey = false;
        if (key && track.firstKey == SLUICE_NO_PTS) {
            track.firstKey = time;
        }
        if (key && track.id != AV_CODEC_ID_MJPEG) {
            track.sets.Remember(SplitAnnexB(track.codec, frame.data, frame.length));
        }
        if (frame.width != 0) {
            track.width = frame.width;
            track.height = frame.height;
        }
    }
    if (m_started) {
        return Mux(frame, time, track);
    }
    Hold(frame, time, index);
    return ReadyToStart() ? Start() : SinkOutcome::kGoOn;
}

void ContainerWriter::Hold(const SluiceFrame& frame, int64_t time, size_t track) {
    // The payload is copied because the frame must last beyond this call.
    Held held{frame, std::vector<uint8_t>(frame.data, frame.data + frame.length), time, track};
    held.frame.data = held.bytes.data();
    m_heldBytes += held.bytes.size();
    m_held.push_back(std::move(held));
    // While a video track waits for its first key frame, the oldest go: they would be left out
    // with the audio before the key frame anyway.
    while (m_held.size() > kHoldFrames || m_heldBytes > kHoldBytes) {
        LeftOut(m_held.front().frame);
        m_heldBytes -= m_held.front().bytes.size();
        m_held.pop_front();
    }
}

bool ContainerWriter::ReadyToStart() const {
    // Video in the container needs a key frame first: its parameter sets go into the header, and
    // nothing before it can be decoded.
    for (const Track& track : m_tracks) {
        if (track.kind == SLUICE_MEDIA_VIDEO && !track.leftOut && track.firstKey == SLUICE_NO_PTS) {
            return false;
        }
    }
    // The smallest and largest times are searched for, because frames come in decode order and
    // from several tracks. Times 500000 and 1500000 are 1000000 apart, just enough to start.
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    for (const Held& held : m_held) {
        if (held.time != SLUICE_NO_PTS) {
            first = std::min(first, held.time);
            last = std::max(last, held.time);
        }
    }
    // The test on `first` also keeps the subtraction from overflowing when no held frame has a
    // time.
    return (first != INT64_MAX && last - first >= kHoldUs) || m_held.size() >= kHoldFrames ||
           m_heldBytes >= kHoldBytes;
}

bool ContainerWriter::AddStream(Track& track, const std::vector<const Held*>& frames) {
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (stream == nullptr) {
        return false;
    }
    track.index = stream->index;
    AVCodecParameters* par = stream->codecpar;
    par->codec_id = track.id;
    const SluiceFrame& first = frames.front()->frame;
    std::vector<uint8_t> extradata;
    if (track.kind == SLUICE_MEDIA_VIDEO) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->width = static_cast<int>(track.width);
        par->height = static_cast<int>(track.height);
        if (par->width == 0) {
            SizeFromBitstream(par->codec_id, first.data, first.length, &par->width, &par->height);
        }
        extradata = track.sets.AnnexB();
        // A frame's length: the smallest rise between presentation times, which the first
        // second of frames shows even in decode order.
        std::vector<int64_t> times;
        for (const Held* held : frames) {
            times.push_back(held->time);
        }
        std::vector<int64_t> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i) {
            const int64_t rise = sorted[i] - sorted[i - 1];
            if (rise > 0 && (track.frameUs == 0 || rise < track.frameUs)) {
                track.frameUs = rise;
            }
        }
        if (track.frameUs == 0) {
            track.frameUs = kDefaultFrameUs;
        }
        track.decode.emplace(DecodeTimes::ReorderDepth(times), track.frameUs);
        stream->time_base = {1, 90000};
    } else {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        int channels = 1;
        par->sample_rate = kG711Rate;
        if (track.codec == SLUICE_CODEC_OPUS) {
            par->sample_rate = 48000;
            channels = first.length > 0 && (first.data[0] & 0x4) != 0 ? 2 : 1;
            extradata = OpusHead(channels);
        }
        if (track.codec == SLUICE_CODEC_AAC) {
            AdtsHeader adts;
            if (!ParseAdts(first.data, first.length, &adts)) {
                return false;
            }
            par->sample_rate = adts.sampleRate;
            par->frame_size = adts.samples;
            channels = adts.channels;
            const auto config = adts.AudioSpecificConfig();
            extradata.assign(config.begin(), config.end());
        } else if (track.codec != SLUICE_CODEC_OPUS) {
            par->bits_per_coded_sample = 8;
            par->block_align = 1;
        }
        av_channel_layout_default(&par->ch_layout, channels);
        stream->time_base = {1, par->sample_rate};
    }
    if (!extradata.empty()) {
        par->extradata =
            static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) {
            return false;
        }
        std::copy(extradata.begin(), extradata.end(), par->extradata);
        par->extradata_size = static_cast<int>(extradata.size());
    }
    return true;
}

SinkOutcome ContainerWriter::Start() {
    m_started = true;
    // Audio from before video's first key frame, when video had to wait for it.
    int64_t videoStart = SLUICE_NO_PTS;
    for (const Track& track : m_tracks) {
        if (track.kind == SLUICE_MEDIA_VIDEO && track.waited && track.firstKey != SLUICE_NO_PTS) {
            videoStart =
                videoStart == SLUICE_NO_PTS ? track.firstKey : std::min(videoStart, track.firstKey);
        }
    }
    std::vector<std::vector<const Held*>> byTrack(m_tracks.size());
    std::deque<Held> kept;
    for (Held& held : m_held) {
        if (videoStart != SLUICE_NO_PTS && m_tracks[held.track].kind != SLUICE_MEDIA_VIDEO &&
            held.time != SLUICE_NO_PTS && held.time < videoStart) {
            LeftOut(held.frame);
            continue;
        }
        kept.push_back(std::move(held));
    }
    m_held.swap(kept);
    m_zero = INT64_MAX;
    for (const Held& held : m_held) {
        byTrack[held.track].push_back(&held);
        // 0 is the first frame shown: a priming frame before it keeps its time before 0.
        if (held.time != SLUICE_NO_PTS && (held.frame.flags & SLUICE_FRAME_DISCARD) == 0) {
            m_zero = std::min(m_zero, held.time);
        }
    }
    if (m_zero == INT64_MAX) {
        m_zero = 0;
    }

    if (avformat_alloc_output_context2(&m_context, nullptr, MuxerOf(m_format.format), nullptr) <
        0) {
        return Fail(SinkOutcome::kFailed, std::string("cannot make a ") + m_format.name +
                                              " container: FFmpeg has no muxer for it");
    }
    // In the container as in most sources: video first, then audio, each by its stream number,
    // whichever frame happened to come first.
    std::vector<size_t> order(m_tracks.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Track& x = m_tracks[a];
        const Track& y = m_tracks[b];
        return std::make_pair(x.kind, x.stream) < std::make_pair(y.kind, y.stream);
    });
    bool video = false;
    for (const size_t i : order) {
        Track& track = m_tracks[i];
        if (byTrack[i].empty()) {
            track.leftOut = true;  // every frame so far was left out: the header is without it
            continue;
        }
        if (!AddStream(track, byTrack[i])) {
            return Fail(SinkOutcome::kFailed, "cannot describe the " + track.Id().Name() +
                                                  " track to the " + m_format.name + " muxer");
        }
        video = video || track.kind == SLUICE_MEDIA_VIDEO;
    }

    // The file is opened (an existing one replaced) now that there is something to write.
    if (m_targets.output != nullptr && !m_targets.output->Ready()) {
        return Fail(SinkOutcome::kFailed, m_targets.output->Error());
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    const bool seekable = m_targets.output != nullptr && m_targets.output->Seekable();
    // FFmpeg before 7 hands the bytes over as non-const: the generic lambda fits either.
    m_io = avio_alloc_context(
        buffer, kIoBufferSize, 1, this, nullptr,
        [](void* opaque, auto* data, int size) { return WritePacket(opaque, data, size); },
        seekable ? &ContainerWriter::SeekOutput : nullptr);
    m_packet = av_packet_alloc();
    if (buffer == nullptr || m_io == nullptr || m_packet == nullptr) {
        if (m_io == nullptr) {
            av_free(buffer);
        }
        return Fail(SinkOutcome::kFailed, "out of memory");
    }
    m_context->pb = m_io;

    AVDictionary* options = nullptr;
    if (m_format.format == OutputFormat::kMp4) {
        // Fragments from the start, one per key frame and a second at the most: what was
        // written plays even if the end never comes, and a kill costs about a second.
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof",
                    0);
        av_dict_set(&options, "frag_duration", "1000000", 0);
        // B-frames decode before the first frame shows, and a priming frame shows not at all:
        // MP4 keeps such times below 0 and starts the shown ones at 0 with an edit list, as
        // ffmpeg -c copy does.
        m_context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_AUTO;
    } else if (m_format.format == OutputFormat::kMatroska) {
        av_dict_set(&options, "cluster_time_limit", "1000", 0);  // ms; and one per key frame
        m_context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    } else {
        // MPEG-TS takes no time below 0: one shift for all tracks keeps them in sync.
        m_context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
    }
    const int result = avformat_write_header(m_context, &options);
    av_dict_free(&options);
    if (result < 0) {
        return MuxFailed(result, "starting");
    }
    m_headerWritten = true;

    SinkOutcome outcome = SinkOutcome::kGoOn;
    while (!m_held.empty() && outcome == SinkOutcome::kGoOn) {
        const Held& held = m_held.front();
        outcome = Mux(held.frame, held.time, m_tracks[held.track]);
        m_heldBytes -= held.bytes.size();
        m_held.pop_front();
    }
    m_held.clear();
    m_heldBytes = 0;
    return outcome == SinkOutcome::kGoOn ? Cut() : outcome;
}

SinkOutcome ContainerWriter::Mux(const SluiceFrame& frame, int64_t time, Track& track) {
    if (track.index < 0 || !m_headerWritten) {
        LeftOut(frame);
        return SinkOutcome::kGoOn;
    }
    const AVStream* stream = m_context->streams[track.index];
    const int64_t at = time != SLUICE_NO_PTS ? time - m_zero : track.nextUs;
    const SinkOutcome admitted = Admit(at);
    if (admitted != SinkOutcome::kGoOn) {
        return admitted;
    }

    const uint8_t* data = frame.data;
    size_t size = frame.length;
    int64_t durationUs = track.frameUs;
    if (track.codec == SLUICE_CODEC_AAC) {
        AdtsHeader adts;
        if (!ParseAdts(data, size, &adts)) {
            LeftOut(frame);  // damaged: the container takes raw frames only
            return SinkOutcome::kGoOn;
        }
        durationUs = int64_t{adts.samples} * 1000000 / adts.sampleRate;
        data += adts.headerSize;
        size -= adts.headerSize;
    } else if (track.codec == SLUICE_CODEC_OPUS) {
        durationUs = int64_t{OpusSamples(data, size)} * 1000000 / 48000;
    } else if (track.kind == SLUICE_MEDIA_AUDIO) {
        durationUs = static_cast<int64_t>(size) * 1000000 / kG711Rate;
    }
    track.nextUs = at + durationUs;
    if (m_fragmentDue) {
        // What came before the step goes out as one fragment, and the new times start the next.
        m_fragmentDue = false;
        int result = av_interleaved_write_frame(m_context, nullptr);
        if (result >= 0) {
            result = av_write_frame(m_context, nullptr);
        }
        if (result < 0) {
            return MuxFailed(result, "cutting a fragment of");
        }
    }

    int64_t pts = av_rescale_q(at, kMicroseconds, stream->time_base);
    int64_t dts =
        track.decode ? av_rescale_q(track.decode->Next(at), kMicroseconds, stream->time_base) : pts;
    // Decode times must rise, and a frame is never shown before it is decoded.
    if (track.lastDts != INT64_MIN && dts <= track.lastDts) {
        dts = track.lastDts + 1;
    }
    pts = std::max(pts, dts);
    track.lastDts = dts;

    av_packet_unref(m_packet);
    m_packet->data = const_cast<uint8_t*>(data);  // copied by the muxer: not ref-counted
    m_packet->size = static_cast<int>(size);
    m_packet->stream_index = track.index;
    m_packet->pts = pts;
    m_packet->dts = dts;
    m_packet->duration = av_rescale_q(durationUs, kMicroseconds, stream->time_base);
    const bool key = track.kind != SLUICE_MEDIA_VIDEO || (frame.flags & SLUICE_FRAME_KEY) != 0;
    m_packet->flags = (key ? AV_PKT_FLAG_KEY : 0) |
                      ((frame.flags & SLUICE_FRAME_DISCARD) != 0 ? AV_PKT_FLAG_DISCARD : 0);
    const int result = av_interleaved_write_frame(m_context, m_packet);
    if (result < 0) {
        return MuxFailed(result, "writing");
    }
    // The muxer's bytes so far end whole packets; MP4 and Matroska hand over whole fragments
    // and clusters only, so theirs go out as they come, MPEG-TS's at key frames and by time.
    avio_flush(m_io);
    const bool cut = m_handed && m_format.format != OutputFormat::kMpegTs;
    m_handed = false;
    const SinkOutcome committed = Commit(cut || (track.kind == SLUICE_MEDIA_VIDEO && key));
    if (committed != SinkOutcome::kGoOn) {
        return committed;
    }
    return Written(frame, at);
}

SinkOutcome ContainerWriter::Cut() {
    // The second that was held back goes out whole now: its fragment or cluster ends here.
    int result = av_interleaved_write_frame(m_context, nullptr);
    if (result >= 0 && (m_context->oformat->flags & AVFMT_ALLOW_FLUSH) != 0) {
        result = av_write_frame(m_context, nullptr);
    }
    if (result < 0) {
        return MuxFailed(result, "cutting a fragment of");
    }
    avio_flush(m_io);
    m_handed = false;
    return Commit(true);
}

SinkOutcome ContainerWriter::MuxFailed(int result, const char* what) {
    // The output's own result comes before FFmpeg's code, so a write that gave up is not reported
    // as a failure and a failed one keeps the writer's message.
    if (m_ioResult == PayloadWriter::Result::kAborted) {
        return SinkOutcome::kAborted;
    }
    if (m_ioResult == PayloadWriter::Result::kFailed) {
        return Fail(SinkOutcome::kFailed, m_targets.output->Error());
    }
    return Fail(SinkOutcome::kFailed, std::string(what) + " the " + m_format.name +
                                          " container failed: " + AvText(result));
}

SinkOutcome ContainerWriter::Finish() {
    m_ioResult = PayloadWriter::Result::kWritten;  // a write that gave up before is no news
    SinkOutcome outcome = m_refused ? SinkOutcome::kRefused : SinkOutcome::kGoOn;
    // A video track that never got a key frame has nothing held, so Start leaves it out and writes
    // the other tracks without it.
    if (!m_started && !m_held.empty() && !m_refused) {
        outcome = Start();  // a short run: what came is all there is
    }
    const bool failed = outcome == SinkOutcome::kFailed || outcome == SinkOutcome::kAborted;
    if (m_headerWritten) {
        // Called even after a failure, because it also frees what the muxer set up with the
        // header.
        const int result = av_write_trailer(m_context);
        avio_flush(m_io);
        // The flush returns nothing, so a late write error is found in m_io->error. After an
        // earlier failure the first outcome and its message stand.
        if (!failed && (result < 0 || m_io->error < 0)) {
            outcome = MuxFailed(result < 0 ? result : m_io->error, "ending");
        }
    }
    Release();
    const bool kept = outcome == SinkOutcome::kFailed || outcome == SinkOutcome::kAborted ||
                      outcome == SinkOutcome::kRefused;
    return kept ? outcome : SinkOutcome::kGoOn;  // a limit met while flushing is no failure
}

// The context goes first, detached from m_io so that neither is left pointing at freed memory.
// Each pointer ends up null, which makes a second call harmless.
void ContainerWriter::Release() {
    if (m_context != nullptr) {
        m_context->pb = nullptr;  // ours, freed below
        avformat_free_context(m_context);
        m_context = nullptr;
    }
    if (m_io != nullptr) {
        // Freed through m_io, because FFmpeg may have replaced the buffer that Start allocated.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    av_packet_free(&m_packet);
}

}  // namespace

// Never fails on the format or the tracks and sets no error text: a misfit shows when Take meets
// the track, a muxer problem when Start runs.
std::unique_ptr<FrameSink> MakeContainerWriter(const FormatInfo& format, const SinkTargets& targets,
                                               std::string*) {
    return std::make_unique<ContainerWriter>(format, targets);
}

}  // namespace sluice::cat
