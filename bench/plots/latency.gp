# The latency distribution from the server to the client (case 10), over `transport` (tcp,
# udp), from the samples the latency case writes: gnuplot -e "samples='DIR'; out='DIR';
# transport='tcp'"
set terminal svg size 760,460 font 'Helvetica,12' background rgb 'white'
set output out.'/perf-latency-'.transport.'.svg'
set title 'From the frame leaving the loopback server to the client holding it, RTSP over '.(transport eq 'tcp' ? 'TCP' : 'UDP')
set xlabel 'latency (ms, log scale)'
set ylabel 'share of frames at most this late'
set logscale x
set xrange [0.05:3000]
set yrange [0:1.02]
set key bottom right
set grid
f(name) = samples.'/'.name.'-'.transport.'.txt'
plot f('floor') using ($1/1000):(1.0) smooth cnormal lw 2 title 'floor: RTP off the socket', \
     f('plugin') using ($1/1000):(1.0) smooth cnormal lw 3 title 'av plugin (default)', \
     f('plugin-low-latency-0') using ($1/1000):(1.0) smooth cnormal lw 2 dt 2 title 'av plugin, low\_latency=0', \
     f('ffmpeg') using ($1/1000):(1.0) smooth cnormal lw 2 title 'ffmpeg', \
     f('ffmpeg-nobuffer') using ($1/1000):(1.0) smooth cnormal lw 2 title 'ffmpeg -fflags nobuffer', \
     f('gstreamer') using ($1/1000):(1.0) smooth cnormal lw 2 title 'GStreamer rtspsrc', \
     f('gstreamer-latency0') using ($1/1000):(1.0) smooth cnormal lw 2 title 'rtspsrc latency=0'
