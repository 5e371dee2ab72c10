/*
 * SluiceMedia.h - what the opaque values of a stream mean for Sluice's own plugins and tools.
 *
 * Valid C99 and C++. The library never looks at any of this: it forwards every value unchanged
 * (see SluicePlugin.h). These conventions are what the shipped plugins (testsrc), the plugin
 * kit (PluginKit.h) and the tools (sluice-cat, sluice-probe) agree on; plugins of others may
 * follow them so that the same tools work with them. This header is the reference: every value
 * is described where it is defined, the results in SLUICE_ERROR_MAP beside them.
 *
 * Conventions:
 *   1. Results. Every operation gives 0 (or, for SLUICE_OP_GET_VIDEO_EFFECT, a packed value
 *      >= 0) on success and one of the negative SLUICE_E_* codes below on failure.
 *   2. Pointers travel as intptr_t: a client casts `const char*` and function pointers to
 *      intptr_t, the plugin casts them back. Strings are NUL-terminated UTF-8 and are only
 *      borrowed for the call: a plugin copies what it keeps.
 *   3. Threads. Callbacks may come from a thread of the plugin's own; SLUICE_MSG_START_REFUSED
 *      alone comes on the thread that called StartStream, before StartStream returns. Once
 *      StopStream has returned, or the plugin's destroy entry has returned, no callback of that
 *      stream runs or starts. A callback may call StopStream, or destroy, on its own stream without
 * deadlock; it must not wait for another stream's callback that could be waiting for it.
 *   4. A stream is stopped after create. StartStream starts it; StopStream stops it and may be
 *      called at any time, also twice or on a stream never started (it then gives 0). A stream
 *      that ended on its own (end of stream, error) stays started until StopStream, or may be
 *      started again right away.
 */
#ifndef SLUICE_SLUICEMEDIA_H
#define SLUICE_SLUICEMEDIA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------------------------ */

#define SLUICE_OK 0
/* -1 on purpose: it is also what the library answers for an optional entry point that a plugin
 * does not export. */
#define SLUICE_E_NOT_SUPPORTED (-1)
#define SLUICE_E_INVALID_ARGUMENT (-2)
#define SLUICE_E_NOT_FOUND (-3)
#define SLUICE_E_IO (-4)
#define SLUICE_E_TIMEOUT (-5)
#define SLUICE_E_BUSY (-6)
#define SLUICE_E_STATE (-7)
#define SLUICE_E_NO_MEMORY (-8)
#define SLUICE_E_INTERNAL (-9)

/* What each code above means, written once, in the order above. SLUICE_ERROR_MAP(XX) expands
 * XX(NAME, name, sentence) for each code: the suffix of its SLUICE_E_* name, the few words the
 * tools print for it ("not found"), and the sentence that says when a plugin gives it. Use it
 * to name a code:
 *     #define NAME_OF(NAME, name, sentence) case SLUICE_E_##NAME: return name;
 *     switch (result) { SLUICE_ERROR_MAP(NAME_OF) }
 *     #undef NAME_OF */
#define SLUICE_ERROR_MAP(XX)                                                                    \
    XX(NOT_SUPPORTED, "not supported",                                                          \
       "The plugin does not offer this operation or this value of it.")                         \
    XX(INVALID_ARGUMENT, "invalid argument",                                                    \
       "A value is out of its documented range, a pointer is null where it must not be, or a "  \
       "URL or option string does not parse.")                                                  \
    XX(NOT_FOUND, "not found",                                                                  \
       "What the URL names does not exist (no such camera, file or path).")                     \
    XX(IO, "I/O error", "Reading from the source failed (network, device or file).")            \
    XX(TIMEOUT, "timed out", "The source did not answer in time.")                              \
    XX(BUSY, "busy",                                                                            \
       "The source or the plugin cannot take this now (too many streams, a stop in progress).") \
    XX(STATE, "wrong state",                                                                    \
       "The operation does not fit the stream's state (StartStream on a started stream).")      \
    XX(NO_MEMORY, "out of memory", "Memory ran out.")                                           \
    XX(INTERNAL, "internal error",                                                              \
       "A fault inside the plugin, such as an exception that reached the plugin's boundary.")

/* ---- StartStream(url, options, reserved) ---------------------------------------------------- */

