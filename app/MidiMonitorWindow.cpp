/*
 * Wraps the monitor component in a window whose visibility and monitoring go together: opening
 * shows it and starts, closing stops and hides it.
 */
#include "app/MidiMonitorWindow.h"

MidiMonitorWindow::MidiMonitorWindow (MidiMonitorTap& tap, Dialogs& dialogs, juce::LookAndFeel& look)
    : juce::DocumentWindow ("MIDI monitor", juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
{
    setLookAndFeel (&look);
    setUsingNativeTitleBar (true);

    auto content = std::make_unique<MidiMonitorComponent> (tap, dialogs);
    // The window owns the component; this pointer only borrows it and is valid until
    // clearContentComponent().
    monitor = content.get();
    monitor->setSize (1000, 600);
    setContentOwned (content.release(), true);

    setResizable (true, false);
    setResizeLimits (640, 360, 10000, 10000);
    centreWithSize (getWidth(), getHeight());
}

MidiMonitorWindow::~MidiMonitorWindow()
{
    // Monitoring stops while the component still exists, and the look is let go last because the
    // window does not own it.
    monitor->stopMonitoring();
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void MidiMonitorWindow::open()
{
    setVisible (true);
    toFront (true);
    monitor->startMonitoring();
}

void MidiMonitorWindow::closeButtonPressed()
{
    monitor->stopMonitoring();
    setVisible (false);
}

void MidiMonitorWindow::setColours (juce::Colour background, juce::Colour text)
{
    setBackgroundColour (background);
    monitor->setColours (background, text);
}
