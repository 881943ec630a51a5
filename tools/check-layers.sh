#!/bin/sh
# check-layers.sh [QT_HEADERS]: fails (exit 1) when an include runs against the layers,
#   app -> windows, recorder -> ui -> core -> model, card
# (plant -> core; logger, windows, app -> plant), or when a file of the engine (model/, card/, core/, logger/) includes a
# header of Qt Gui or Qt Widgets (the plant's sinks too). QT_HEADERS is Qt's include folder (found by itself on
# Debian). Every offending line is printed.
set -u
cd "$(dirname "$0")/.."
qt=${1:-$(ls -d /usr/include/*/qt6 2>/dev/null | head -n 1)}
[ -d "$qt/QtCore" ] || { echo "Qt's headers not found (give their folder)"; exit 2; }

# What each folder may include besides itself.
allowed() {
    case $1 in
    model) echo "" ;;
    card) echo "model" ;;
    core) echo "model card" ;;
    plant) echo "core model card" ;;
    logger) echo "plant core model card" ;;
    ui) echo "core model card" ;;
    recorder) echo "ui core model card" ;;
    windows) echo "ui plant core model card" ;;
    app) echo "windows recorder ui plant core model card" ;;
    esac
}

problems=0
for layer in model card core plant logger ui recorder windows app; do
    [ -d "$layer" ] || continue
    may=$(allowed "$layer")
    for file in $(find "$layer" -name '*.h' -o -name '*.cpp' | sort); do
        # Project includes: "folder/file.h".
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$file" |
            sed 's/^\([0-9]*\):.*"\([^"/]*\)\/.*/\1 \2/' | while read -r line target; do
            [ "$target" = "$layer" ] && continue
            case " $may " in *" $target "*) continue ;; esac
            echo "$file:$line: includes $target/, against the layers"
            echo x >>"${TMPDIR:-/tmp}/check-layers.$$"
        done
        # The engine builds on Qt Core alone.
        case $layer in model | card | core | plant | logger) ;; *) continue ;; esac
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" |
            sed 's/^\([0-9]*\):.*<\([^>]*\)>.*/\1 \2/' | while read -r line header; do
            name=${header#*/}
            for module in QtGui QtWidgets; do
                if [ -e "$qt/$module/$name" ] || [ "${header%%/*}" = "$module" ]; then
                    echo "$file:$line: includes <$header> of $module; the engine is Qt Core only"
                    echo x >>"${TMPDIR:-/tmp}/check-layers.$$"
                fi
            done
        done
    done
done
if [ -f "${TMPDIR:-/tmp}/check-layers.$$" ]; then
    problems=$(wc -l <"${TMPDIR:-/tmp}/check-layers.$$")
    rm -f "${TMPDIR:-/tmp}/check-layers.$$"
    echo "$problems include(s) against the layers"
    exit 1
fi
echo "includes follow the layers"
