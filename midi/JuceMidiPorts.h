#pragma once

#include "midi/MidiPorts.h"

/**
    The machine's own MIDI ports, reached through JUCE's MidiInput and MidiOutput
    (ALSA on Linux). This is what the program uses unless a caller chooses the
    in-process virtual ports.

    Names come from getAvailableDevices() in system order; a port is opened by the
    identifier of the device at that position, read again at opening time.
*/
class JuceMidiPortSystem : public MidiPortSystem
{
public:
    JuceMidiPortSystem() = default;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    juce::Array<juce::MidiDeviceInfo> getInputPorts() override;
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputPortCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPortSystem)
};
