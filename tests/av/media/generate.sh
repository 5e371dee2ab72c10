#!/usr/bin/env bash
# Writes the av plugin's test media into the folder given, with the ffmpeg command-line tool:
#   h264.mp4   2 s of 320x240 H.264 at 25 fps (50 frames, a key frame every 10) with AAC audio
#   h264.ts    the same in MPEG-TS, for the http tests
#   h265.mp4   2 s of 320x240 H.265 at 25 fps (50 frames, a key frame every 10), no audio
#   corrupt.mp4  bytes that no demuxer takes
#   damaged.mp4  h264.mp4 with its middle overwritten, so the demuxer meets bad data mid-file
#   midgop.ts  h264.ts less its first 0.2 s, so that it starts with 5 frames that are no key
#              frames (and its first key frame is its sixth frame), no audio
#   two-video.mkv  two H.264 streams (320x240, then 160x120) and AAC, 2 s
#   ac3.mkv    h264.mp4's video with AC-3 audio, a codec the plugin has no code for
#   late-times.mkv  h264.mp4's video with times near the end of int64_t's range in microseconds
#   long.mp4   12 s of 320x240 H.264 at 25 fps, a key frame every 50 (2 s), AAC, its index at
#              the end (a player needs range requests); long.ts the same in MPEG-TS; for the
#              tests against real servers
#   big.mp4    10 s of 1920x1080 H.264 at 25 fps and about 20 Mbit/s, a key frame every 50, each
#              frame in 4 slices, no audio: a camera's main stream, whose key frames take about 290
#              RTP packets (a fixed grain of noise on the picture makes them that large and
#              costs the frames between little)
#   tls-cert.pem, tls-key.pem  a self-signed certificate for 127.0.0.1 (and no other name), for
#              the https tests; other-cert.pem, other-key.pem a second one that nothing trusts
# No B-frames, so that decode order is presentation order and times rise frame by frame.
set -euo pipefail
out=${1:?usage: generate.sh <folder>}
mkdir -p "$out"
cd "$out"

ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
video=(-f lavfi -i "testsrc2=size=320x240:rate=25:duration=2")
audio=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2")

"${ff[@]}" "${video[@]}" "${audio[@]}" -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -pix_fmt yuv420p \
    -c:a aac -b:a 64k -movflags +faststart h264.tmp.mp4
mv h264.tmp.mp4 h264.mp4

"${ff[@]}" -i h264.mp4 -c copy -bsf:v h264_mp4toannexb -f mpegts h264.tmp.ts
mv h264.tmp.ts h264.ts

# The clip's first access unit alone, Annex-B: what a scripted RTSP server sends as one frame.
"${ff[@]}" -i h264.mp4 -map 0:v -frames:v 1 -c copy -bsf:v h264_mp4toannexb -f h264 \
    first-key.tmp.h264
mv first-key.tmp.h264 first-key.h264

"${ff[@]}" "${video[@]}" -c:v libx265 -preset ultrafast -pix_fmt yuv420p -tag:v hvc1 \
    -x265-params "log-level=error:keyint=10:min-keyint=10:scenecut=0:bframes=0" \
    -movflags +faststart h265.tmp.mp4
mv h265.tmp.mp4 h265.mp4

# -copyinkf keeps the frames before the first key frame, which ffmpeg's copy drops by default.
"${ff[@]}" -i h264.ts -ss 0.2 -map 0:v -c copy -copyinkf -f mpegts midgop.tmp.ts
mv midgop.tmp.ts midgop.ts

"${ff[@]}" "${video[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" "${audio[@]}" \
    -map 0:v -map 1:v -map 2:a -c:v libx264 -preset ultrafast -g 10 -bf 0 -pix_fmt yuv420p \
    -c:a aac -b:a 64k two-video.tmp.mkv
mv two-video.tmp.mkv two-video.mkv

"${ff[@]}" -i h264.mp4 "${audio[@]}" -map 0:v -map 1:a -c:v copy -c:a ac3 ac3.tmp.mkv
mv ac3.tmp.mkv ac3.mkv

# 9223372036850 s is 9223372036850000000 us, a few seconds short of INT64_MAX.
"${ff[@]}" -i h264.mp4 -map 0:v -c copy -output_ts_offset 9223372036850 late-times.tmp.mkv
mv late-times.tmp.mkv late-times.mkv

long_video=(-f lavfi -i "testsrc2=size=320x240:rate=25:duration=12")
long_audio=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=12")
"${ff[@]}" "${long_video[@]}" "${long_audio[@]}" -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -g 50 -keyint_min 50 -sc_threshold 0 -bf 0 -pix_fmt yuv420p \
    -c:a aac -b:a 64k long.tmp.mp4
mv long.tmp.mp4 long.mp4
"${ff[@]}" -i long.mp4 -c copy -bsf:v h264_mp4toannexb -f mpegts long.tmp.ts
mv long.tmp.ts long.ts

# A fixed quantizer instead of a bit rate: the same clip on any number of cores, and key frames
# of one size from the first on. About a second on two cores.
"${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=10,noise=alls=5:allf=u" \
    -c:v libx264 -preset ultrafast -qp 17 -g 50 -keyint_min 50 -sc_threshold 0 -bf 0 \
    -pix_fmt yuv420p -x264-params slices=4:ipratio=1.25 -movflags +faststart big.tmp.mp4
mv big.tmp.mp4 big.mp4

# Deterministic garbage: the same bytes on every run.
head -c 65536 /dev/zero | tr '\0' '\125' >corrupt.mp4

size=$(stat -c %s h264.mp4)
cp h264.mp4 damaged.tmp.mp4
head -c $((size / 3)) /dev/zero | tr '\0' '\377' |
    dd of=damaged.tmp.mp4 bs=1 seek=$((size / 3)) conv=notrunc status=none
mv damaged.tmp.mp4 damaged.mp4

# Good for two days: a test run never takes longer, and no stale one is ever trusted.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" -keyout tls-key.tmp.pem -out tls-cert.tmp.pem 2>/dev/null
mv tls-key.tmp.pem tls-key.pem
mv tls-cert.tmp.pem tls-cert.pem
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" -keyout other-key.tmp.pem -out other-cert.tmp.pem \
    2>/dev/null
mv other-key.tmp.pem other-key.pem
mv other-cert.tmp.pem other-cert.pem
