#pragma once

#include <JuceHeader.h>
#include <memory>

/**
    A section title of the front panel: an SVG drawing of a section name, painted on
    the Edit tab's background over one of its lines, which it hides behind a strip of
    the background colour.
*/
class PanelGraphic
{
public:
    /** The title from SVG data, centred at (x, y) in panel units. Data that cannot be read
        gives the text "Image not found!" instead. */
    PanelGraphic (const char* svgData, int size, float x, float y);

    /** Draws the title; unitX and unitY are the pixel sizes of one panel unit. */
    void drawGraphic (juce::Graphics& g, float unitX, float unitY, juce::Colour& background);

    /** The parsed drawing (or the replacement text). */
    const juce::Drawable& getDrawable() const noexcept      { return *drawable; }
    /** True when the SVG could not be read and the replacement text is shown. */
    bool isPlaceholder() const noexcept                     { return placeholder; }

    /** The strip filled with the background colour, and the box the drawing is fitted into. */
    juce::Rectangle<float> getMaskArea (float unitX, float unitY) const;
    juce::Rectangle<float> getDrawingArea (float unitX, float unitY) const;

    /** The title is 20 times this factor panel units high: 150. */
    static constexpr float heightFactor = 7.5f;

private:
    std::unique_ptr<juce::Drawable> drawable;
    bool placeholder = false;
    float halfWidth = 0.0f;
    float x = 0.0f, y = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelGraphic)
};
