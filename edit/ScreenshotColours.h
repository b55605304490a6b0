#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    The colours the copy of the synthesizer's display is drawn in: the style chosen in the
    Settings tab sets the lit and the dark colour, and each pixel's brightness is drawn as
    the lit colour scaled. Message thread only.
*/
class ScreenshotColours
{
public:
    ScreenshotColours() = delete;

    /** Colour of a fully lit pixel. Message thread only. */
    static juce::Colour screenshotColour;

    /** Colour of a dark pixel (brightness 0). Message thread only. */
    static juce::Colour screenshotColourBG;

    /** Sets the two screenshot colours from a style index (0 "yellow" ... 6 "mono LCD";
        any other index as 0). */
    static void setScreenShotColour (int style);

    /** Colour of a pixel of brightness b: the background for 0, else the lit colour scaled by b / 255. */
    static juce::Colour getPixelColour (uint8_t brightness);
};
