#pragma once

#include <JuceHeader.h>
#include <memory>

class MidiPortSystem;
class VirtualMidiPortSystem;
class VarekSimulator;

/**
    The demo mode's hardware: in-process MIDI ports with a simulated Varek-6 plugged
    into them. The editor is given these ports instead of the machine's and finds the
    simulated synthesizer by its name, exactly as it would find a real one.

    Create it before the window and destroy it after: the window closes its ports first,
    then the simulator is unplugged, then the ports go.
*/
class DemoSynth
{
public:
    /** Bytes per second of the simulated cable: about what the synthesizer's USB port
        carries, so a patch bank takes a few seconds and the display copy refreshes
        many times a second. */
    static constexpr double cableBytesPerSecond = 100000.0;

    /** With lossyAbove 1..7 the cable loses bytes of SysEx sent faster than that send rate. */
    explicit DemoSynth (int lossyAbove = 0);
    ~DemoSynth();

    /** The ports to give the window. */
    MidiPortSystem& getPorts();

    /** The simulated synthesizer, to turn its knobs or spoil its replies. */
    VarekSimulator& getSimulator();

    /** True when the command line asks for the demo mode ("--demo"). */
    static bool isRequested (const juce::StringArray& args);

    /** The send rate above which the demo's cable loses bytes ("--lossy-above RATE"), 0 for
        a whole cable. */
    static int lossyAboveFrom (const juce::StringArray& args);

    /** The demo's own settings folder (~/.VarekEdit/demo), so that playing with the demo
        leaves the settings and presets of real use alone. */
    static juce::File getSettingsFolder();

private:
    std::unique_ptr<VirtualMidiPortSystem> ports;
    std::unique_ptr<VarekSimulator> simulator;

    JUCE_DECLARE_NON_COPYABLE (DemoSynth)
};
