#pragma once

#include "midi/MidiPorts.h"

/**
    One MIDI port of a port list, shared between the list and its list box.

    The entry owns the port while it is open; an input entry only ever holds an
    input, an output entry an output. The owning MIDIConnection changes the two
    device pointers under the lock of the list holding the entry.
*/
class MidiDeviceListEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiDeviceListEntry>;

    /** An entry for the named port, with no device open. */
    explicit MidiDeviceListEntry (const juce::String& deviceName) : name (deviceName) {}

    ~MidiDeviceListEntry() override
    {
        outDevice.reset();
        inDevice.reset();
    }

    /** The port name exactly as the system reports it. */
    const juce::String name;
    /** The open input of this entry, or null. */
    std::unique_ptr<MidiInputPort> inDevice;
    /** The open output of this entry, or null. */
    std::unique_ptr<MidiOutputPort> outDevice;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceListEntry)
};
