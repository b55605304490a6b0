#pragma once

#include <JuceHeader.h>
#include "model/PatchValues.h"

/**
    How the Edit tab names any parameter of a patch and shows its value in the synthesizer's
    units, also for parameters no control shows right now: "OSC1 Pitch", "EG2 Attack",
    "LPF1 Frequency - M1 Modulation Amount", and "+12.00 semi-tones", "179 ms", "SAW".
*/
class ParameterNames
{
public:
    ParameterNames() = delete;

    /** The parameter's name: a page's own parameters by the page's panel, the parameters every
        page has by the page and the control's name, the global ones by their LFO or EG. */
    static juce::String nameOf (ParameterAddress address);

    /** A control value as the value line would show it (choices by their item's text). */
    static juce::String displayValue (ParameterAddress address, int controlValue);

    /** What differs between two patches, one parameter a line with both values in the
        synthesizer's units ("OSC1 Pitch: +12.00 semi-tones -> +7.00 semi-tones"), at most
        maxLines lines and then how many more; empty when nothing differs. */
    static juce::String describeDifferences (const tAllParams& before, const tAllParams& after, int maxLines = 12);
};
