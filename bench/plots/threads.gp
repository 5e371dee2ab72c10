# Throughput against threads (case 4), from threads.dat: gnuplot -e "data='DIR'; out='DIR'"
set terminal svg size 760,420 font 'Helvetica,12' background rgb 'white'
set output out.'/perf-threads.svg'
set title 'Create, all nine operations, destroy: aggregate rate against threads'
set xlabel 'threads (15 cores)'
set ylabel 'million cycles a second'
set logscale x 2
set xtics (1, 2, 4, 8, 16)
set key top left
set grid
stats data.'/threads.dat' every ::0::0 using 2 nooutput
one = STATS_max
plot data.'/threads.dat' using 1:2:3:4 with yerrorlines lw 2 title 'through libsluice.so (median, min - max)', \
     '' using 1:5:6:7 with yerrorlines lw 2 title 'the same work, nothing shared', \
     [1:16] one * x with lines dashtype 2 lc rgb 'gray' title 'one thread, times the threads'