/* url:      (const char*) the client's whole URL, "proto:anything". The plugin's create entry
 *           never sees the URL, so StartStream hands it over. Never null.
 * options:  (const char*) "key=value" pairs separated by ';', e.g. "fps=10;count=100", or 0 for
 *           none. Blanks around keys and values are trimmed; a key without '=' or an unknown key
 *           gives SLUICE_E_INVALID_ARGUMENT. Each plugin documents its keys.
 * reserved: 0. Anything else gives SLUICE_E_INVALID_ARGUMENT.
 * Result:   0 when the stream started; then SLUICE_MSG_STARTED comes before the first frame.
 *           SLUICE_E_STATE when it is started already. Otherwise a negative SLUICE_E_* code, and
 *           the stream stays stopped.
 * Why:      a plugin that refuses a start for its options (or its URL) says why in words: just
 *           before StartStream returns the error, the message callback gets
 *           SLUICE_MSG_START_REFUSED with a line that names the key and what it takes,
 *           "size=0: size must be 64 to 16777216". So set the message callback before
 *           StartStream to hear it; without one, the code is all there is. The kit's plugins
 *           (testsrc, av) do this; which keys a plugin takes, it lists in its description
 *           (SluiceDescribe.h, shown by sluice-probe NAME). */
#define SLUICE_OPTION_SEPARATOR ';'

/* ---- Frames and the data callback ------------------------------------------------------------ */

/* Media kind of a frame. */
#define SLUICE_MEDIA_VIDEO 1
#define SLUICE_MEDIA_AUDIO 2
#define SLUICE_MEDIA_DATA 3 /* metadata, events, anything else */

/* Codecs as four-character codes; the first character is the lowest byte. */
#define SLUICE_FOURCC(a, b, c, d)                                                              \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))
#define SLUICE_CODEC_H264 SLUICE_FOURCC('H', '2', '6', '4') /* Annex B byte stream */
#define SLUICE_CODEC_H265 SLUICE_FOURCC('H', '2', '6', '5') /* Annex B byte stream */
/* SLUICE_CODEC_MP4V: MPEG-4 Visual (ISO/IEC 14496-2; DivX, Xvid), one picture (VOP) a frame as
 * the source carries it. Its configuration headers (VOS, VOL) are in the frames only where the
 * source sends them in band, as MPEG-TS does: an MP4 file keeps them in its header, which is not
 * delivered. */
#define SLUICE_CODEC_MP4V SLUICE_FOURCC('M', 'P', '4', 'V')
#define SLUICE_CODEC_MJPEG SLUICE_FOURCC('M', 'J', 'P', 'G') /* one JPEG picture a frame */
#define SLUICE_CODEC_AAC SLUICE_FOURCC('A', 'A', 'C', ' ')   /* ADTS */
/* One Opus packet a frame (RFC 6716), bare: no Ogg page, no OpusHead. Opus runs at 48 kHz;
 * whether a packet is stereo, its first byte says. */
#define SLUICE_CODEC_OPUS SLUICE_FOURCC('O', 'P', 'U', 'S')
#define SLUICE_CODEC_MP3 SLUICE_FOURCC('M', 'P', '3', ' ')     /* one MP3 frame, its header too */
#define SLUICE_CODEC_PCMU SLUICE_FOURCC('P', 'C', 'M', 'U')    /* G.711 mu-law */
#define SLUICE_CODEC_PCMA SLUICE_FOURCC('P', 'C', 'M', 'A')    /* G.711 A-law */
#define SLUICE_CODEC_TESTSRC SLUICE_FOURCC('T', 'S', 'R', 'C') /* testsrc's checkable payload */
/* testsrc sends SLUICE_CODEC_TESTSRC frames by default, and with its option codec=h264 H.264
 * access units that carry the same header in an SEI (see TestsrcPayload.h). The av plugin sends
 * every other code above; a stream of a codec with no code here it does not deliver
 * (SLUICE_MSG_STREAM_SKIPPED). */

/* The codes above, written once, in the order above. SLUICE_CODEC_MAP(XX) expands
 * XX(NAME, text, description) for each code: the suffix of its SLUICE_CODEC_* name, its four
 * characters as a string without the trailing blank (the name the tools give it: "AAC"), and
 * what it is in a few words. Use it to name a code or to walk the list:
 *     #define NAME_OF(NAME, text, description) case SLUICE_CODEC_##NAME: return text;
 *     switch (codec) { SLUICE_CODEC_MAP(NAME_OF) }
 *     #undef NAME_OF */
