/*
 * Drives a band that stays hidden until a transfer has run long enough, then shows one line of
 * text over a progress bar. The constructor sets the parts up hidden, and each update either
 * clears and hides them or passes on new numbers. The bar holds a reference to the progress
 * member, so writing that member is all it takes to move the fill.
 */
#include "app/TransferProgressPanel.h"

void TransferProgressPanel::BarLook::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                                      double fraction, const juce::String& text)
{
    // The base class gets an empty text, so it draws the bar alone and the line is painted once,
    // in white, below.
    LookAndFeel_V4::drawProgressBar (g, bar, width, height, fraction, {});

    g.setColour (juce::Colours::white);
    g.setFont ((float) height * 0.6f);
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
}

TransferProgressPanel::TransferProgressPanel()
{
    bar.setLookAndFeel (&barLook);
    bar.setPercentageDisplay (false);
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xFF262B30));
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF2E6B48));

    // Shown only with the band: the bar animates on a timer of its own while it is visible.
    addChildComponent (bar);

    cancelButton.setTooltip ("Stop this transfer (Escape)");
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (cancelButton);

    setVisible (false);
}

TransferProgressPanel::~TransferProgressPanel()
{
    bar.setLookAndFeel (nullptr);
}

void TransferProgressPanel::update (const TransferStatus& status)
{
    const bool show = status.running && status.secondsRunning >= showAfterSeconds;

    if (! show)
    {
        // With the text cleared, the next transfer's first non-empty line counts as changed and
        // reaches the bar again.
        text.clear();
        bar.setVisible (false);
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

    bar.setVisible (true);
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
