#include "app/MIDIComms.h"
#include "app/HoldingWindowComponent.h"

MIDIComms::MIDIComms (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner)
{
    setLookAndFeel (look);
    addAndMakeVisible (tooltipsToggle);

    // Stored at once; the tool-tip window itself only follows at the next start.
    tooltipsToggle.onClick = [this]
    {
        if (holdingWindow != nullptr && holdingWindow->applicationCommon != nullptr)
            holdingWindow->applicationCommon->saveAppPropertyBool (toolTipsId, tooltipsToggle.getToggleState());
    };

    initPanelSettings();
}

MIDIComms::~MIDIComms()
{
    setLookAndFeel (nullptr);
}

void MIDIComms::initPanelSettings()
{
    if (holdingWindow != nullptr && holdingWindow->applicationCommon != nullptr)
        tooltipsToggle.setToggleState (holdingWindow->applicationCommon->loadAppPropertyBool (toolTipsId),
                                       juce::dontSendNotification);
}

void MIDIComms::setTextColour (juce::Colour colour)
{
    textColour = colour;
    repaint();
}

void MIDIComms::resized()
{
    auto inner = getLocalBounds().reduced (10);
    tooltipsToggle.setBounds (inner.removeFromBottom (30).removeFromLeft (inner.getWidth() / 2));
}
