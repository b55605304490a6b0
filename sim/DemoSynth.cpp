/*
 * Owns a set of virtual MIDI ports and a simulator plugged into them, with the simulator's byte
 * rate and loss threshold set before it is plugged in.
 */
#include "sim/DemoSynth.h"
#include "midi/MIDITransceiver.h"
#include "midi/VirtualMidiPorts.h"
#include "sim/VarekSimulator.h"

DemoSynth::DemoSynth (int lossyAbove)
    : ports (std::make_unique<VirtualMidiPortSystem>()),
      simulator (std::make_unique<VarekSimulator>())
{
    simulator->setByteRate (cableBytesPerSecond);
    simulator->setLossyAbove (lossyAbove);
    simulator->plugInto (*ports);
}

DemoSynth::~DemoSynth()
{
    // The simulator was given a reference to the ports, so it is unplugged and destroyed while
    // they still exist.
    simulator->detach();
    simulator.reset();
    ports.reset();
}

MidiPortSystem& DemoSynth::getPorts()
{
    return *ports;
}

VarekSimulator& DemoSynth::getSimulator()
{
    return *simulator;
}

bool DemoSynth::isRequested (const juce::StringArray& args)
{
    return args.contains ("--demo");
}

int DemoSynth::lossyAboveFrom (const juce::StringArray& args)
{
    const int index = args.indexOf ("--lossy-above");
    // If the flag is the last argument, StringArray returns an empty string for the index past the
    // end.
    return index >= 0 ? MIDITransceiver::sendRateChoiceNamed (args[index + 1]) : 0;
}

juce::File DemoSynth::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".VarekEdit").getChildFile ("demo");
}
