#pragma once

#include <JuceHeader.h>
#include "app/TextPlacement.h"

/**
    The text of a combo box. It draws the chosen item's whole text when it fits the box,
    smaller if need be, or else a shorter form; the box's tool tip then ends with the
    whole text, so nothing the user chose is ever hidden.
*/
class ChoiceLabel : public juce::Label
{
public:
    ChoiceLabel() = default;

    /** How the given item text is drawn in this label as it is now sized. */
    TextPlacement placementFor (const juce::String& itemText);

    /** How the current text is drawn. */
    TextPlacement placement()                   { return placementFor (getText()); }

    /** The box's tool tip, followed by the whole text when a shorter form is shown. */
    juce::String getTooltip() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceLabel)
};
