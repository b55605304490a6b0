#pragma once

#include <JuceHeader.h>

/**
    The colours every page shares, and the colour rules of the themes: how a stored colour
    text reads, and which text colour stays legible on a chosen background.
*/
class SharedColours
{
public:
    SharedColours() = delete;


    /** Pressed or toggled-on buttons, the current tab, selected list rows. */
    static const juce::Colour buttonYellow;
    /** Highlighted text on the Edit and librarian pages. */
    static const juce::Colour textYellow;
    /** The Edit page's neutral grey. */
    static const juce::Colour backgroundColour;

    /** The window's own fill, seen wherever the chosen background colour is not opaque. */
    static juce::Colour windowFillColour();

    /** The colour a stored colour text names: hexadecimal ARGB digits as juce::Colour::fromString
        reads them, except that a text of six digits or fewer names an opaque colour (the
        stored default "dddddd" is light grey, not a transparent one). Seven or eight digits
        keep their alpha. */
    static juce::Colour colourFromSetting (const juce::String& text);

    /** The WCAG relative luminance of an opaque colour (alpha ignored), 0..1. */
    static float relativeLuminance (juce::Colour colour) noexcept;

    /** The WCAG contrast ratio of two opaque colours, 1..21. */
    static float contrastRatio (juce::Colour a, juce::Colour b) noexcept;

    /** Opaque black or white, whichever reads better on the given opaque background (the
        higher contrast ratio); at least 4.58:1 on every colour. */
    static juce::Colour contrastingTextColour (juce::Colour background) noexcept;
};