#define SLUICE_CODEC_MAP(XX)                \
    XX(H264, "H264", "H.264 video")         \
    XX(H265, "H265", "H.265 (HEVC) video")  \
    XX(MP4V, "MP4V", "MPEG-4 Visual video") \
    XX(MJPEG, "MJPG", "Motion JPEG video")  \
    XX(AAC, "AAC", "AAC audio")             \
    XX(OPUS, "OPUS", "Opus audio")          \
    XX(MP3, "MP3", "MP3 audio")             \
    XX(PCMU, "PCMU", "G.711 mu-law audio")  \
    XX(PCMA, "PCMA", "G.711 A-law audio")   \
    XX(TESTSRC, "TSRC", "testsrc's checkable payload")

/* Frame flags, any combination.
 * SLUICE_FRAME_DISCONTINUITY says that data was lost, once: on the first frame after the loss,
 * or, where the loss fell inside a frame, on that damaged frame itself. A damaged video frame
 * (H.264, H.265) holds what arrived of it in order: its whole NAL units, and one cut short by a
 * loss up to the loss, never with a gap inside; a slice lost is a slice, not the frame, and a
 * decoder conceals it. One with no slice left is not delivered. The flag also marks the first
 * frame after a restart of the source (a reconnection, a seek) and a frame whose time jumped.
 * A damaged key frame keeps SLUICE_FRAME_KEY: it needs no earlier frame, though a part of its
 * picture may be concealed. */
#define SLUICE_FRAME_KEY 0x1u           /* decodable on its own (a video key frame) */
#define SLUICE_FRAME_DISCONTINUITY 0x2u /* data was lost before it or in it, or a restart */
#define SLUICE_FRAME_END_OF_STREAM 0x4u /* the last frame: no frame of this run follows */
/* SLUICE_FRAME_DISCARD: decode the frame, do not show it. An audio encoder's priming packet
 * (AAC's first 1024 samples, before the stream's time 0) carries it: a decoder needs it to
 * produce the frames after it, a player drops what it decodes to. Its time lies before the
 * track's first shown frame. A recording keeps it with the container's own mark (MP4 and
 * Matroska skip it at playback; ADTS and raw files hold it as a frame like any other). */
#define SLUICE_FRAME_DISCARD 0x8u /* decode, do not show (an encoder's priming frame) */

/* A presentation time that the source does not know. */
#define SLUICE_NO_PTS INT64_MIN

/* One frame, as the data callback gets it. The struct and `data` are valid only during the
 * callback: a client copies what it keeps. New fields are only ever added at the end; `size`
 * tells how much of the struct the plugin filled, so read a field only if SLUICE_FRAME_HAS says
 * it is there. */
typedef struct SluiceFrame {
    uint32_t size;       /* sizeof(SluiceFrame) as the plugin was built with it */
    uint32_t kind;       /* SLUICE_MEDIA_* */
    uint32_t codec;      /* SLUICE_CODEC_* or another four-character code */
    uint32_t flags;      /* SLUICE_FRAME_* */
    int64_t pts;         /* presentation time in microseconds, or SLUICE_NO_PTS */
    uint64_t sequence;   /* 0 for the first frame of a run, then one more for each frame */
    const uint8_t* data; /* the payload; may be null when length is 0 */
    size_t length;       /* bytes at data */
    uint32_t width;      /* video: picture width in pixels, 0 when not known */
    uint32_t height;     /* video: picture height in pixels, 0 when not known */
    /* Which of the source's streams of this kind the frame is from, counted from 1 in the
     * source's order (the av plugin's video=N and audio=N count the same way), or 0 when the
     * plugin does not say. Tells the streams of a kind apart where a plugin delivers more than
     * one. Newer than the fields above: check it with SLUICE_FRAME_HAS(frame, stream). */
    uint32_t stream;
} SluiceFrame;

/* Whether `frame` (a const SluiceFrame*) carries `field`. */
#define SLUICE_FRAME_HAS(frame, field) \
    ((frame)->size >= offsetof(SluiceFrame, field) + sizeof((frame)->field))

