/*
 * Fits a combo box's item text into the label's bordered area, and adds the whole text to the tool
 * tip when the drawn text differs from it.
 */
#include "app/ChoiceLabel.h"

TextPlacement ChoiceLabel::placementFor (const juce::String& itemText)
{
    const auto area = getLookAndFeel().getLabelBorderSize (*this).subtractedFrom (getLocalBounds());
    return TextPlacement::forChoice (itemText, getLookAndFeel().getLabelFont (*this), area, getJustificationType());
}

juce::String ChoiceLabel::getTooltip()
{
    const auto tip = juce::Label::getTooltip();
    const auto shown = placement().text;

    if (shown == getText())
        return tip;

    return tip.isEmpty() ? getText() : tip + "\n" + getText();
}
