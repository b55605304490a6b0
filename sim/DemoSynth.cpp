#include "sim/DemoSynth.h"
#include "midi/VirtualMidiPorts.h"
#include "sim/VarekSimulator.h"

DemoSynth::DemoSynth()
    : ports (std::make_unique<VirtualMidiPortSystem>()),
      simulator (std::make_unique<VarekSimulator>())
{
    simulator->setByteRate (cableBytesPerSecond);
    simulator->plugInto (*ports);
}

DemoSynth::~DemoSynth()
{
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

juce::File DemoSynth::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".VarekEdit").getChildFile ("demo");
}
