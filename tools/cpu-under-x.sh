#!/bin/sh
# The whole program's CPU under a real X server with a window manager, as operators run it,
# and the X server's own CPU beside it:
#   tools/cpu-under-x.sh [seconds=300] [bench_cpu=build/release/bench/bench_cpu]
# Needs Xvfb and openbox (apt-get install xvfb openbox).
set -eu
seconds=${1:-300}
bench=${2:-build/release/bench/bench_cpu}
display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$xvfb")
start=$(date +%s.%N)
DISPLAY=$display QT_QPA_PLATFORM=xcb "$bench" "$seconds"
end=$(date +%s.%N)
after=$(ticks "$xvfb")
awk -v t="$((after - before))" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "X server: %.2f %% of one core over %.0f s\n", 100 * t / hz / (e - s), e - s }'
