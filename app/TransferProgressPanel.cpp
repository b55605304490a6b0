#include "app/TransferProgressPanel.h"

TransferProgressPanel::TransferProgressPanel()
{
    bar.setPercentageDisplay (false);
    addAndMakeVisible (bar);

    cancelButton.setTooltip ("Stop this transfer (Escape)");
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (cancelButton);

    setVisible (false);
}

void TransferProgressPanel::update (const TransferStatus& status)
{
    const bool show = status.running && status.secondsRunning >= showAfterSeconds;

    if (! show)
    {
        text.clear();
        setVisible (false);
        return;
    }

    progress = status.getFraction();
    const auto line = status.describe();

    if (line != text)
    {
        text = line;
        bar.setTextToDisplay (text);
    }

    setVisible (true);
}

void TransferProgressPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xE0202830));
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRect (getLocalBounds());
}

void TransferProgressPanel::resized()
{
    auto area = getLocalBounds().reduced (3);
    cancelButton.setBounds (area.removeFromRight (80));
    area.removeFromRight (6);
    bar.setBounds (area);
}
