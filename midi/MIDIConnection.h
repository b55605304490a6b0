#pragma once

#include <functional>

#include "midi/FifoMidi.h"
#include "midi/InputSpill.h"
#include "midi/MidiCodes.h"
#include "midi/MidiDeviceListEntry.h"
#include "midi/MidiMonitorTap.h"
#include "midi/MidiPorts.h"

#include <atomic>

/**
    Keeps track of the machine's MIDI ports and is the receiving end of every open input.

    Ports are split into the synthesizer's own (names containing the word "Varek")
    and all others (controllers, DAW, loopback ports), each as an input and an
    output list. Ports are opened and closed on request, followed as they are
    plugged and unplugged, and the synthesizer's ports are selected automatically
    once per enabling. Incoming messages are copied as raw bytes into byte queues
    that the engine thread drains; the status texts of the four message kinds wait
    here for the engine's timer.

    Root of the engine's class chain; the worker thread body comes from the engine.
    All port work happens on the message thread.
*/
class MIDIConnection : public MidiInputPortCallback,
                       public juce::Thread
{
public:
    using DeviceList = juce::ReferenceCountedArray<MidiDeviceListEntry, juce::CriticalSection>;

    /** Reaches ports only through the given system, which must outlive this object. */
    explicit MIDIConnection (MidiPortSystem& portSystem);
    ~MIDIConnection() override;

    /** Called on the input thread for every message of an open input. */
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override;

    //==============================================================================
    /** Opens the port of list entry index; failures stay silent. */
    void openDevice (bool isInput, bool isVarek, int index);
    /** Closes the port of list entry index and reports it. */
    void closeDevice (bool isInput, bool isVarek, int index);
    /** Re-reads the system's ports for one list; nothing happens when its names and their
        identifiers are unchanged. A port replaced under the same name since the last look is
        closed and listed again as a new entry, as if it had been seen gone and back. */
    void updateDeviceList (bool isInput, bool isVarek);
    /** True when the names differ from the list's names (count, or any name at any position). */
    bool hasDeviceListChanged (const juce::StringArray& names, bool isInput, bool isVarek);
    /** Closes and drops the entries whose ports are gone from currentNames. */
    void closeUnpluggedDevices (const juce::StringArray& currentNames, bool isInput, bool isVarek);
    /** The first entry with exactly this name, or null. */
    MidiDeviceListEntry::Ptr findDeviceWithName (const juce::String& name, bool isInput, bool isVarek) const;
    /** Entry index of the list, or null when out of range. */
    MidiDeviceListEntry::Ptr getMidiDevice (int index, bool isInput, bool isVarek) const;
    int getNumMidiInputs (bool isVarek) const;
    int getNumMidiOutputs (bool isVarek) const;
    /** The position of entry index's port among the system's names, or -1 when the entry
        or the name is missing. Ports sharing a name are told apart by their order. */
    int getIndexInDevices (int index, const DeviceList& list, const juce::StringArray& deviceNames) const;
    /** Refreshes all four lists and selects the synthesizer's ports once per enabling. The
        engine calls it about once a second; once the ports have stayed the same for
        quietScansBeforeSlowing looks, only every slowScanEvery-th call looks, until anything
        changes (a port comes or goes, the MIDI system appears or fails). Message thread. */
    void autoConnectMIDI();

    static constexpr int quietScansBeforeSlowing = 10;
    static constexpr int slowScanEvery = 3;

    /** How many times the ports were actually looked at. */
    int getNumPortScans() const noexcept                  { return portScans; }

    /** Why the machine offers no MIDI ports at all, in the user's words; empty while its MIDI
        system works. As of the last look at the ports. */
    juce::String getMidiSystemProblem() const             { return midiSystemProblem; }
    /** Called on the message thread when getMidiSystemProblem changes. */
    std::function<void (const juce::String&)> onMidiSystemProblemChanged;

    /** True when the name holds the word "Varek" with no letter or digit on either side. */
    static bool isSynthPortName (const juce::String& name);

    //==============================================================================
    /** Stores a status text for message kind 0..3; texts longer than 63 characters are dropped. */
    void sendMessageToHw (const juce::String& text, int kind);
    /** The stored text of the kind; " " for an unknown kind. */
    juce::String getInfoMessage (int kind) const;
    /** Hands over the kind's text if it has not been handed over yet: returns true with the
        text and marks it shown, in one step, so a text written meanwhile is never lost. */
    bool takeInfoMessage (int kind, juce::String& text);
    /** True when the kind's current text has been handed over (unknown kinds: true). */
    bool isInfoMessageShown (int kind) const;

    /** True when any port of the four lists is open. Message thread. */
    bool isAnyPortOpen() const;

    //==============================================================================
    /** What shows one of the four port lists on screen (a list box of the Settings tab).
        Told on the message thread. */
    class PortListView
    {
    public:
        virtual ~PortListView() = default;

        /** The list's chosen rows are now `chosen`; entriesChanged when its entries changed too. */
        virtual void showChosenRows (const juce::SparseSet<int>& chosen, bool entriesChanged) = 0;
    };

    /** Attaches the view of one list, or detaches it with null; not owned, and it must be
        detached before it goes. It is told the list's chosen rows at once. Message thread. */
    void setPortListView (bool isInput, bool isVarek, PortListView* view);

    /** Makes the chosen rows of one list these, as a click in its list box does: the ports of
        rows no longer chosen are closed, those of newly chosen rows opened (a port that fails
        to open stays chosen, silently). The list's view shows the new choice. Message thread. */
    void chooseRows (bool isInput, bool isVarek, const juce::SparseSet<int>& rows);

    /** The rows of one list as last chosen: by the user, by auto-connect, or, after the list
        changed, the rows whose port is open. */
    juce::SparseSet<int> getChosenRows (bool isInput, bool isVarek) const;

    DeviceList synthInputs, synthOutputs, dawInputs, dawOutputs;

    /** A synth output is open; the engine sends requests only while this is true. */
    std::atomic<bool> synthOutputOpen { false };
    /** Counts the synth outputs opened so far, so the engine notices every opening, even
        one that closed again before it looked. */
    std::atomic<int> synthOutputOpenings { 0 };

    /** Input messages dropped because the engine thread stayed so far behind that their
        queue and its spill were both full. */
    juce::uint64 getNumInputMessagesDropped() const noexcept   { return inputMessagesDropped.load (std::memory_order_relaxed); }

    FifoMidi synthInputFifo { 16384 };   ///< raw bytes from the synthesizer's inputs
    FifoMidi dawInputFifo { 16384 };     ///< raw bytes from every other input
    /** What arrives while its queue above is full; the engine reads it after the queue. */
    InputSpill synthInputSpill { spillLimit }, dawInputSpill { spillLimit };
    /** A whole memory backup's packets and then some. */
    static constexpr size_t spillLimit = 4456448;
    FifoMidi injectedFifo { 1024 };      ///< 3-byte messages played by the editor
    FifoMidi nrpnEditFifo { 1280 };      ///< parameter edits to send: 4-byte message + its preset

    /** Every message that passes a port, in and out, for the MIDI monitor while it listens. */
    MidiMonitorTap monitorTap;

    bool synthInputAutoConnected = false;
    bool synthOutputAutoConnected = false;
    /** Mirror of "hideNonVarek": split ports by name, or list every port in both lists. */
    bool filterDeviceNames = true;
    /** Mirror of "autoConnectVarek". */
    bool autoConnectEnabled = false;

    juce::Array<uint8_t> sysExBufferA, sysExBufferB;
    juce::Array<uint8_t>* sysExProcessing = &sysExBufferB;
    juce::Array<uint8_t>* sysExReceiving = &sysExBufferA;

protected:
    MidiPortSystem& ports;

    /** Called, on the thread that stored it, after each status text stored by sendMessageToHw. */
    virtual void infoMessageStored() {}

    DeviceList& getList (bool isInput, bool isVarek);
    const DeviceList& getList (bool isInput, bool isVarek) const;
    static int messageKindFor (bool isInput, bool isVarek);

    /** Stops and closes every port; the engine calls it while it is still whole. */
    void closeEverything();

private:
    std::atomic<juce::uint64> inputMessagesDropped { 0 };

    static int listIndex (bool isInput, bool isVarek) noexcept    { return (isInput ? 2 : 0) + (isVarek ? 1 : 0); }
    void refreshSynthOutputOpen();
    void autoConnectList (bool isInput, bool& alreadyConnected);
    /** Brings one list to these names: entries whose ports are gone are closed and dropped,
        new names get new entries, and the view shows what is open. */
    void applyDeviceNames (const juce::StringArray& candidates, bool isInput, bool isVarek);

    /** The names and identifiers of each list's ports at the last look: DAW outputs, synth
        outputs, DAW inputs, synth inputs. Touched only by updateDeviceList's thread. */
    struct SeenPorts { juce::StringArray names, identifiers; };
    SeenPorts seenPorts[4];

    /** Each list's chosen rows and view, in the order of listIndex. Message thread. */
    juce::SparseSet<int> chosenRows[4];
    PortListView* views[4] = { nullptr, nullptr, nullptr, nullptr };

    int portScans = 0, unchangedScans = 0, scansToSkip = 0;
    juce::String midiSystemProblem;

    juce::CriticalSection infoLock;
    juce::String infoMessages[numMessageKinds];
    bool infoMessageShown[numMessageKinds] = { false, false, false, false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIConnection)
};
