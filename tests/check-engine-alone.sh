#!/bin/bash
# The command-line tool is linked from the engine library alone. A static link pulls in only
# the objects something refers to, so had the engine reached into a page, the link would
# have failed; this checks the result too: the engine is in the program, no page is.
set -u
program="$1"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

# The symbol list is read once into a file: searching it once per name took seconds.
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
nm -C "$program" >"$symbols" || { echo "nm failed on $program" >&2; exit 1; }

grep -q -F 'MIDIProcessor::requestPatch' "$symbols" || { echo "the engine is missing from $program" >&2; exit 1; }

pages='HoldingWindowComponent|MainComponent|PatchPatternSequence|Firmware::|MIDIComms|PanelControl'
pages+='|ApplicationCommon|CustomLook|TransferProgressPanel|SettingsStore'
if found=$(grep -m1 -E "$pages" "$symbols"); then
    echo "page code in $program: $found" >&2
    exit 1
fi

echo "engine alone: $(basename "$program")"
