#pragma once

#include <JuceHeader.h>
#include "model/PatchRecord.h"

/**
    A patch written out for people and for scripts: its name, then every parameter once,
    named as the Edit tab names it, with its value in the synthesizer's units.
*/
class PatchText
{
public:
    PatchText() = delete;

    /** "Name: Warm Pad", then one line per parameter: "OSC1 Pitch = +7.00 semi-tones". */
    static juce::String text (const tAllParams& patch);

    /** {"name": ..., "parameters": [{"page", "parameter", "name", "value", "control"}, ...]}:
        value is the shown text, control the number a control would hold. */
    static juce::String json (const tAllParams& patch);
};
