#pragma once

#include <JuceHeader.h>

/**
    How the status strip shares its width among its message lines: a line gets the width its
    text needs whenever the texts shown together fit, so no line is cut while another stands
    half empty. When they do not fit, the line given first is served first (a user's outcome,
    which must be read whole), and the others share what is left fairly: none gets more than
    it needs, and the short ones are served in full before the long ones are cut.

    Pure arithmetic, callable from anywhere.
*/
struct StatusStripLayout
{
    /** Widths for lines needing `needs` pixels out of `available`, in the same order. A line
        that needs nothing gets an equal share of what the others leave. `first` (or -1 for
        none) is given its need before the others share the rest. */
    static juce::Array<int> share (int available, const juce::Array<int>& needs, int first = -1);
};
