#pragma once

#include "midi/MidiPorts.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** One message that the editor sent to a virtual device. A paced message carries the
    moment it was due (on the editor's scheduling clock) as its time stamp; a message sent
    at once carries 0. */
struct VirtualMidiEvent
{
    juce::MidiMessage message;
};

/**
    A virtual MIDI device plugged into a VirtualMidiPortSystem, seen from the far end.

    The editor sees the device as an input port and/or an output port of the given
    name. A peer (the simulated synthesizer, a test) uses this object to play into
    the editor's open inputs of the device and to receive, in order, what the editor
    sends to the device's output.

    Messages the editor sends go to the receiver when one is set, otherwise into a
    collection that tests read and wait on. Once unplugged, the device neither
    delivers nor receives anything; plugging the same name in again makes a new device.
*/
class VirtualMidiDevice : public std::enable_shared_from_this<VirtualMidiDevice>
{
public:
    using Receiver = std::function<void (const VirtualMidiEvent&)>;

    juce::String getName() const               { return name; }
    bool hasInputPort() const noexcept         { return withInput; }
    bool hasOutputPort() const noexcept        { return withOutput; }
    bool isPlugged() const noexcept            { return plugged.load(); }

    /** Plays a message into every started editor input opened on this device. It is
        delivered later, on the port system's shared input thread, in the order sent. */
    void sendToEditor (const juce::MidiMessage& message);

    /** Plays several messages in a row, handed over together: the input thread delivers
        them, in order, in one wake-up. */
    void sendToEditor (const std::vector<juce::MidiMessage>& messages);

    /** Receives every message the editor emits to this device, on the thread that
        emits it (the engine's worker for immediate sends, the output scheduler's thread
        for paced ones). Calls never overlap. Pass nullptr to collect messages again. Waits for
        a call in progress, so once this returns the old receiver is never running and can
        be destroyed; so it must not be called from inside a receiver. */
    void setReceiver (Receiver receiver);

    /** The collected messages (when no receiver is set), oldest first. */
    std::vector<VirtualMidiEvent> getReceived() const;
    size_t getNumReceived() const;
    void clearReceived();

    /** Waits until at least count messages have been collected or the timeout has
        passed; returns whether they were. Meant for end-to-end tests, where the
        timeout only bounds a failing run. */
    bool waitForReceived (size_t count, int timeoutMilliseconds) const;

    /** The number of ports the editor has open on this device now. */
    int getNumOpenInputs() const;
    int getNumOpenOutputs() const;

    /** Internal: shared state of the port system this device belongs to. */
    struct Core;

    VirtualMidiDevice (std::weak_ptr<Core> core, const juce::String& name, bool withInput, bool withOutput);
    ~VirtualMidiDevice();

    /** Internal: hands one emitted message to the receiver or the collection. */
    void receiveFromEditor (const VirtualMidiEvent& event);

private:
    friend class VirtualMidiPortSystem;
    friend class VirtualInputPort;
    friend class VirtualOutputPort;

    std::weak_ptr<Core> core;
    const juce::String name;
    const bool withInput, withOutput;
    const juce::uint64 serial;   // new for every device made, so a device plugged in again differs
    std::atomic<bool> plugged { true };
    std::atomic<int> openOutputs { 0 };

    std::mutex receiverCallMutex;   // keeps calls to the receiver from overlapping
    mutable std::mutex receiveMutex;  // guards receiver and received
    mutable std::condition_variable receivedChanged;
    Receiver receiver;
    std::vector<VirtualMidiEvent> received;

    JUCE_DECLARE_NON_COPYABLE (VirtualMidiDevice)
};

/**
    In-process MIDI ports with the threading of the machine's real ports: all inputs
    deliver on one shared input thread (so every byte queue fed from inputs keeps a
    single producer), and outputs deliver on the sender's thread. The input thread
    delivers everything queued when it wakes, as a real port's thread reads every
    event waiting, rather than waking once per message. Tests, the demo mode and the simulated synthesizer plug
    devices in and unplug them while the program runs.
*/
class VirtualMidiPortSystem : public MidiPortSystem
{
public:
    VirtualMidiPortSystem();
    ~VirtualMidiPortSystem() override;

    /** Plugs in a device; it appears at the end of the name lists of its directions.
        Names need not be unique. */
    std::shared_ptr<VirtualMidiDevice> plugIn (const juce::String& name, bool withInput = true, bool withOutput = true);

    /** Unplugs a device: it leaves the name lists, and ports the editor still holds
        on it go silent until the editor closes them. */
    void unplug (const std::shared_ptr<VirtualMidiDevice>& device);

    /** Waits until every message already sent with sendToEditor has been handed to
        the callbacks (or dropped); returns false if the timeout passed first. */
    bool waitUntilInputsDelivered (int timeoutMilliseconds);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    /** Identifiers: the name and a number of the device's own, new for every plugIn(). */
    juce::Array<juce::MidiDeviceInfo> getInputPorts() override;
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputPortCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    std::shared_ptr<VirtualMidiDevice::Core> core;

    juce::Array<juce::MidiDeviceInfo> portsWith (bool input) const;

    JUCE_DECLARE_NON_COPYABLE (VirtualMidiPortSystem)
};
