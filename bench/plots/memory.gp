# Resident memory per live stream against the stream count (case 8), from memory.dat.
set terminal svg size 760,420 font 'Helvetica,12' background rgb 'white'
set output out.'/perf-memory.svg'
set title 'Resident memory per stream above the idle process, one process'
set xlabel 'streams in the process'
set ylabel 'KB per stream'
set logscale xy
set xrange [7:1400]
set yrange [5:4000]
set xtics (10, 100, 1000)
set key top right
set grid
plot data.'/memory.dat' using 1:2:3:4 with yerrorlines lw 2 title 'av plugin, 1080p MP4 at its own pace', \
     '' using 1:5:6:7 with yerrorlines lw 2 title 'testsrc', \
     1536 with lines dashtype 2 lc rgb '#1f77b4' title 'goal for av: 1.5 MB at 100', \
     32 with lines dashtype 2 lc rgb '#ff7f0e' title 'goal for testsrc: 32 KB at 1000'