/* SetDataCallBack(callback, user): `callback` is a SluiceDataCallback cast to intptr_t, or 0 to
 * receive no frames; `user` comes back unchanged as the callback's first argument. Result 0.
 * Set it before StartStream; a callback replaced while started may still be running once. */
typedef void (*SluiceDataCallback)(intptr_t user, const SluiceFrame* frame);

/* ---- Messages and the message callback ----------------------------------------------------- */

/* SetMsgCallBack(callback, user): as SetDataCallBack, with a SluiceMessageCallback. Codes and
 * their detail values: */
typedef void (*SluiceMessageCallback)(intptr_t user, int32_t code, intptr_t detail);

/* The stream delivers: sent once per run, before its first frame. Detail 0. */
#define SLUICE_MSG_STARTED 1
/* The run is over: the last callback of a run, whatever ended it. Detail 0. Not sent when the
 * run was stopped (or the stream destroyed) from inside one of its own callbacks: then the
 * callback that made the call was the last. */
#define SLUICE_MSG_STOPPED 2
/* The source has no more data; after the frame flagged SLUICE_FRAME_END_OF_STREAM. Detail 0. */
#define SLUICE_MSG_END_OF_STREAM 3
/* The run failed and ends. Detail: the SLUICE_E_* code. */
#define SLUICE_MSG_ERROR 4
/* The connection was lost and the plugin tries again; also where the first open of a run
 * failed for a reason that may pass (a camera still starting, a busy server). Detail: the
 * attempt, from 1. */
#define SLUICE_MSG_RECONNECTING 5
/* The connection is back; after a loss, the next frame has SLUICE_FRAME_DISCONTINUITY (after a
 * first open that was retried nothing was lost, and it has not). Detail 0. */
#define SLUICE_MSG_RECONNECTED 6
/* A stream of the source that was asked for cannot be delivered (a codec the plugin has no
 * code or framing for), so none of its frames will come; sent once per run, before the frames
 * of the others. Detail: the stream's index among all of the source's streams, from 0. The
 * run goes on with the other streams, or ends with SLUICE_MSG_ERROR if none is left. */
#define SLUICE_MSG_STREAM_SKIPPED 7
/* StartStream refuses this start, and this is why: sent at most once per StartStream, on the
 * thread that called it, just before it returns its error; no run begins, so neither STARTED
 * nor STOPPED follows. Detail: (const char*) one line of UTF-8 that names what is wrong and
 * what would do, "fps=0: fps must be 1 to 10000", or for a key the plugin does not take,
 * "colour: unknown key; the keys are fps, rate, ...". Valid only during the callback: copy it.
 * It shows a value only of a key the plugin takes, never an unknown key's (it may be a secret
 * typed in the wrong place). */
#define SLUICE_MSG_START_REFUSED 8
/* Why, in words: sent just before SLUICE_MSG_ERROR, and once before the first
 * SLUICE_MSG_RECONNECTING of each reconnection, on the same thread. Detail: (const char*) one
 * line of UTF-8 that says what failed, "rtsp://cam/live: the server answered 404 Not Found";
 * valid only during the callback: copy it. It never shows a password. A plugin may leave it out
 * and a client may ignore it: the codes alone still say what happened. */
#define SLUICE_MSG_REASON 9

/* ---- SetTransMethod(method) ------------------------------------------------------------------ */

/* How a network plugin carries the stream; takes effect at the next StartStream. Result 0, or
 * SLUICE_E_NOT_SUPPORTED for a method the plugin lacks, SLUICE_E_INVALID_ARGUMENT for any other
 * value. Plugins that need no transport accept every method. */
#define SLUICE_TRANS_AUTO 0 /* the plugin's choice (default) */
#define SLUICE_TRANS_UDP 1
#define SLUICE_TRANS_TCP 2
#define SLUICE_TRANS_HTTP 3 /* tunnelled through HTTP */

/* ---- ForceIFrame() --------------------------------------------------------------------------- */

/* Asks for a key frame as soon as possible. 0 when asked (the next key frame may take a moment),
 * SLUICE_E_NOT_SUPPORTED when the source cannot do it. */

/* ---- PTZControl(command, speed, pan, tilt, zoom) -------------------------------------------- */

