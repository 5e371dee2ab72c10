#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sluice needs, where they are missing.
# Safe to run again; does nothing on a machine that has everything.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang clang-format libclang-rt-14-dev llvm
    libgtest-dev libgmock-dev libbenchmark-dev valgrind binutils pkg-config file zlib1g
    # The tests read the tools' --json output with nlohmann/json.
    nlohmann-json3-dev
    # The av plugin (FFmpeg's libraries) and its tests: ffmpeg/ffprobe make and check the test
    # media, GStreamer's RTSP server library and elements serve it, openssl makes a certificate
    # and serves https, ca-certificates are the authorities an https stream is checked against.
    libavformat-dev libavcodec-dev libavutil-dev ffmpeg openssl ca-certificates
    libgstrtspserver-1.0-dev libgstreamer1.0-dev gstreamer1.0-plugins-base
    gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
    # The field tests: nginx with its RTMP module (files, HLS, https, RTMP) and VLC's RTSP
    # output, which runs as an unprivileged user through setpriv (util-linux).
    nginx-light libnginx-mod-rtmp vlc-bin vlc-plugin-base util-linux
    # The Debian package: dpkg-shlibdeps (dpkg-dev) computes its Depends, lintian checks it, the
    # install check serves a clip with python3's http.server; man renders the manual pages.
    dpkg-dev lintian python3 man-db
    # The Windows build: mingw-w64 with the POSIX thread model (std::thread), its tools, and
    # Wine (64-bit) to run the cross-built suite. GoogleTest's sources come with libgtest-dev.
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
    # The benchmarks: gnuplot draws their plots, gst-launch-1.0 runs GStreamer's RTSP client
    # beside the av plugin in the latency case.
    gnuplot-nox gstreamer1.0-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
