#!/bin/sh
# Quick start on Debian 12.
#   ./build.sh run    install what is missing, build in Release, start Vantrel
#   ./build.sh test   install what is missing (the tests' own packages too, the mosquitto
#                     broker among them, whose service is then disabled), build, run every
#                     test (non-zero on a failure)
#   ./build.sh sanitize   the same tests built with AddressSanitizer and UBSan
#   ./build.sh tsan       the engine's tests (sampling, journals, alarms, the publisher's
#                         outbox) and the logger's own, built with ThreadSanitizer
#   ./build.sh check-windows   compile the sources for Windows with MinGW (syntax only, for CI)
#   ./build.sh check-format    check the sources' formatting with clang-format (for CI)
#   ./build.sh check-performance   frame time and memory against the recording's length (for
#                              CI, under a minute; bench/bench_check.cpp)
# With VANTREL_WERROR=ON in the environment (CI) every warning is an error.
#   ./build.sh bench   build in Release and run every benchmark but the day-long one (about
#                      17 minutes)
#   ./build.sh bench day [ticks]   the day of 10 ms ticks (about 2.5 hours; docs/performance.md)
set -eu
cd "$(dirname "$0")"

# What building and running need. fonts-liberation2: the face the windows are laid out for
# (Arial's metrics). qt6-svg-dev: the graph's picture saved as SVG. Publishing builds on
# libmosquitto-dev (found with pkg-config) and libssl-dev (OpenSSL's reason when a broker's
# certificate is not accepted; libmosquitto links the same libssl3). qtkeychain-qt6-dev: the
# desktop's keyring (Secret Service) for a remembered password. Workbooks are written with
# libxlsxwriter (found by pkg-config; its link line names zlib, whose development package it
# does not bring). The Modbus TCP server speaks through libmodbus. Sparkplug B payloads are
# compiled from plant/sparkplug_b.proto by protoc-c and linked with libprotobuf-c. The web
# view's HTTP server is libmicrohttpd (bounded connections and memory, TLS by GnuTLS).
packages="cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev fonts-liberation2 libmosquitto-dev libssl-dev qtkeychain-qt6-dev libxlsxwriter-dev zlib1g-dev libmodbus-dev libprotobuf-c-dev protobuf-c-compiler libmicrohttpd-dev"
# What the tests need besides. They also lay the windows out in DejaVu Sans alone
# (fonts-dejavu-core), the wider face many machines fall back to. The suite builds the
# Debian package and checks it: dpkg-dev, file (for CPack's dependency list) and
# desktop-file-utils. The publishing tests start a real broker (mosquitto) and make their
# certificates with openssl. Workbooks are read back by a real reader (python3-openpyxl),
# also under locales compiled from the sources of package locales; pandas reads the ISO
# stamps of the CSV files back (the test skips without it). The plant's systems are tested
# against the real ones: a historian (influxdb, started on a port and folder of the test's
# own), a Modbus client (python3-pymodbus), Home Assistant's templates (python3-jinja2) and
# a Sparkplug decoder that is not ours (Google's protobuf runtime, python3-protobuf, with
# the schema compiled by protoc from protobuf-compiler; and pysparkplug, installed by the
# test from the Python registry into a python3-venv environment of its own, skipped where
# the registry cannot be reached). The web view is tested with curl as its client, and its
# page in a real browser: headless Chromium driven through Selenium (chromium,
# chromium-driver, python3-selenium).
test_packages="curl libgtest-dev libbenchmark-dev fonts-dejavu-core dpkg-dev file desktop-file-utils mosquitto openssl python3-openpyxl python3-pandas locales influxdb python3-pymodbus python3-jinja2 python3-protobuf protobuf-compiler python3-venv chromium chromium-driver python3-selenium"
case "${1:-}" in
test | sanitize | tsan | check-performance) packages="$packages $test_packages" ;;
bench) packages="$packages libbenchmark-dev" ;;
check-windows) packages="$packages g++-mingw-w64-x86-64" ;;
check-format) packages="clang-format" ;;
esac
missing=""
for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root="sudo"
    echo "Installing:$missing"
    $as_root apt-get update
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
    # Debian's mosquitto and influxdb enable their servers as services that start at every
    # boot; the tests start servers of their own. Only a server installed here is switched
    # off: one that was there before is the machine's own business.
    for service in mosquitto influxdb; do
        case " $missing " in
        *" $service "*)
            if command -v systemctl >/dev/null 2>&1; then
                if [ -d /run/systemd/system ]; then
                    $as_root systemctl disable --now "$service" >/dev/null 2>&1 || true
                    echo "$service: its service is stopped and disabled (the tests start servers of their own)"
                else
                    $as_root systemctl disable "$service" >/dev/null 2>&1 || true
                    echo "$service: its service is disabled (the tests start servers of their own)"
                fi
            fi
            ;;
        esac
    done
