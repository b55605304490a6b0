/*
 * Reads stored colour text and picks black or white text for a background. The pick compares two
 * contrast ratios, each built from the relative luminance of both colours, and nothing is kept
 * between calls.
 */
#include "app/SharedColours.h"

const juce::Colour SharedColours::buttonYellow     { (juce::uint8) 255, (juce::uint8) 241, (juce::uint8) 45 };
const juce::Colour SharedColours::textYellow       { (juce::uint8) 255, (juce::uint8) 241, (juce::uint8) 45 };
const juce::Colour SharedColours::backgroundColour { (juce::uint8) 160, (juce::uint8) 160, (juce::uint8) 160 };

juce::Colour SharedColours::colourFromSetting (const juce::String& text)
{
    const auto colour = juce::Colour::fromString (text);

    // fromString reads the hexadecimal digits it finds, in order; the alpha byte only
    // exists when more than six of them are given.
    int digits = 0;

    for (auto c : text)
        if (juce::CharacterFunctions::getHexDigitValue (c) >= 0)
            ++digits;

    // "dddddd" parses with alpha 0 and would be invisible, so it is made opaque; "80dddddd" has
    // eight digits and keeps alpha 0x80.
    return digits <= 6 ? colour.withAlpha ((juce::uint8) 0xff) : colour;
}

float SharedColours::relativeLuminance (juce::Colour colour) noexcept
{
    // The luminance weights hold for linear light only, so the sRGB curve is undone first.
    auto linear = [] (juce::uint8 channel)
    {
        const float c = (float) channel / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
    };

    return 0.2126f * linear (colour.getRed()) + 0.7152f * linear (colour.getGreen()) + 0.0722f * linear (colour.getBlue());
}

float SharedColours::contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    const float la = relativeLuminance (a), lb = relativeLuminance (b);
    // Sorting makes the argument order irrelevant, and 0.05 keeps black from dividing by zero.
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour SharedColours::contrastingTextColour (juce::Colour background) noexcept
{
    // Grey 160 has a luminance of about 0.35: 8.0 against black, 2.6 against white, so black.
    return contrastRatio (background, juce::Colours::black) >= contrastRatio (background, juce::Colours::white)
             ? juce::Colours::black : juce::Colours::white;
}

juce::Colour SharedColours::windowFillColour()
{
    return juce::LookAndFeel_V4::getDarkColourScheme()
               .getUIColour (juce::LookAndFeel_V4::ColourScheme::UIColour::windowBackground);
}
