#pragma once

#include <JuceHeader.h>

/**
    The on-screen keyboard of the Edit tab: the framework's keyboard, drawn and played as it
    is, without its poll.

    The framework's keyboard looks at its state twenty times a second for notes played from
    elsewhere, which keeps a window that shows it awake for ever. Only this keyboard plays its
    state here, so instead it repaints a key when that key's note starts or stops.
*/
class PanelKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit PanelKeyboard (juce::MidiKeyboardState& stateToShow);
    ~PanelKeyboard() override;

    /** True while the framework's poll runs (never, once built). */
    bool isPolling() const;

private:
    // The framework keyboard's own state listener, taken over: it only marked the poll's work.
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void repaintKey (int midiNoteNumber);

    juce::Timer& poll();
    const juce::Timer& poll() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelKeyboard)
};
