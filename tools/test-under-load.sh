#!/bin/sh
# test-under-load.sh [RUNS]: the test suite of build/test, RUNS times (default 10), with
# every core kept busy beside it by stress-ng, as on a newcomer's busy machine. Prints one
# line a run; the logs stay in build/test/under-load/.
set -u
runs=${1:-10}
command -v stress-ng >/dev/null 2>&1 || { echo "stress-ng is missing (apt-get install stress-ng)"; exit 1; }
[ -f build/test/CTestTestfile.cmake ] || { echo "no build/test: run ./build.sh test first"; exit 1; }
logs=build/test/under-load
mkdir -p "$logs"
jobs=$(nproc)
stress-ng --cpu "$jobs" --timeout 0 >/dev/null 2>&1 &
load=$!
trap 'kill $load 2>/dev/null' EXIT INT TERM
failed=0
i=1
while [ "$i" -le "$runs" ]; do
    if (cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs") >"$logs/run$i.log" 2>&1; then
        echo "run $i: $(grep 'tests passed' "$logs/run$i.log")"
    else
        failed=$((failed + 1))
        echo "run $i: $(grep 'tests passed' "$logs/run$i.log"); $(grep -E '\((Failed|Timeout)\)' "$logs/run$i.log" | tr -s ' ' | tr '\n' ';')"
    fi
    i=$((i + 1))
done
echo "$((runs - failed)) of $runs runs passed with $jobs cores busy beside them"
[ "$failed" -eq 0 ]
