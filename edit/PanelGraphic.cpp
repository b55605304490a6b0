/*
 * Parses a title's SVG once, falls back to a text if that fails, and paints it over a strip of
 * background colour. The area has to be set before drawing; while it is empty, drawGraphic does
 * nothing.
 */
#include "edit/PanelGraphic.h"

PanelGraphic::PanelGraphic (const char* svgData, int size, float centreX, float line)
    : x (centreX), lineY (line)
{
    if (svgData != nullptr && size > 0)
        drawable = juce::Drawable::createFromImageData (svgData, (size_t) size);

    if (drawable == nullptr)
    {
        auto text = std::make_unique<juce::DrawableText>();
        text->setText ("Image not found!");
        text->setColour (juce::Colours::black);
        text->setFont (juce::Font (20.0f), true);
        text->setBoundingBox (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 160.0f, 20.0f)));
        text->setJustification (juce::Justification::centred);
        drawable = std::move (text);
        placeholder = true;
    }

    const auto bounds = drawable->getDrawableBounds();
    aspectRatio = bounds.getHeight() > 0.0f ? bounds.getWidth() / bounds.getHeight() : 1.0f;
}

juce::Rectangle<float> PanelGraphic::getMaskArea() const noexcept
{
    // Each end gains 0.3 of the height: an area 100 wide and 20 high gives a strip 112 wide, still
    // 20 high.
    return drawingArea.expanded (drawingArea.getHeight() * 0.3f, 0.0f);
}

void PanelGraphic::drawGraphic (juce::Graphics& g, juce::Colour newInk, juce::Colour background)
{
    if (drawingArea.isEmpty())
        return;

    // The drawings are made in black; they take the colour that reads on the background.
    if (newInk != ink)
    {
        // Only parts in exactly the old ink are recoloured, so ink must follow each change or the
        // next one would match nothing.
        drawable->replaceColour (ink, newInk);
        ink = newInk;
    }

    g.setColour (background);
    g.fillRect (getMaskArea());
    drawable->drawWithin (g, drawingArea, juce::RectanglePlacement::centred, 1.0f);
}
