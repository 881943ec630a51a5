#!/bin/sh
# Fails (exit 1) when a source file is not formatted as .clang-format says; prints each one.
#   tools/check-format.sh          (./build.sh check-format installs clang-format)
#   tools/check-format.sh --fix    formats them in place
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null 2>&1 || { echo "check-format: $format not found" >&2; exit 2; }
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
if [ "${1:-}" = --fix ]; then
    echo "$files" | xargs "$format" -i
    exit 0
fi
bad=""
for f in $files; do
    "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
    for f in $bad; do echo "not formatted: $f"; done
    echo "run tools/check-format.sh --fix"
    exit 1
fi
echo "$(echo "$files" | wc -l) files formatted"
