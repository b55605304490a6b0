#include "midi/JuceMidiPorts.h"

#include <gtest/gtest.h>

// The machine's ports may be absent altogether (no sequencer device): listing still
// works, and opening a position that is not listed gives nothing rather than a crash.
TEST (JuceMidiPorts, PositionsOutsideTheListedPortsOpenNothing)
{
    struct Callback : public MidiInputPortCallback
    {
        void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override {}
    } callback;

    JuceMidiPortSystem ports;
    const int inputs = ports.getInputNames().size();
    const int outputs = ports.getOutputNames().size();

    EXPECT_EQ (ports.openInput (inputs, &callback), nullptr);
    EXPECT_EQ (ports.openInput (-1, &callback), nullptr);
    EXPECT_EQ (ports.openOutput (outputs), nullptr);
    EXPECT_EQ (ports.openOutput (-1), nullptr);
}
