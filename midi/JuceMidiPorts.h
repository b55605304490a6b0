#pragma once

#include "midi/MidiPorts.h"
#include <atomic>
#include <functional>

/**
    The machine's own MIDI ports, reached through JUCE's MidiInput and MidiOutput
    (ALSA on Linux). This is what the program uses unless a caller chooses the
    in-process virtual ports.

    Names come from getAvailableDevices() in system order; a port is opened by the
    identifier of the device at that position, read again at opening time. While the ALSA
    sequencer cannot be opened (no /dev/snd/seq, or no access to it) no ports are looked for:
    the program says so once in its own words and keeps looking quietly.

    Thread: any; the problem text is guarded.
*/
class JuceMidiPortSystem : public MidiPortSystem
{
public:
    /** Where the system's sequencer lives, and where the one line that says it cannot be
        reached goes (none: the standard error, as "VarekEdit: <problem>"). */
    struct Options
    {
        juce::File sequencer { "/dev/snd/seq" };
        std::function<void (const juce::String&)> report;
    };

    JuceMidiPortSystem();
    explicit JuceMidiPortSystem (Options options);

    /** The line the user reads when the sequencer cannot be opened. */
    static juce::String noMidiSystemText (const juce::File& sequencer);

    /** noMidiSystemText while the sequencer cannot be opened (no ports are then looked for). */
    juce::String getProblem() override;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    juce::Array<juce::MidiDeviceInfo> getInputPorts() override;
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputPortCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    Options options;
    std::atomic<bool> reported { false };
    juce::CriticalSection problemLock;
    juce::String problem;

    /** Looks at the sequencer before the framework does: the system's own library prints a
        line of its own on every failed open, four times a second with the port scan. True
        when it can be opened; the first failure after it could is reported once. */
    bool sequencerReachable();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPortSystem)
};