fi

jobs=$(nproc 2>/dev/null || echo 2)
werror="-DVANTREL_WERROR=${VANTREL_WERROR:-OFF}"
case "${1:-}" in
run)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
    cmake --build build/release -j "$jobs"
    exec build/release/vantrel
    ;;
test)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
    cmake --build build/test -j "$jobs"
    cd build/test
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs"
    ;;
sanitize)
    cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON \
        -DVANTREL_BUILD_BENCH=OFF "$werror"
    cmake --build build/sanitize -j "$jobs"
    cd build/sanitize
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS="suppressions=$PWD/../../tests/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs"
    ;;
tsan)
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TSAN=ON \
        -DVANTREL_BUILD_BENCH=OFF "$werror"
    cmake --build build/tsan -j "$jobs" --target core_tests logger_tests plant_tests historian_tests sparkplug_tests web_tests
    cd build/tsan
    # Qt is not built with the sanitizer: what it does inside is left to it
    # (ignore_noninstrumented_modules), and what the engine hands between its threads goes
    # through core/ThreadHandOff.h, in forms the sanitizer follows. The suites that start
    # processes (the logger itself, a broker) are left out: a process started by Qt inside
    # the program, where the sanitizer cannot see it, leaves it unsure of the order of
    # everything after (the historian's tests with a real influxd among them). A fork in a
    # test (a killed run) starts no thread in the child.
    QT_QPA_PLATFORM=offscreen \
        TSAN_OPTIONS="ignore_noninstrumented_modules=1:die_after_fork=0:halt_on_error=1" \
        ctest --output-on-failure -j "$jobs" -L threads \
        -E '^(LoggerProcess|LoggerHeldStop|LoggerPublishing|LoggerOnTheCard|LoggerSize|LoggerModbus|LoggerHistorian|HistorianRig|LoggerSparkplug|SparkplugRig|LoggerWeb|LoggerWebPassword|Signal/LoggerJobStop)\.'
    ;;
check-windows)
    exec sh tools/check-windows-sources.sh
    ;;
check-format)
    exec sh tools/check-format.sh
    ;;
check-performance)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
    cmake --build build/test -j "$jobs" --target bench_check
    unset QT_QPA_PLATFORM
    exec build/test/bench/bench_check
    ;;
bench)
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF
    cmake --build build/bench -j "$jobs"
    # The benchmarks choose their own screen (offscreen, large enough for every window).
    unset QT_QPA_PLATFORM
    if [ "${2:-}" = day ]; then
        exec build/bench/bench/bench_day ${3:-}
    fi
    for b in model journal recorder zoom paint startup tick; do
        echo "== bench_$b"
        build/bench/bench/bench_$b
    done
    echo "== bench_explore_live"
    build/bench/bench/bench_explore_live 30
    ;;
*)
    echo "usage: $0 run|test|sanitize|tsan|check-windows|check-format|check-performance|bench" >&2
    exit 2
    ;;
esac
