#pragma once

#include <JuceHeader.h>

#include "model/ParameterData.h"

/**
    Shows a parameter on one of the Edit tab's widgets: a knob, a choice box or a toggle.
    The widget must outlive the binding, which its parameter owns. Message thread only.
*/
class ParameterWidget
{
public:
    ParameterWidget() = delete;

    /** The knob shows the value; the limits stay as they are. */
    static void bind (ParameterData& parameter, juce::Slider& knob);

    /** The box's items (already added) set the upper limit, and the step becomes 1. */
    static void bind (ParameterData& parameter, juce::ComboBox& box);

    /** The toggle shows 0 as off and anything above as on; the limits become 0..1. */
    static void bind (ParameterData& parameter, juce::Button& toggle);
};
