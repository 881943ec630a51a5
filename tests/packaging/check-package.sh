#!/bin/sh
# check-package.sh CPACK BUILD_DIR PROBE_DRIVER WORK_DIR WX_REFUSED FORTIFIED
# Builds the Debian package from BUILD_DIR and checks it from the outside. Every failed
# check is printed; the exit status is the number of failures (capped), 0 when all hold.
set -u
cpack=$1 build=$2 probe=$3 work=$4 wx_refused=$5 fortified=${6:-ON}
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null 2>&1 || { echo "FAILED: $1 is missing (install $2)"; exit 1; }; }
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need desktop-file-validate desktop-file-utils
need file file
need readelf binutils

rm -rf "$work"
mkdir -p "$work"
if ! (cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi
set -- "$work"/out/vantrel_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { ls "$work/out"; echo "FAILED: not exactly one vantrel_*.deb"; exit 1; }
deb=$1
echo "package: $deb"

# What it installs.
dpkg-deb --contents "$deb" >"$work/contents" || fail "dpkg-deb --contents"
has() { grep -Eq "$1" "$work/contents" || fail "the package lacks $2"; }
has '^-rwxr-xr-x .* \./usr/lib/vantrel/vantrel$' "the executable in /usr/lib/vantrel"
has '^-rwxr-xr-x .* \./usr/lib/vantrel/vantrel-card-helper$' "the driver's helper beside the executable"
has '^lrwxrwxrwx .* \./usr/bin/vantrel -> \.\./lib/vantrel/vantrel$' "the relative link /usr/bin/vantrel"
has '^-rw-r--r-- .* \./usr/share/applications/vantrel\.desktop$' "the desktop entry"
has '^-rw-r--r-- .* \./usr/share/icons/hicolor/scalable/apps/vantrel\.svg$' "the scalable icon"
for size in 16 32 48 64 128 256; do
    has "^-rw-r--r-- .* \\./usr/share/icons/hicolor/${size}x${size}/apps/vantrel\\.png\$" "the ${size}x${size} icon"
done
has '\./usr/share/doc/vantrel/DRIVER\.txt$' "the driver note"
has '^-rw-r--r-- .* \./usr/share/doc/vantrel/copyright$' "the copyright file"
has '^-rw-r--r-- .* \./usr/share/doc/vantrel/changelog\.gz$' "the changelog"
has '^-rw-r--r-- .* \./usr/share/man/man1/vantrel\.1\.gz$' "the manual page"
has '^-rwxr-xr-x .* \./usr/lib/vantrel/vantrel-logger$' "the logger beside the executable"
has '^lrwxrwxrwx .* \./usr/bin/vantrel-logger -> \.\./lib/vantrel/vantrel-logger$' "the relative link /usr/bin/vantrel-logger"
has '^-rw-r--r-- .* \./usr/share/man/man1/vantrel-logger\.1\.gz$' "the logger's manual page"
has '^-rw-r--r-- .* \./usr/lib/systemd/system/vantrel-logger\.service$' "the logger's unit"
has '^-rw-r--r-- .* \./etc/vantrel/logger\.conf$' "the logger's configuration"
has '^-rw-r--r-- .* \./usr/share/doc/vantrel/readings\.txt$' "the sample readings for --simulate file:"
has '^-rw-r--r-- .* \./usr/share/metainfo/org\.vantrel\.Vantrel\.metainfo\.xml$' "the AppStream metainfo"
# Only the programs: no test programs, stand-in drivers or libraries of the build.
files=$(grep -c '^-' "$work/contents")
[ "$files" -eq 21 ] || { grep '^-' "$work/contents"; fail "21 files expected, $files found"; }
# The configuration is the operator's once changed: a conffile.
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles 2>/dev/null | grep -qx '/etc/vantrel/logger.conf' ||
    fail "/etc/vantrel/logger.conf is not a conffile"

# Its control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vantrel ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Description | grep -q '/usr/lib/vantrel/' || fail "the description does not say where the driver goes"
for word in workbook alarm vantrel-logger MQTT; do
    field Description | grep -qi "$word" || fail "the description does not name $word"
done
depends=$(field Depends)
echo "Depends: $depends"
for pkg in qt6-qpa-plugins fonts-liberation2 libqt6core6 libqt6gui6 libqt6widgets6 libmosquitto1 libssl3 libqt6keychain1 libxlsxwriter4; do
    echo "$depends" | grep -Eq "(^|, )$pkg( |,|\$)" || fail "Depends lacks $pkg"
done
recommends=$(field Recommends)
for pkg in xdg-utils libfile-mimeinfo-perl; do
    echo "$recommends" | grep -Eq "(^|, )$pkg( |,|\$)" || fail "Recommends lacks $pkg"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"

# The manual page reads without a warning; the changelog is Debian's own form.
if command -v man >/dev/null 2>&1; then
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vantrel.1.gz" 2>"$work/man.err")
    [ -s "$work/man.err" ] && fail "man: $(cat "$work/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION FILES; do
        echo "$page" | grep -q "^$section" || fail "the manual page has no $section"
    done
    echo "$page" | grep -q 'libk8055d.so' || fail "the manual page does not name the driver library"
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vantrel-logger.1.gz" 2>"$work/man.err")
    [ -s "$work/man.err" ] && fail "man vantrel-logger: $(cat "$work/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES 'EXIT STATUS'; do
        echo "$page" | grep -q "^$section" || fail "the logger's manual page has no $section"
    done
fi
gzip -dc "$root/usr/share/doc/vantrel/changelog.gz" | head -n 1 |
    grep -Eq "^vantrel \($(field Version)\) [a-z]+; urgency=" || fail "the changelog does not start with this version"
# lintian, where it is installed: no error and no warning, and none of its hardening tags
# even among the pedantic and informational ones. A sanitizer or debug build is not
# fortified by design; every other hardening tag still counts there.
if command -v lintian >/dev/null 2>&1; then
    exempt='^$'
    [ "$fortified" = ON ] || exempt='hardening-no-fortify-functions'
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
    lintian --pedantic -I "$deb" >"$work/lintian-all.log" 2>&1
    grep 'hardening' "$work/lintian-all.log" | grep -v "$exempt" && fail "lintian names hardening the binaries lack"
fi
program="$root/usr/lib/vantrel/vantrel"

# Every Qt library, the MQTT client library, the keyring's library and the workbooks'
# libxlsxwriter the program itself needs (readelf) belongs, where ldd finds it, to a package
# it depends on.
readelf -d "$program" |
    sed -n 's/.*(NEEDED).*\[\(libQt6[^]]*\|libmosquitto[^]]*\|libqt6keychain[^]]*\|libxlsxwriter[^]]*\)\]/\1/p' >"$work/needed"
[ -s "$work/needed" ] || fail "readelf found no Qt library the program needs"
grep -q '^libmosquitto' "$work/needed" || fail "the program does not link the MQTT client library"
grep -q '^libqt6keychain' "$work/needed" || fail "the program does not link the keyring's library"
grep -q '^libxlsxwriter' "$work/needed" || fail "the program does not link libxlsxwriter"
while read -r name; do
    lib=$(ldd "$program" | awk -v n="$name" '$1 == n { print $3 }')
    [ -n "$lib" ] || { echo "FAILED: ldd does not find $name"; echo x >>"$work/ldd-failures"; continue; }
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | cut -d: -f1 | head -n 1)
    if [ -z "$owner" ] || ! echo "$depends" | grep -Eq "(^|, )$owner( |,|\$)"; then
        echo "FAILED: $lib (package '$owner') is not in Depends"
        echo x >>"$work/ldd-failures"
    fi
    echo "needs $name from $owner"
