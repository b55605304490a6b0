#pragma once

#include <JuceHeader.h>
#include <memory>

/**
    A section title of the front panel: an SVG drawing of a section name, painted on
    the Edit tab's background over one of its lines, which it hides behind a strip of
    the background colour. The tab sizes it to the free band its line runs through.
*/
class PanelGraphic
{
public:
    /** The title from SVG data, centred at x in panel units on the line at lineY (panel
        units). Data that cannot be read gives the text "Image not found!" instead. */
    PanelGraphic (const char* svgData, int size, float x, float lineY);

    /** Draws the title in its area: the strip behind it in the background colour, the
        drawing in the ink colour. */
    void drawGraphic (juce::Graphics& g, juce::Colour ink, juce::Colour background);

    /** The parsed drawing (or the replacement text). */
    const juce::Drawable& getDrawable() const noexcept      { return *drawable; }
    /** True when the SVG could not be read and the replacement text is shown. */
    bool isPlaceholder() const noexcept                     { return placeholder; }

    /** The drawing's width over its height. */
    float getAspectRatio() const noexcept                   { return aspectRatio; }
    /** Centre in panel units, and the line the title sits on. */
    float getX() const noexcept                             { return x; }
    float getLineY() const noexcept                         { return lineY; }

    /** The box the drawing is fitted into, in pixels of the tab. */
    void setArea (juce::Rectangle<float> area) noexcept     { drawingArea = area; }
    juce::Rectangle<float> getArea() const noexcept         { return drawingArea; }
    /** The strip filled with the background colour: the area with a little room at the ends. */
    juce::Rectangle<float> getMaskArea() const noexcept;

private:
    std::unique_ptr<juce::Drawable> drawable;
    juce::Colour ink { juce::Colours::black };
    bool placeholder = false;
    float aspectRatio = 1.0f;
    float x = 0.0f, lineY = 0.0f;
    juce::Rectangle<float> drawingArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelGraphic)
};
