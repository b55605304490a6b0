#pragma once

#include "midi/MIDIConnection.h"
#include "midi/NRPNmessage.h"

/**
    The send and receive halves of the engine's MIDI: routing outgoing messages to the
    synthesizer and DAW outputs, and processing what arrives.
*/
class MIDITransceiver : public MIDIConnection
{
public:
    explicit MIDITransceiver (MidiPortSystem& portSystem);
    ~MIDITransceiver() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDITransceiver)
};
