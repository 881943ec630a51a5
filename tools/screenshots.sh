#!/bin/sh
# Makes the pictures of every window for the README again, after a change to a window:
#   tools/screenshots.sh            docs/screenshots/*.png at normal scale
#   tools/screenshots.sh 2 [DIR]    the same at QT_SCALE_FACTOR=2, into DIR
#                                   (default build/screenshots-2x), for checking high-DPI
# It builds the test tree like ./build.sh test, starts a virtual X screen (Xvfb) with a
# window manager (openbox) so that windows have their frames, and runs
# tests/screens/vantrel_screenshots on it. It stops with an error, after writing the
# pictures, when a caption is clipped in any window. Installs xvfb and openbox if missing.
set -eu
cd "$(dirname "$0")/.."

scale=${1:-1}
case "$scale" in
1) out=${2:-docs/screenshots} ;;
2) out=${2:-build/screenshots-2x} ;;
*) echo "usage: $0 [1|2] [folder]" >&2; exit 2 ;;
esac

missing=""
for p in xvfb openbox; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root="sudo"
    $as_root apt-get update
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test --target vantrel_screenshots
# The fonts the package brings and nothing else this machine may have, so the pictures show
# what an operator's fresh installation shows.
export FONTCONFIG_FILE="$PWD/build/test/tests/screens/fonts-Liberation.conf"

# A screen of 1280 x 800 logical pixels at either scale.
width=$((1280 * scale))
height=$((800 * scale))
dpi=$((96 * scale))
session=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -dpi "$dpi" -nolisten tcp 3>"$session/display" \
    >"$session/xvfb.log" 2>&1 &
xvfb=$!
wm=""
finish() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    rm -rf "$session"
}
trap finish EXIT INT TERM
tries=0
while [ ! -s "$session/display" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
[ -s "$session/display" ] || { cat "$session/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$session/display")
export DISPLAY
openbox --sm-disable >"$session/openbox.log" 2>&1 &
wm=$!
sleep 1

mkdir -p "$out"
# xcb with Qt's own scaling; the font DPI is left at 96 so only the scale factor acts.
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" QT_FONT_DPI=96 \
    XDG_RUNTIME_DIR="$session" build/test/tests/screens/vantrel_screenshots "$out"
