#pragma once

#include <JuceHeader.h>

/**
    The program's drawing style, built on the framework's dark V4 scheme.

    Theme 0 is given to the tab bar and so to every page; theme 1 is the Edit page's
    own style for its panel controls. The theme only changes how rotary pointers and
    bar sliders are drawn. This form draws everything in the framework's V4 way.
*/
class CustomLook : public juce::LookAndFeel_V4
{
public:
    explicit CustomLook (int themeNumber);

    /** The theme this look was built with; never changes. */
    int getThemeNumber() const noexcept     { return themeNumber; }

    /** Corners are this proportion of a control's width times a per-control factor... */
    const float cornerProportion = 0.01f;
    /** ...but never larger than this. */
    const float maxCornerSize = 4.0f;

private:
    const int themeNumber;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLook)
};