done <"$work/needed"
[ -f "$work/ldd-failures" ] && failures=$((failures + $(wc -l <"$work/ldd-failures")))
# Every shipped binary resolves its symbols before main and keeps them read-only, and the
# two that run as a service call the checked forms of the C library's string functions.
for binary in vantrel vantrel-card-helper vantrel-logger; do
    readelf -d "$root/usr/lib/vantrel/$binary" >"$work/dynamic-$binary" 2>&1
    grep -Eq '\(FLAGS\).*BIND_NOW' "$work/dynamic-$binary" || fail "$binary is not linked with bind-now"
    readelf -lW "$root/usr/lib/vantrel/$binary" | grep -q 'GNU_RELRO' || fail "$binary has no RELRO"
done
for binary in vantrel-card-helper vantrel-logger; do
    readelf --dyn-syms -W "$root/usr/lib/vantrel/$binary" | grep -q '__[a-z_]*_chk' ||
        fail "$binary calls no fortified function"
done
# The driver's helper needs Qt Core and nothing of the windows.
helper="$root/usr/lib/vantrel/vantrel-card-helper"
readelf -d "$helper" >"$work/helper-dynamic" 2>&1 || fail "readelf of the helper"
grep -q 'NEEDED.*\[libQt6Core' "$work/helper-dynamic" || fail "the helper does not link Qt Core"
if grep -Eq 'NEEDED.*\[libQt6(Gui|Widgets)' "$work/helper-dynamic"; then
    fail "the helper links more of Qt than its Core"
