/*
 * Holds one pair of colours, lit and dark, shared by everything that draws the display copy.
 * Choosing a style replaces both, and getPixelColour reads them for each pixel, so pixels drawn
 * earlier keep the old colours until they are drawn again.
 */
#include "edit/ScreenshotColours.h"

juce::Colour ScreenshotColours::screenshotColour { juce::Colours::yellow };
juce::Colour ScreenshotColours::screenshotColourBG { juce::Colours::black };

void ScreenshotColours::setScreenShotColour (int style)
{
    switch (style)
    {
        case 1:  screenshotColour = juce::Colours::red;   screenshotColourBG = juce::Colours::black; break;
        case 2:  screenshotColour = juce::Colours::green; screenshotColourBG = juce::Colours::black; break;
        case 3:  screenshotColour = juce::Colours::blue;  screenshotColourBG = juce::Colours::black; break;
        case 4:  screenshotColour = juce::Colours::white; screenshotColourBG = juce::Colours::black; break;
        case 5:
            screenshotColour = juce::Colours::blue;
            // Derived from the lit colour, here and in style 6, so it has to be assigned second.
            screenshotColourBG = screenshotColour.contrasting (0.5f);
            break;
        case 6:
            screenshotColour = juce::Colour ((uint8_t) 88, (uint8_t) 91, (uint8_t) 79);
            screenshotColourBG = screenshotColour.contrasting (0.5f);
            break;
        default: screenshotColour = juce::Colours::yellow; screenshotColourBG = juce::Colours::black; break;
    }
}

juce::Colour ScreenshotColours::getPixelColour (uint8_t brightness)
{
    if (brightness == 0)
        return screenshotColourBG;

    // Components run from 0 to 1, so the product fits a byte, and the cast drops the fraction:
    // brightness 128 with a red of 88 gives 44.17, stored as 44.
    const auto scale = [brightness] (float component) { return (uint8_t) ((float) brightness * component); };
    return juce::Colour (scale (screenshotColour.getFloatRed()),
                         scale (screenshotColour.getFloatGreen()),
                         scale (screenshotColour.getFloatBlue()));
}
