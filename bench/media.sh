#!/usr/bin/env bash
# Writes the media of the av cases into the folder given, once (an existing file is kept):
#   clip.mp4   30 s of 1920x1080 H.264 at 25 fps (a key frame every 2 s, no B-frames, as a
#              camera sends it) with 48 kHz AAC: length-prefixed NAL units
#   clip.ts    the same in MPEG-TS: Annex-B, parameter sets in front of each key frame
#   clip.h264  its video alone as an Annex-B stream with an access unit delimiter in front of
#              every frame, which the benchmarks' RTSP server sends
set -euo pipefail
out=${1:?usage: media.sh <folder>}
mkdir -p "$out"
cd "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
if [ ! -s clip.mp4 ]; then
    "${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=30" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" -map 0:v -map 1:a \
        -c:v libx264 -preset veryfast -g 50 -keyint_min 50 -sc_threshold 0 -bf 0 \
        -pix_fmt yuv420p -c:a aac -b:a 64k -movflags +faststart clip.tmp.mp4
    mv clip.tmp.mp4 clip.mp4
fi
if [ ! -s clip.ts ]; then
    "${ff[@]}" -i clip.mp4 -c copy -f mpegts clip.tmp.ts
    mv clip.tmp.ts clip.ts
fi
if [ ! -s clip.h264 ]; then
    "${ff[@]}" -i clip.mp4 -map 0:v -c copy -bsf:v h264_mp4toannexb,h264_metadata=aud=insert \
        -f h264 clip.tmp.h264
    mv clip.tmp.h264 clip.h264
fi