fi

# The logger needs Qt Core and nothing of the windows.
logger="$root/usr/lib/vantrel/vantrel-logger"
readelf -d "$logger" >"$work/logger-dynamic" 2>&1 || fail "readelf of the logger"
grep -q 'NEEDED.*\[libQt6Core' "$work/logger-dynamic" || fail "the logger does not link Qt Core"
if grep -Eq 'NEEDED.*\[libQt6(Gui|Widgets)' "$work/logger-dynamic"; then
    fail "the logger links more of Qt than its Core"
fi
# The unit, as systemd reads it (with the program where this package was unpacked).
if command -v systemd-analyze >/dev/null 2>&1; then
    mkdir -p "$work/unit"
    sed "s|/usr/lib/vantrel/vantrel-logger|$logger|" \
        "$root/usr/lib/systemd/system/vantrel-logger.service" >"$work/unit/vantrel-logger.service"
    # Its Documentation= is looked up with man, where man is installed (the page itself is
    # checked above either way).
    man_check=--man=yes
    command -v man >/dev/null 2>&1 || man_check=--man=no
    MANPATH="$root/usr/share/man" SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$man_check" \
        "$work/unit/vantrel-logger.service" \
        >"$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
    grep -v -e '^$' "$work/verify.log" | grep -q . && fail "systemd-analyze verify says: $(cat "$work/verify.log")"
    # An exposure of 2.0 or less as systemd scores it.
    systemd-analyze security --offline=yes --threshold=20 "$work/unit/vantrel-logger.service" \
        >"$work/security.log" 2>&1 ||
        fail "systemd-analyze security: $(grep 'Overall' "$work/security.log")"
else
    echo "systemd-analyze is not installed: the unit is not verified"
fi
grep -qx 'ExecStart=/usr/lib/vantrel/vantrel-logger --config /etc/vantrel/logger.conf' \
    "$root/usr/lib/systemd/system/vantrel-logger.service" || fail "the unit does not start the logger with its configuration"
# Installed under another prefix, the unit starts the logger from there.
cmake=$(dirname "$cpack")/cmake
if DESTDIR="$work/elsewhere" "$cmake" --install "$build" --prefix /opt/vantrel >"$work/install.log" 2>&1; then
    grep -qx 'ExecStart=/opt/vantrel/lib/vantrel/vantrel-logger --config /etc/vantrel/logger.conf' \
        "$work/elsewhere/opt/vantrel/lib/systemd/system/vantrel-logger.service" ||
        fail "installed under /opt/vantrel the unit says $(grep '^ExecStart' "$work/elsewhere/opt/vantrel/lib/systemd/system/vantrel-logger.service")"
else
    fail "cmake --install --prefix /opt/vantrel: $(cat "$work/install.log")"
fi
# A stop signals the logger alone, which ends the card's helper once its files are written.
grep -qx 'KillMode=mixed' "$root/usr/lib/systemd/system/vantrel-logger.service" ||
    fail "the unit's stop signals the card's helper as well as the logger"