/* command: one of SLUICE_PTZ_*. speed: 1 to 100, or 0 for the plugin's default.
 * The continuous moves (UP to ZOOM_OUT, FOCUS_*, IRIS_*) run until SLUICE_PTZ_STOP and ignore
 * pan, tilt and zoom. SLUICE_PTZ_ABSOLUTE moves to pan, tilt, zoom; SLUICE_PTZ_RELATIVE moves by
 * them. SLUICE_PTZ_GOTO_PRESET and SLUICE_PTZ_SET_PRESET take the preset number (1 to 255) in
 * pan and ignore tilt and zoom.
 * Result 0, SLUICE_E_NOT_SUPPORTED for a command the camera lacks, SLUICE_E_INVALID_ARGUMENT
 * for a value out of range. */
#define SLUICE_PTZ_STOP 0
#define SLUICE_PTZ_UP 1
#define SLUICE_PTZ_DOWN 2
#define SLUICE_PTZ_LEFT 3
#define SLUICE_PTZ_RIGHT 4
#define SLUICE_PTZ_UP_LEFT 5
#define SLUICE_PTZ_UP_RIGHT 6
#define SLUICE_PTZ_DOWN_LEFT 7
#define SLUICE_PTZ_DOWN_RIGHT 8
#define SLUICE_PTZ_ZOOM_IN 9
#define SLUICE_PTZ_ZOOM_OUT 10
#define SLUICE_PTZ_FOCUS_NEAR 11
#define SLUICE_PTZ_FOCUS_FAR 12
#define SLUICE_PTZ_IRIS_OPEN 13
#define SLUICE_PTZ_IRIS_CLOSE 14
#define SLUICE_PTZ_ABSOLUTE 15
#define SLUICE_PTZ_RELATIVE 16
#define SLUICE_PTZ_GOTO_PRESET 17
#define SLUICE_PTZ_SET_PRESET 18
#define SLUICE_PTZ_COMMAND_MAX 18

#define SLUICE_PTZ_SPEED_MAX 100
/* Pan in hundredths of a degree, -18000 to 18000 (ABSOLUTE), -36000 to 36000 (RELATIVE). */
#define SLUICE_PTZ_PAN_MAX 18000
/* Tilt in hundredths of a degree, -9000 to 9000 (ABSOLUTE), -18000 to 18000 (RELATIVE). */
#define SLUICE_PTZ_TILT_MAX 9000
/* Zoom in thousandths of the camera's range, 0 (widest) to 1000 (ABSOLUTE), -1000 to 1000
 * (RELATIVE). */
#define SLUICE_PTZ_ZOOM_MAX 1000
#define SLUICE_PTZ_PRESET_MAX 255

/* ---- SetVideoEffect(brightness, contrast, saturation, hue) and GetVideoEffect() ------------- */

/* Each value 0 to 100; 50 is the source's neutral setting. SetVideoEffect gives 0, or
 * SLUICE_E_INVALID_ARGUMENT when a value is out of range (then nothing changes).
 * GetVideoEffect gives the four current values packed into one result >= 0, one byte each:
 *     brightness << 24 | contrast << 16 | saturation << 8 | hue
 * (at most 0x64646464, so it stays positive with a 32-bit intptr_t), or a negative SLUICE_E_*
 * code. SLUICE_VIDEO_EFFECT_PACK builds it; the four getters take it apart. */
#define SLUICE_VIDEO_EFFECT_MIN 0
#define SLUICE_VIDEO_EFFECT_MAX 100
#define SLUICE_VIDEO_EFFECT_NEUTRAL 50
#define SLUICE_VIDEO_EFFECT_PACK(brightness, contrast, saturation, hue)         \
    ((intptr_t)(((uint32_t)(brightness) << 24) | ((uint32_t)(contrast) << 16) | \
                ((uint32_t)(saturation) << 8) | (uint32_t)(hue)))
#define SLUICE_VIDEO_EFFECT_BRIGHTNESS(packed) ((int32_t)(((uint32_t)(packed) >> 24) & 0xFFu))
#define SLUICE_VIDEO_EFFECT_CONTRAST(packed) ((int32_t)(((uint32_t)(packed) >> 16) & 0xFFu))
#define SLUICE_VIDEO_EFFECT_SATURATION(packed) ((int32_t)(((uint32_t)(packed) >> 8) & 0xFFu))
#define SLUICE_VIDEO_EFFECT_HUE(packed) ((int32_t)((uint32_t)(packed)&0xFFu))

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SLUICE_SLUICEMEDIA_H */
