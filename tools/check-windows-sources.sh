#!/bin/sh
# Compiles the program's sources for 64-bit Windows, as far as this Linux machine can:
# MinGW-w64's g++ in syntax-only mode, against this machine's Qt 6 headers (Qt's own
# platform detection then takes its Windows branches, and so do ours). It catches a
# Windows branch that does not compile and a POSIX-only call or header outside a guarded
# place. It cannot link, run, or see MSVC's own dialect; see the README's Windows section.
#   tools/check-windows-sources.sh        (./build.sh check-windows installs the compiler)
set -eu
cd "$(dirname "$0")/.."

# The POSIX thread model, as Qt's own MinGW kits have it: the standard library's threads,
# locks and conditions are there (the win32 model of GCC 12 has none of them).
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "check-windows-sources: $cxx not found (package g++-mingw-w64-x86-64;" \
        "./build.sh check-windows installs it)" >&2
    exit 1
fi
qt=""
for d in /usr/include/*/qt6 /usr/include/qt6; do
    [ -f "$d/QtCore/qglobal.h" ] && qt=$d && break
done
[ -n "$qt" ] || { echo "check-windows-sources: no Qt 6 headers (qt6-base-dev)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Headers that MSVC does not have. MinGW brings some of them, so a file that includes one
# without a guard would build with MinGW and fail with MSVC; here it fails at once.
mkdir -p "$work/shadow/sys"
for h in unistd.h dirent.h dlfcn.h strings.h sys/time.h sys/file.h sys/mman.h \
    sys/wait.h sys/socket.h sys/ioctl.h poll.h termios.h; do
    printf '#error "<%s> is POSIX only: include it under #ifdef Q_OS_UNIX (or similar)"\n' "$h" \
        >"$work/shadow/$h"
done

# Third-party headers the sources use (libmosquitto-dev's C header, OpenSSL's, the keyring's
# Qt one, libxlsxwriter's) are not on MinGW's path: a copy of this machine's, so the sources that
# include them are checked all the same, and nothing else of /usr/include comes onto the path.
mkdir -p "$work/third-party"
for h in mosquitto.h modbus openssl qt6keychain xlsxwriter.h xlsxwriter microhttpd.h; do
    [ -e "/usr/include/$h" ] || { echo "check-windows-sources: no /usr/include/$h" >&2; exit 1; }
    cp -R "/usr/include/$h" "$work/third-party/"
done
# OpenSSL's (libssl-dev) build configuration lies apart, under the machine's triplet.
triplet=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
cp "/usr/include/$triplet/openssl/"*.h "$work/third-party/openssl/"
# It takes <strings.h> on every compiler but MSVC, whose view the shadow headers stand for.
sed -i 's|^#include <strings.h>$||' "$work/third-party/xlsxwriter/utility.h"
# The Sparkplug payloads' C header is generated at build time, from the schema in plant/.
[ -e /usr/include/protobuf-c ] || { echo "check-windows-sources: no /usr/include/protobuf-c" >&2; exit 1; }
cp -R /usr/include/protobuf-c "$work/third-party/"
command -v protoc-c >/dev/null 2>&1 || { echo "check-windows-sources: no protoc-c (protobuf-c-compiler)" >&2; exit 1; }
protoc-c --c_out="$work/third-party" -Iplant plant/sparkplug_b.proto
# The version the build passes in (CMakeLists.txt's project version).
version=$(sed -n 's/^project(Vantrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

flags="-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE \
-I$work/shadow -I. -isystem $work/third-party -isystem $work/third-party/modbus -isystem $qt -isystem $qt/QtCore -isystem $qt/QtGui -isystem $qt/QtWidgets \
-isystem $qt/QtSvg -isystem $qt/QtNetwork -DVANTREL_VERSION=\"$version\""
failed=0
report() { echo "FAILED: $*"; failed=$((failed + 1)); }

# <pthread.h> is the standard library's own business under MinGW's POSIX model (its threads
# include it), so it cannot be shadowed; ours never include it.
if grep -rlE '^\s*#\s*include\s*<pthread\.h>' model card core ui app recorder windows; then
    report "<pthread.h> is POSIX only: the files above include it"
fi

# Qt must see Windows, or nothing below tests a Windows branch.
printf '#include <QtGlobal>\n#if !defined(Q_OS_WIN) || !defined(Q_OS_WIN64)\n#error no Windows\n#endif\n' \
    >"$work/probe.cpp"
# shellcheck disable=SC2086
"$cxx" $flags "$work/probe.cpp" || { echo "FAILED: Qt does not take its Windows branch" >&2; exit 1; }

# Every source of the program (the tests and benchmarks are Linux tools), in parallel.
find model card core plant ui app recorder windows -name '*.cpp' | sort >"$work/sources"
count=$(wc -l <"$work/sources")
export cxx flags work
# shellcheck disable=SC2016
xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} sh -c '
    log="$work/$(echo "{}" | tr / _).log"
    $cxx $flags "{}" >"$log" 2>&1 || { cat "$log"; echo "{}" >>"$work/failed-sources"; }
' <"$work/sources"
if [ -f "$work/failed-sources" ]; then
    while read -r f; do report "$f"; done <"$work/failed-sources"
fi

# The Windows branches are the ones compiled: the second place of parameters.ini and the
# driver library's name.
expect() { # file text-that-must-appear text-that-must-not
    # shellcheck disable=SC2086
    "$cxx" $flags -fsyntax-only -E -P "$1" >"$work/pre" 2>/dev/null || { report "$1 (preprocess)"; return; }
    grep -qF "$2" "$work/pre" || report "$1 on Windows lacks $2"
    ! grep -qF "$3" "$work/pre" || report "$1 on Windows still has $3"
}
expect model/Module1.cpp 'c:\\parameters.ini' '/etc/quorvane'
expect card/LibraryCardDriver.cpp 'k8055d.dll' 'libk8055d.so'

# The card's calling convention: stdcall only for 32-bit Windows. A 32-bit compiler is not
# installed, so the header is preprocessed as a 32-bit target would see it (_WIN64 unset),
# and the driver's real function-pointer declarations are compiled with it.
convention() { # predefines... -> what K8055_CALL expands to
    printf '#include "card/k8055Call.h"\n[K8055_CALL]\n' >"$work/call.cpp"
    "$@" -E -P -I. "$work/call.cpp" | tr -d ' \n'
}
[ "$(convention "$cxx" -U_WIN64)" = '[__attribute__((__stdcall__))]' ] ||
    report "K8055_CALL is not __stdcall on 32-bit Windows: $(convention "$cxx" -U_WIN64)"
[ "$(convention "$cxx")" = '[]' ] || report "K8055_CALL is not empty on 64-bit Windows"
[ "$(convention "${CXX:-g++}")" = '[]' ] || report "K8055_CALL is not empty on this system"
{
    echo '#include "card/k8055Call.h"'
    echo 'using qint32 = int;'
    grep -E '^\s*using [A-Za-z]+Fn = ' card/LibraryCardDriver.h
} >"$work/pointers.cpp"
grep -q 'K8055_CALL' "$work/pointers.cpp" || report "no K8055_CALL pointer types in LibraryCardDriver.h"
"$cxx" -std=c++20 -fsyntax-only -Werror -Wno-attributes -U_WIN64 -I. "$work/pointers.cpp" ||
    report "the driver's function pointers with __stdcall"

echo "Windows syntax check with $("$cxx" -dumpfullversion) against $qt: $count sources," \
    "$failed problems"
[ "$failed" -eq 0 ]