# The AppStream metainfo: valid where appstreamcli is installed, for the desktop entry
# shipped, and of this version.
metainfo="$root/usr/share/metainfo/org.vantrel.Vantrel.metainfo.xml"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.log")"
else
    echo "appstreamcli is not installed (package appstream): the metainfo is not validated"
fi
grep -q '<launchable type="desktop-id">vantrel.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch vantrel.desktop"
grep -q "<release version=\"$(field Version)\"" "$metainfo" || fail "the metainfo's release is not this version"

# The desktop entry: valid without a single remark, and pointing at the program and icon.
entry="$root/usr/share/applications/vantrel.desktop"
remarks=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $remarks"
[ -z "$remarks" ] || fail "desktop-file-validate remarks: $remarks"
for line in 'Type=Application' 'Name=Vantrel' 'Exec=vantrel' 'Icon=vantrel' 'Terminal=false'; do
    grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
grep -q '^Comment=.' "$entry" || fail "the desktop entry has no Comment"
categories=$(sed -n 's/^Categories=//p' "$entry")
for c in Science Engineering; do
    echo ";$categories" | grep -q ";$c;" || fail "Categories '$categories' lack $c"
done

# Each PNG icon is as large as the folder it sits in says (width and height from IHDR).
for size in 16 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/vantrel.png"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/vantrel.svg" || fail "the SVG icon is no SVG"

# Started through the link, the program loads the driver from its own folder, in its helper
# from the same folder. The probe writes its own path and the process that loaded it when
# the program calls OpenDevice at start-up.
cp "$probe" "$root/usr/lib/vantrel/libk8055d.so"
mark="$work/opened"
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen VANTREL_PROBE_MARK="$mark" \
    "$root/usr/bin/vantrel" >"$work/run.log" 2>&1 &
pid=$!
tries=0
while [ ! -s "$mark" ] && [ $tries -lt 300 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
done
kill $pid 2>/dev/null
wait $pid 2>/dev/null
if [ -s "$mark" ]; then
    read -r loaded address process <"$mark"
    echo "driver loaded from: $loaded (card address $address) by $process"
    [ "$(readlink -f "$loaded")" = "$(readlink -f "$root/usr/lib/vantrel/libk8055d.so")" ] ||
        fail "the driver was loaded from $loaded"
    [ "$address" = 0 ] || fail "OpenDevice got address $address"
    [ "$process" = "$(readlink -f "$helper")" ] || fail "the driver was loaded by $process"
else
    cat "$work/run.log"
    fail "the program started as /usr/bin/vantrel never called the driver in /usr/lib/vantrel"
fi

# Started through its link by hand, the logger loads the driver from the same folder,
# records the probe's card with the packaged configuration's keys, and writes its files at
# SIGTERM; all of it with writable memory never made executable, as its unit runs it.
rm -f "$mark"
sed "s|^folder = .*|folder = $work/logs|" "$root/etc/vantrel/logger.conf" >"$work/logger.conf"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    VANTREL_PROBE_MARK="$mark" "$wx_refused" "$root/usr/bin/vantrel-logger" --config "$work/logger.conf" \
    --state "$work/state" --interval 10 >"$work/logger.log" 2>&1 &
pid=$!
tries=0
while ! grep -q '^recording' "$work/logger.log" && [ $tries -lt 300 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
done
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
[ $status -eq 0 ] || fail "the logger ended with $status: $(cat "$work/logger.log")"
if [ -s "$mark" ]; then
    read -r loaded address process <"$mark"
    [ "$(readlink -f "$loaded")" = "$(readlink -f "$root/usr/lib/vantrel/libk8055d.so")" ] ||
        fail "the logger's driver was loaded from $loaded"
    [ "$process" = "$(readlink -f "$helper")" ] || fail "the logger's driver was loaded by $process"
else
    fail "the logger never called the driver in /usr/lib/vantrel: $(cat "$work/logger.log")"
fi
ls "$work/logs"/CH1_*.CSV >/dev/null 2>&1 || fail "the logger wrote no file of channel 1: $(cat "$work/logger.log")"

[ $failures -eq 0 ] && echo "all package checks hold" && exit 0
echo "$failures package checks failed"
exit $((failures > 100 ? 100 : failures))
