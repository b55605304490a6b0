#pragma once

#include <JuceHeader.h>

/**
    Where and how a control's text is drawn: the text, its font, the area and the
    rules of juce::Graphics::drawFittedText. The look draws from it and the layout
    checks read it, so what is checked is what is drawn.
*/
struct TextPlacement
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<int> area;
    juce::Justification justification { juce::Justification::centredLeft };
    int maximumLines = 1;
    /** As drawFittedText takes it: 0 means the framework's default (0.7). */
    float minimumHorizontalScale = 0.0f;

    /** Draws the text as placed, in the graphics context's current colour. */
    void draw (juce::Graphics& g) const;

    /** True when the whole text is drawn: nothing cut off or replaced by an ellipsis, and
        no line taller than the area. */
    bool fits() const;

    /** The smallest font a control's text is shrunk to before it is shortened or cut. */
    static constexpr float smallestFontHeight = 10.0f;

    /** The placement with the font shrunk, a pixel at a time down to smallestFontHeight,
        until the text fits; the smallest when nothing fits. */
    TextPlacement shrunkToFit() const;

    /** Shorter forms of a choice's text, longest first, for boxes too narrow for the whole
        text: long words abbreviated ("1 LFOX AMOUNT" becomes "1 LFOX AMT"), then without a
        leading item number ("LFOX AMT"). Empty when there is no shorter form. */
    static juce::StringArray shorterForms (const juce::String& text);

    /** How a label draws its text with the framework's label drawing, through its look's
        font and border. */
    static TextPlacement forLabel (juce::Label& label);

    /** The choice text as a box of the given area shows it: the whole text when it fits
        (at a smaller font if need be), else the longest shorter form that fits. */
    static TextPlacement forChoice (const juce::String& text, const juce::Font& font,
                                    juce::Rectangle<int> area, juce::Justification justification);
};
