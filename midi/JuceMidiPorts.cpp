/*
 * Lists and opens MIDI inputs and outputs through JUCE, wrapping each opened device in a small
 * port object that owns it. Every listing and opening first passes sequencerReachable, which tests
 * access to the ALSA sequencer, records the problem text for getProblem and reports an outage
 * once. Ports are opened by their index in a freshly fetched device list, so an index is only good
 * while the devices stay the same. An opened input delivers nothing until its start is called.
 */
#include "midi/JuceMidiPorts.h"
#include <iostream>
#include <unistd.h>

namespace
{
    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;
        for (auto& d : devices)
            names.add (d.name);
        return names;
    }

    /** Wraps an ALSA input so that callbacks name this port object as their source. */
    class JuceInputPort final : public MidiInputPort,
                                private juce::MidiInputCallback
    {
    public:
        // The callback is kept as a plain pointer and not owned, so it must outlive the port.
        explicit JuceInputPort (MidiInputPortCallback* cb) : callback (cb) {}

        ~JuceInputPort() override
        {
            // The device must stop calling back before this object stops existing.
            if (device != nullptr)
                device->stop();
            device.reset();
        }

        // Has to succeed before the port is used: getName, start and stop go to the device without
        // testing it for null.
        bool open (const juce::String& identifier)
        {
            device = juce::MidiInput::openDevice (identifier, this);
            return device != nullptr;
        }

        juce::String getName() const override     { return device->getName(); }
        void start() override                     { device->start(); }
        void stop() override                      { device->stop(); }

    private:
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            // Passes this port as the source in place of the JUCE device, so a callback shared by
            // several ports can tell them apart.
            callback->handleIncomingMidiMessage (this, message);
        }

        MidiInputPortCallback* callback;
        std::unique_ptr<juce::MidiInput> device;
    };

    class JuceOutputPort final : public MidiOutputPort
    {
    public:
        explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> d) : device (std::move (d)) {}

        juce::String getName() const override { return device->getName(); }
        void sendMessageNow (const juce::MidiMessage& m) override { device->sendMessageNow (m); }
        void sendBlockOfMessagesNow (const juce::MidiBuffer& b) override { device->sendBlockOfMessagesNow (b); }

    private:
        std::unique_ptr<juce::MidiOutput> device;
    };
}

JuceMidiPortSystem::JuceMidiPortSystem() : JuceMidiPortSystem (Options{}) {}

JuceMidiPortSystem::JuceMidiPortSystem (Options o) : options (std::move (o)) {}

juce::String JuceMidiPortSystem::noMidiSystemText (const juce::File& sequencer)
{
    return "No MIDI system found (ALSA sequencer " + sequencer.getFullPathName() + "): running without MIDI ports";
}

bool JuceMidiPortSystem::sequencerReachable()
{
    const auto path = options.sequencer.getFullPathName();
    // Both reading and writing are required; a sequencer that exists but denies either counts as
    // unreachable.
    const bool reachable = ::access (path.toRawUTF8(), R_OK | W_OK) == 0;

    {
        // The lock covers the text alone and is released before the report below, so a report
        // function may call getProblem.
        const juce::ScopedLock sl (problemLock);
        problem = reachable ? juce::String() : noMidiSystemText (options.sequencer);
    }

    if (reachable)
    {
        reported = false;   // said again should it go away later
    }
    else if (! reported.exchange (true))
    {
        if (options.report)
            options.report (noMidiSystemText (options.sequencer));
        else
            std::cerr << "VarekEdit: " << noMidiSystemText (options.sequencer) << std::endl;
    }

    return reachable;
}

juce::String JuceMidiPortSystem::getProblem()
{
    // Returns the result of the latest check and makes none itself; the text is empty when that
    // check succeeded.
    const juce::ScopedLock sl (problemLock);
    return problem;
}

juce::StringArray JuceMidiPortSystem::getInputNames()
{
    // Built from the same list as the ports, so a name's position is the index openInput expects.
    return namesOf (getInputPorts());
}

juce::StringArray JuceMidiPortSystem::getOutputNames()
{
    return namesOf (getOutputPorts());
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPortSystem::getInputPorts()
{
    // An unreachable sequencer looks like a system with no devices, and JUCE is not asked at all.
    if (! sequencerReachable())
        return {};

    // ALSA's client and port numbers: a device plugged in again gets a new client number.
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPortSystem::getOutputPorts()
{
    if (! sequencerReachable())
        return {};

    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> JuceMidiPortSystem::openInput (int index, MidiInputPortCallback* callback)
{
    if (! sequencerReachable())
        return nullptr;

    auto devices = juce::MidiInput::getAvailableDevices();
    // Covers a negative index as well as one past the end, for instance after a device was
    // unplugged since the caller's listing.
    if (! juce::isPositiveAndBelow (index, devices.size()) || callback == nullptr)
        return nullptr;

    auto port = std::make_unique<JuceInputPort> (callback);
    // On failure the half-made port is destroyed here, so callers never receive one without a
    // device.
    if (! port->open (devices.getReference (index).identifier))
        return nullptr;

    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiPortSystem::openOutput (int index)
{
    if (! sequencerReachable())
        return nullptr;

    auto devices = juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    auto device = juce::MidiOutput::openDevice (devices.getReference (index).identifier);
    // Tested before wrapping, because JuceOutputPort uses its device unchecked.
    if (device == nullptr)
        return nullptr;

    return std::make_unique<JuceOutputPort> (std::move (device));
}
