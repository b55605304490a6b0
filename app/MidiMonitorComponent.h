#pragma once

#include "app/MidiMonitorDecoder.h"
#include "app/MidiMonitorLog.h"
#include "midi/MidiMonitorTap.h"

#include <functional>
#include <memory>

class Dialogs;

/**
    The MIDI monitor: one line per message that passed the editor's ports, in and out,
    newest at the bottom, with filters by direction and kind, Pause, Clear and Save as text.

    While it monitors, the engine copies every message into the tap's queues and this
    component takes them off on its timer, decodes them and keeps the last 10,000 lines.
    The list follows the newest line unless the user has scrolled away from the end.

    Message thread only.
*/
class MidiMonitorComponent : public juce::Component,
                             private juce::ListBoxModel,
                             private juce::Timer
{
public:
    MidiMonitorComponent (MidiMonitorTap& tap, Dialogs& dialogs);
    ~MidiMonitorComponent() override;

    /** Starts listening to the engine and draining on the timer (the window was opened). */
    void startMonitoring();
    /** Stops listening; what has been shown stays (the window was closed). */
    void stopMonitoring();
    bool isMonitoring() const noexcept              { return monitoring; }

    /** Pause stops taking messages in, without closing; the button reads "Resume" meanwhile. */
    void setPaused (bool shouldPause);
    bool isPaused() const noexcept                  { return paused; }

    /** Forgets every line and the count of dropped messages. */
    void clear();

    /** Asks for a file and writes the lines shown as text, whole or not at all. */
    void saveAsText();

    /** Takes what the engine has recorded into the lines; the timer does this. Returns
        the number of lines added. */
    int drain();

    /** The colour behind the controls (the main window's background), for contrast. */
    void setColours (juce::Colour background, juce::Colour text);

    /** Where the save chooser starts, and whom to tell where a file was saved. */
    std::function<juce::File()> getSaveLocation;
    std::function<void (const juce::File&)> onSaved;

    const MidiMonitorLog& getLog() const noexcept   { return log; }
    /** Messages the engine could not hand over since monitoring started or Clear. */
    juce::uint64 getNumDropped() const noexcept;
    /** The line under the status: counts, drops, paused. */
    juce::String getStatusText() const              { return statusLabel.getText(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    juce::ToggleButton showInToggle { "In" }, showOutToggle { "Out" };
    juce::ToggleButton kindToggles[numMidiMonitorKinds];
    juce::TextButton pauseButton { "Pause" }, clearButton { "Clear" };
    juce::TextButton saveButton;
    juce::Label statusLabel;
    juce::ListBox list;

    /** Colours of the lines: light text on a dark ground, whatever the theme. */
    static juce::Colour lineBackground()            { return juce::Colour (0xff15191e); }
    static juce::Colour inLineColour()              { return juce::Colour (0xffa8dcff); }
    static juce::Colour outLineColour()             { return juce::Colour (0xffffd68a); }
    static juce::Colour headingColour()             { return juce::Colour (0xffe6e6e6); }

private:
    class Heading;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void timerCallback() override;

    void filterChanged();
    void updateStatus();
    void listen (bool shouldListen);
    /** x positions of the columns for a row of this width. */
    struct Columns { int time, port, direction, kind, text; };
    static Columns columnsFor (int width);

    MidiMonitorTap& tap;
    Dialogs& dialogs;
    MidiMonitorDecoder decoder;
    MidiMonitorLog log;
    std::unique_ptr<MidiMonitorEvent[]> events;
    std::unique_ptr<Heading> heading;
    bool monitoring = false, paused = false, originSet = false;
    juce::uint64 droppedBase = 0;
    juce::Colour background { juce::Colours::lightgrey };

    static constexpr int eventsPerRead = 2048;
    static constexpr int drainIntervalMs = 50;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitorComponent)
};
