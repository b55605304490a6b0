#pragma once

#include <JuceHeader.h>
#include <memory>

/**
    The narrow seam between the connection manager and the machine's MIDI ports.

    The engine classes reach ports only through these interfaces, so the same
    code runs on JUCE's ALSA ports (what users run) and on in-process virtual
    ports (tests, the demo mode and the simulated synthesizer). Both keep the
    threading of real ports: input messages arrive on a thread of the port's
    own; every output send is immediate, on the caller's thread.
*/
class MidiInputPort;

/** Receives the messages of an open input, on that input's own thread. */
class MidiInputPortCallback
{
public:
    virtual ~MidiInputPortCallback() = default;
    virtual void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) = 0;
};

/** An open input port. Closing means destroying it; no callback runs after the destructor returns. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual juce::String getName() const = 0;
    /** Starts delivering messages to the callback given when the port was opened. */
    virtual void start() = 0;
    /** Stops delivering messages. A callback already under way may still be running when
        this returns (the system's ALSA inputs only clear a flag); the destructor waits for it. */
    virtual void stop() = 0;
};

/** An open output port. Closing means destroying it. Sends are immediate: pacing is the
    engine's own (OutputScheduler), so that real and virtual ports share it. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual juce::String getName() const = 0;
    /** Sends one message at once, on the caller's thread. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    /** Sends every message of the buffer at once, in order, on the caller's thread. */
    virtual void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) = 0;
};

/** The set of ports of one MIDI system: names in system order, and opening by position. */
class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;
    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;

    /** Every port's name and identifier, in the order of getInputNames() / getOutputNames(),
        from one look at the system. A port unplugged and plugged again gets a new identifier
        under the same name, which is how a port replaced between two looks is told from one
        that stayed. By default each name is its own identifier. */
    virtual juce::Array<juce::MidiDeviceInfo> getInputPorts()    { return namedOnly (getInputNames()); }
    virtual juce::Array<juce::MidiDeviceInfo> getOutputPorts()   { return namedOnly (getOutputNames()); }

    /** Why the system offers no ports at all, in the user's words ("No MIDI system found
        (...): running without MIDI ports"); empty while it works. It may change from one look
        at the ports to the next. */
    virtual juce::String getProblem()   { return {}; }

    /** Opens the input at this position of getInputNames(); null when it cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput (int index, MidiInputPortCallback* callback) = 0;
    /** Opens the output at this position of getOutputNames(); null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (int index) = 0;

protected:
    static juce::Array<juce::MidiDeviceInfo> namedOnly (const juce::StringArray& names)
    {
        juce::Array<juce::MidiDeviceInfo> ports;
        for (auto& name : names)
            ports.add ({ name, name });
        return ports;
    }
};
