#include "edit/PanelKeyboard.h"

PanelKeyboard::PanelKeyboard (juce::MidiKeyboardState& stateToShow)
    : juce::MidiKeyboardComponent (stateToShow, horizontalKeyboard)
{
    poll().stopTimer();
}

PanelKeyboard::~PanelKeyboard() = default;

// The poll is the framework keyboard's own timer, a base it keeps to itself; a C-style cast
// is the one conversion the language allows to a base that is not accessible.
juce::Timer& PanelKeyboard::poll()
{
    return *(juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (this);
}

const juce::Timer& PanelKeyboard::poll() const
{
    return *(const juce::Timer*) static_cast<const juce::MidiKeyboardComponent*> (this);
}

bool PanelKeyboard::isPolling() const
{
    return poll().isTimerRunning();
}

void PanelKeyboard::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    repaintKey (midiNoteNumber);
}

void PanelKeyboard::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    repaintKey (midiNoteNumber);
}

void PanelKeyboard::repaintKey (int midiNoteNumber)
{
    // The state tells its listeners on the thread that played it: the message thread for the
    // mouse and the computer keys, which is the only player here; any other is handed over.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PanelKeyboard> (this), midiNoteNumber]
        {
            if (safe != nullptr)
                safe->repaintKey (midiNoteNumber);
        });
        return;
    }

    if (getRangeStart() <= midiNoteNumber && midiNoteNumber <= getRangeEnd())
        repaint (getRectangleForKey (midiNoteNumber).getSmallestIntegerContainer());
}
