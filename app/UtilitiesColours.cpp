/*
 * Defines three opaque colours shared through Utilities; the button and text yellows hold the same
 * value.
 */
#include "protocol/Utilities.h"

const juce::Colour Utilities::buttonYellow     { (juce::uint8) 255, (juce::uint8) 241, (juce::uint8) 45 };
const juce::Colour Utilities::textYellow       { (juce::uint8) 255, (juce::uint8) 241, (juce::uint8) 45 };
const juce::Colour Utilities::backgroundColour { (juce::uint8) 160, (juce::uint8) 160, (juce::uint8) 160 };
