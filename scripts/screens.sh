#!/usr/bin/env bash
# Draws every screen a new user meets into docs/screens/, at 800x600 (the first start's size)
# and 1280x720, in the light default colours and in a dark one:
#
#   scripts/screens.sh [BUILD_DIR] [OUT_DIR]
#
#   <theme>-<size>-tab<N>.png        the four tabs at a first start, no synthesizer
#   <theme>-<size>-demo-tab0.png     the Edit tab in the demo, the display mirrored
#   <theme>-<size>-restore.png       a memory backup under way (the transfer bar)
#   <theme>-<size>-library.png       the librarian with the sound library shown
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-docs/screens}"
app="$build/VarekEdit"
[ -x "$app" ] || { echo "no $app: build it first" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

settings() {   # settings() FOLDER BACKGROUND: a settings folder with that background colour
    mkdir -p "$1"
    cat > "$1/VarekEdit.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
<VALUE name="bgColour" val="$2"/>
</PROPERTIES>
XML
}

shot() {   # shot NAME TAB SIZE THEME [options...]: one tab drawn, renamed to NAME
    local name="$1" tab="$2" size="$3" theme="$4"; shift 4
    local dir="$work/$name"
    local themeArgs=()
    if [ "$theme" = dark ]; then
        settings "$dir-settings" ff2b3038
        themeArgs=(--settings-dir "$dir-settings")
    fi
    "$app" --render-png "$dir" --tab "$tab" --size "$size" "${themeArgs[@]}" "$@" >/dev/null
    mv "$dir/tab$tab.png" "$out/$name.png"
}

for theme in light dark; do
    for size in 800x600 1280x720; do
        for tab in 0 1 2 3; do
            shot "$theme-$size-tab$tab" "$tab" "$size" "$theme"
        done
        shot "$theme-$size-demo-tab0" 0 "$size" "$theme" --demo --after-ms 2500
        shot "$theme-$size-restore" 3 "$size" "$theme" --demo --after-ms 3000 --request 2
        shot "$theme-$size-library" 2 "$size" "$theme" --library pad
    done
done

ls "$out"
