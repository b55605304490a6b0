#include "edit/PanelGraphic.h"

PanelGraphic::PanelGraphic (const char* svgData, int size, float centreX, float centreY)
    : x (centreX), y (centreY)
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

    halfWidth = drawable->getDrawableBounds().getWidth() / 2.0f;
}

juce::Rectangle<float> PanelGraphic::getMaskArea (float unitX, float unitY) const
{
    const float bw = 20.0f * halfWidth * unitX * 0.75f;
    const float bh = 20.0f * heightFactor * unitY * 1.1f;
    return juce::Rectangle<float> (bw, bh).withCentre ({ x * unitX, y * unitY });
}

juce::Rectangle<float> PanelGraphic::getDrawingArea (float unitX, float unitY) const
{
    const float bw = 20.0f * halfWidth * unitX * 0.75f;
    return juce::Rectangle<float> (100.0f * bw, 20.0f * heightFactor * unitY).withCentre ({ x * unitX, y * unitY });
}

void PanelGraphic::drawGraphic (juce::Graphics& g, float unitX, float unitY, juce::Colour& background)
{
    g.setColour (background);
    g.fillRect (getMaskArea (unitX, unitY));
    drawable->drawWithin (g, getDrawingArea (unitX, unitY), juce::RectanglePlacement::centred, 1.0f);
}
