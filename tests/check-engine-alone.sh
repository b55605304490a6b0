#!/bin/bash
# The command-line tool is linked from the engine library alone. A static link pulls in only
# the objects something refers to, so had the engine reached into a page, the link would
# have failed; this checks the result too: the engine is in the program, no page is.
set -u
program="$1"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

symbols=$(nm -C "$program") || { echo "nm failed on $program" >&2; exit 1; }

grep -q 'MIDIProcessor::requestPatch' <<<"$symbols" || { echo "the engine is missing from $program" >&2; exit 1; }

for page in HoldingWindowComponent MainComponent PatchPatternSequence 'Firmware::' MIDIComms PanelControl \
            ApplicationCommon CustomLook TransferProgressPanel SettingsStore; do
    if grep -q "$page" <<<"$symbols"; then
        echo "page code in $program: $(grep -m1 "$page" <<<"$symbols")" >&2
        exit 1
    fi
done

echo "engine alone: $(basename "$program")"
