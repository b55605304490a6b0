#pragma once

#include "app/MidiMonitorComponent.h"

/**
    The MIDI monitor's own window, beside the main window. Opening it starts monitoring;
    closing it only hides it and stops monitoring, so the engine pays nothing again and
    the lines are still there when it is opened next.
*/
class MidiMonitorWindow : public juce::DocumentWindow
{
public:
    MidiMonitorWindow (MidiMonitorTap& tap, Dialogs& dialogs, juce::LookAndFeel& look);
    ~MidiMonitorWindow() override;

    /** Shows the window in front and starts monitoring. */
    void open();
    /** Hides the window and stops monitoring. */
    void closeButtonPressed() override;

    MidiMonitorComponent& getMonitor() noexcept     { return *monitor; }

    /** Colours of the main window: the opaque colour its background shows as, and the text
        drawn on it. */
    void setColours (juce::Colour background, juce::Colour text);

private:
    MidiMonitorComponent* monitor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitorWindow)
};
