#pragma once

#include <JuceHeader.h>

class HoldingWindowComponent;

/**
    The "Settings" tab: MIDI ports, MIDI options, send rate, screenshot style and
    background colour. This form holds only what the main window drives - the
    tool-tip toggle, the drawing colour and the settings refresh; the port lists
    and the other controls are added with the tab itself.
*/
class MIDIComms : public juce::Component
{
public:
    MIDIComms (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~MIDIComms() override;

    /** Loads every control from the settings store without notifications. */
    void initPanelSettings();

    /** The colour the tab draws in: black or white, whichever contrasts with the background. */
    void setTextColour (juce::Colour colour);
    juce::Colour getTextColour() const noexcept     { return textColour; }

    /** The "Show tooltips (close and re-open to apply)" toggle. */
    juce::ToggleButton tooltipsToggle { "Show tooltips (close and re-open to apply)" };

    void resized() override;

private:
    juce::Colour textColour { juce::Colours::black };
    HoldingWindowComponent* holdingWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIComms)
};
