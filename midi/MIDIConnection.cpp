#include "midi/MIDIConnection.h"

namespace
{
    const juce::String synthWord ("Varek");
    const juce::String autoConnectName ("Varek-6");

    /** How many entries before position index carry the same name: tells apart ports
        that share a name, so each of them can be opened on its own. */
    int occurrenceOf (const juce::StringArray& names, int index)
    {
        int k = 0;
        for (int i = 0; i < index; ++i)
            if (names[i] == names[index])
                ++k;
        return k;
    }

    int countOf (const juce::StringArray& names, const juce::String& name)
    {
        int n = 0;
        for (auto& s : names)
            if (s == name)
                ++n;
        return n;
    }

    int positionOfOccurrence (const juce::StringArray& names, const juce::String& name, int occurrence)
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == name && occurrence-- == 0)
                return i;
        return -1;
    }

    juce::StringArray namesOf (const MIDIConnection::DeviceList& list)
    {
        const juce::ScopedLock sl (list.getLock());
        juce::StringArray names;
        for (auto* e : list)
            names.add (e->name);
        return names;
    }
}

//==============================================================================
MIDIConnection::MIDIConnection (MidiPortSystem& portSystem)
    : juce::Thread ("VarekMIDIThread"),
      ports (portSystem)
{
}

MIDIConnection::~MIDIConnection()
{
    // The engine stops its worker thread before its own members die.
    jassert (! isThreadRunning());
    closeEverything();
}

void MIDIConnection::closeEverything()
{
    // Ports are stopped and deleted outside the list locks: an input thread inside a
    // callback may be waiting for the synth input lock, and stopping waits for it.
    for (auto* list : { &synthInputs, &synthOutputs, &dawInputs, &dawOutputs })
    {
        DeviceList entries;
        list->swapWith (entries);

        for (auto* e : entries)
            if (e->inDevice != nullptr)
                e->inDevice->stop();

        for (auto* e : entries)
        {
            e->outDevice.reset();
            e->inDevice.reset();
        }
    }

    synthOutputOpen = false;
}

//==============================================================================
MIDIConnection::DeviceList& MIDIConnection::getList (bool isInput, bool isVarek)
{
    if (isVarek)
        return isInput ? synthInputs : synthOutputs;
    return isInput ? dawInputs : dawOutputs;
}

const MIDIConnection::DeviceList& MIDIConnection::getList (bool isInput, bool isVarek) const
{
    return const_cast<MIDIConnection*> (this)->getList (isInput, isVarek);
}

int MIDIConnection::messageKindFor (bool isInput, bool isVarek)
{
    if (isVarek)
        return isInput ? synthInputMessage : synthOutputMessage;
    return isInput ? dawInputMessage : dawOutputMessage;
}

void MIDIConnection::setPortListView (bool isInput, bool isVarek, PortListView* view)
{
    const int k = listIndex (isInput, isVarek);
    views[k] = view;

    if (view != nullptr)
        view->showChosenRows (chosenRows[k], true);
}

juce::SparseSet<int> MIDIConnection::getChosenRows (bool isInput, bool isVarek) const
{
    return chosenRows[listIndex (isInput, isVarek)];
}

void MIDIConnection::chooseRows (bool isInput, bool isVarek, const juce::SparseSet<int>& rows)
{
    const int k = listIndex (isInput, isVarek);

    if (rows != chosenRows[k])
    {
        // Taken before acting: opening and closing may bring the choice in step with the list.
        const auto previous = chosenRows[k];
        chosenRows[k] = rows;

        for (int i = 0; i < previous.size(); ++i)
            if (! rows.contains (previous[i]))
                closeDevice (isInput, isVarek, previous[i]);

        for (int i = 0; i < rows.size(); ++i)
            if (! previous.contains (rows[i]))
                openDevice (isInput, isVarek, rows[i]);
    }

    if (auto* view = views[k])
        view->showChosenRows (chosenRows[k], false);
}

bool MIDIConnection::isSynthPortName (const juce::String& name)
{
    const int wordLength = synthWord.length();

    for (int pos = name.indexOf (synthWord); pos >= 0; pos = name.indexOf (pos + 1, synthWord))
    {
        const bool letterBefore = pos > 0
                                  && juce::CharacterFunctions::isLetterOrDigit (name[pos - 1]);
        const bool letterAfter = pos + wordLength < name.length()
                                 && juce::CharacterFunctions::isLetterOrDigit (name[pos + wordLength]);
        if (! letterBefore && ! letterAfter)
            return true;
    }

    return false;
}

//==============================================================================
MidiDeviceListEntry::Ptr MIDIConnection::findDeviceWithName (const juce::String& name, bool isInput, bool isVarek) const
{
    auto& list = getList (isInput, isVarek);
    const juce::ScopedLock sl (list.getLock());

    for (auto* e : list)
        if (e->name == name)
            return e;

    return nullptr;
}

MidiDeviceListEntry::Ptr MIDIConnection::getMidiDevice (int index, bool isInput, bool isVarek) const
{
    auto& list = getList (isInput, isVarek);
    const juce::ScopedLock sl (list.getLock());
    return juce::isPositiveAndBelow (index, list.size()) ? list[index] : nullptr;
}

int MIDIConnection::getNumMidiInputs (bool isVarek) const
{
    return getList (true, isVarek).size();
}

int MIDIConnection::getNumMidiOutputs (bool isVarek) const
{
    return getList (false, isVarek).size();
}

int MIDIConnection::getIndexInDevices (int index, const DeviceList& list, const juce::StringArray& deviceNames) const
{
    auto listNames = namesOf (list);
    if (! juce::isPositiveAndBelow (index, listNames.size()))
        return -1;

    return positionOfOccurrence (deviceNames, listNames[index], occurrenceOf (listNames, index));
}

bool MIDIConnection::hasDeviceListChanged (const juce::StringArray& names, bool isInput, bool isVarek)
{
    return names != namesOf (getList (isInput, isVarek));
}

//==============================================================================
void MIDIConnection::openDevice (bool isInput, bool isVarek, int index)
{
    auto& list = getList (isInput, isVarek);
    auto entry = getMidiDevice (index, isInput, isVarek);
    if (entry == nullptr)
        return;

    const auto systemNames = isInput ? ports.getInputNames() : ports.getOutputNames();
    const int position = getIndexInDevices (index, list, systemNames);

    if (isInput)
    {
        std::unique_ptr<MidiInputPort> previous;
        {
            const juce::ScopedLock sl (list.getLock());
            previous = std::move (entry->inDevice);
        }
        if (previous != nullptr)
            previous->stop();
        previous.reset();

        auto port = position >= 0 ? ports.openInput (position, this) : nullptr;
        if (port == nullptr)
            return;

        auto* opened = port.get();
        {
            const juce::ScopedLock sl (list.getLock());
            entry->inDevice = std::move (port);
        }
        sendMessageToHw ("Opened device.", messageKindFor (isInput, isVarek));
        opened->start();
    }
    else
    {
        std::unique_ptr<MidiOutputPort> previous;
        {
            const juce::ScopedLock sl (list.getLock());
            previous = std::move (entry->outDevice);
        }
        previous.reset();

        auto port = position >= 0 ? ports.openOutput (position) : nullptr;
        if (port == nullptr)
        {
            if (isVarek)
                refreshSynthOutputOpen();
            return;
        }

        {
            const juce::ScopedLock sl (list.getLock());
            entry->outDevice = std::move (port);
        }
        sendMessageToHw ("Opened device.", messageKindFor (isInput, isVarek));
        if (isVarek)
        {
            synthOutputOpen = true;
            ++synthOutputOpenings;
        }
    }
}

void MIDIConnection::closeDevice (bool isInput, bool isVarek, int index)
{
    auto& list = getList (isInput, isVarek);
    auto entry = getMidiDevice (index, isInput, isVarek);
    bool wasOpen = false;

    if (entry != nullptr && isInput)
    {
        MidiInputPort* port = nullptr;
        {
            const juce::ScopedLock sl (list.getLock());
            port = entry->inDevice.get();
        }

        if (port != nullptr)
        {
            // Stop first, so no message of this port can still arrive once the entry no
            // longer names it (it would otherwise be taken for a DAW message).
            port->stop();

            std::unique_ptr<MidiInputPort> closing;
            {
                const juce::ScopedLock sl (list.getLock());
                closing = std::move (entry->inDevice);
            }
            closing.reset();
            wasOpen = true;
        }
    }
    else if (entry != nullptr)
    {
        std::unique_ptr<MidiOutputPort> closing;
        {
            const juce::ScopedLock sl (list.getLock());
            closing = std::move (entry->outDevice);
        }
        wasOpen = closing != nullptr;
        closing.reset();
    }

    if (! isInput && isVarek)
        refreshSynthOutputOpen();

    const int kind = messageKindFor (isInput, isVarek);
    if (! wasOpen)
        sendMessageToHw ("Device removed from system.", kind);
    else
        sendMessageToHw (kind == synthOutputMessage ? "Closing device." : "Closing device", kind);
}

void MIDIConnection::refreshSynthOutputOpen()
{
    // Another synth output may still be open after one closes; requests keep going to it.
    const juce::ScopedLock sl (synthOutputs.getLock());
    bool anyOpen = false;
    for (auto* e : synthOutputs)
        anyOpen = anyOpen || e->outDevice != nullptr;
    synthOutputOpen = anyOpen;
}

//==============================================================================
void MIDIConnection::closeUnpluggedDevices (const juce::StringArray& currentNames, bool isInput, bool isVarek)
{
    auto& list = getList (isInput, isVarek);

    // Names whose number of ports dropped. When several ports share a name and only
    // some of them left, names cannot tell which: none of that name is left open,
    // rather than leaving one open on a port that is gone.
    juce::StringArray shrunk;
    {
        const auto before = namesOf (list);
        for (auto& name : before)
            if (countOf (currentNames, name) < countOf (before, name))
                shrunk.addIfNotAlreadyThere (name);
    }

    for (int i = list.size(); --i >= 0;)
    {
        auto listNames = namesOf (list);
        if (! juce::isPositiveAndBelow (i, listNames.size()) || ! shrunk.contains (listNames[i]))
            continue;

        auto entry = getMidiDevice (i, isInput, isVarek);
        if (entry != nullptr && (isInput ? entry->inDevice != nullptr : entry->outDevice != nullptr))
            closeDevice (isInput, isVarek, i);

        if (occurrenceOf (listNames, i) < countOf (currentNames, listNames[i]))
            continue;

        const juce::ScopedLock sl (list.getLock());
        if (list[i] == entry)
            list.remove (i);
    }
}

void MIDIConnection::updateDeviceList (bool isInput, bool isVarek)
{
    // Names and identifiers from one look, so that they always belong together.
    juce::StringArray candidates, identifiers;
    for (auto& port : isInput ? ports.getInputPorts() : ports.getOutputPorts())
    {
        if (! filterDeviceNames || isSynthPortName (port.name) == isVarek)
        {
            candidates.add (port.name);
            identifiers.add (port.identifier);
        }
    }

    // A port unplugged and plugged in again between two looks keeps its name but not its
    // identifier; the entry still holds the old, dead port. It is treated as what happened:
    // gone (its port closed, its entry dropped), then back as a new entry. Ports sharing a
    // name are matched by their order, as the entries are.
    auto& seen = seenPorts[(isInput ? 2 : 0) + (isVarek ? 1 : 0)];
    juce::StringArray replaced;

    for (int i = 0; i < candidates.size(); ++i)
    {
        const int before = positionOfOccurrence (seen.names, candidates[i], occurrenceOf (candidates, i));
        if (before >= 0 && seen.identifiers[before] != identifiers[i])
            replaced.addIfNotAlreadyThere (candidates[i]);
    }

    seen = { candidates, identifiers };

    if (! replaced.isEmpty())
    {
        juce::StringArray remaining;
        for (auto& name : candidates)
            if (! replaced.contains (name))
                remaining.add (name);

        applyDeviceNames (remaining, isInput, isVarek);
    }

    if (hasDeviceListChanged (candidates, isInput, isVarek))
        applyDeviceNames (candidates, isInput, isVarek);
}

void MIDIConnection::applyDeviceNames (const juce::StringArray& candidates, bool isInput, bool isVarek)
{
    closeUnpluggedDevices (candidates, isInput, isVarek);

    auto& list = getList (isInput, isVarek);
    auto oldNames = namesOf (list);

    DeviceList newList;
    for (int i = 0; i < candidates.size(); ++i)
    {
        const int old = positionOfOccurrence (oldNames, candidates[i], occurrenceOf (candidates, i));
        if (old >= 0)
            newList.add (getMidiDevice (old, isInput, isVarek));
        else
            newList.add (new MidiDeviceListEntry (candidates[i]));
    }

    juce::ReferenceCountedArray<MidiDeviceListEntry> copy (newList);
    list.swapWith (newList);   // newList now holds the old entries, released outside the lock
    newList.clear();

    // The rows whose port is open are the chosen ones now.
    juce::SparseSet<int> open;

    for (int i = 0; i < copy.size(); ++i)
        if (copy[i]->inDevice != nullptr || copy[i]->outDevice != nullptr)
            open.addRange ({ i, i + 1 });

    const int k = listIndex (isInput, isVarek);
    chosenRows[k] = open;

    if (auto* view = views[k])
        view->showChosenRows (open, true);
}

void MIDIConnection::autoConnectList (bool isInput, bool& alreadyConnected)
{
    if (alreadyConnected)
        return;

    auto names = namesOf (getList (isInput, true));
    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i].contains (autoConnectName))
        {
            juce::SparseSet<int> row;
            row.addRange ({ i, i + 1 });
            chooseRows (isInput, true, row);
            alreadyConnected = true;
            return;
        }
    }
}

void MIDIConnection::autoConnectMIDI()
{
    // Looking costs the system a client of its own each time; while nothing changes, a
    // plugged-in synthesizer found a few seconds later is still found in time.
    if (scansToSkip > 0)
    {
        --scansToSkip;
        return;
    }

    auto seen = [this]
    {
        juce::String all;
        for (auto& list : seenPorts)
            all << list.names.joinIntoString ("\n") << "\t" << list.identifiers.joinIntoString ("\n") << "\r";
        return all;
    };

    const auto before = seen();
    ++portScans;

    updateDeviceList (true, false);
    updateDeviceList (false, false);
    updateDeviceList (true, true);
    updateDeviceList (false, true);

    if (autoConnectEnabled)
    {
        autoConnectList (true, synthInputAutoConnected);
        autoConnectList (false, synthOutputAutoConnected);
    }

    const auto problem = ports.getProblem();
    const bool problemChanged = problem != midiSystemProblem;
    midiSystemProblem = problem;

    unchangedScans = (problemChanged || seen() != before) ? 0 : unchangedScans + 1;
    scansToSkip = unchangedScans >= quietScansBeforeSlowing ? slowScanEvery - 1 : 0;

    if (problemChanged && onMidiSystemProblemChanged)
        onMidiSystemProblemChanged (problem);
}

//==============================================================================
void MIDIConnection::handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message)
{
    auto holds = [source] (const DeviceList& list)
    {
        const juce::ScopedLock sl (list.getLock());
        for (auto* e : list)
            if (e->inDevice.get() == source)
                return true;
        return false;
    };

    // A port's stop() need not wait for a callback already under way (the system's ALSA
    // input only clears a flag), so a message can still come from a port that has just been
    // closed. It belongs to no list any more and is dropped: taken for a DAW message, a
    // reply of the synthesizer would be echoed back to it.
    const bool fromSynth = holds (synthInputs);

    if (! fromSynth && ! holds (dawInputs))
        return;

    if (monitorTap.isListening())
        monitorTap.record (MidiMonitorTap::inputLane, MidiMonitorEvent::Direction::in, fromSynth, source->getName(), message);

    auto& fifo = fromSynth ? synthInputFifo : dawInputFifo;
    auto& spill = fromSynth ? synthInputSpill : dawInputSpill;
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();

    // The queue is full: the engine thread is behind (a busy machine, a fast port). A dropped
    // packet would spoil the whole reply it belongs to, and waiting here would hold up every
    // other input on this thread: the message goes to the spill, and so does all that follows
    // until the engine has read it.
    if ((spill.isHolding() || ! fifo.addToFifo (bytes, size)) && ! spill.add (bytes, size))
        inputMessagesDropped.fetch_add (1, std::memory_order_relaxed);

    notify();
}

//==============================================================================
void MIDIConnection::sendMessageToHw (const juce::String& text, int kind)
{
    if (! juce::isPositiveAndBelow (kind, (int) numMessageKinds) || text.length() > 63)
        return;

    {
        const juce::ScopedLock sl (infoLock);
        infoMessages[kind] = text;
        infoMessageShown[kind] = false;
    }

    infoMessageStored();
}

bool MIDIConnection::isAnyPortOpen() const
{
    for (auto* list : { &synthInputs, &synthOutputs, &dawInputs, &dawOutputs })
    {
        const juce::ScopedLock sl (list->getLock());

        for (auto* entry : *list)
            if (entry != nullptr && (entry->inDevice != nullptr || entry->outDevice != nullptr))
                return true;
    }

    return false;
}

juce::String MIDIConnection::getInfoMessage (int kind) const
{
    if (! juce::isPositiveAndBelow (kind, (int) numMessageKinds))
        return " ";

    const juce::ScopedLock sl (infoLock);
    return infoMessages[kind];
}

bool MIDIConnection::takeInfoMessage (int kind, juce::String& text)
{
    if (! juce::isPositiveAndBelow (kind, (int) numMessageKinds))
        return false;

    const juce::ScopedLock sl (infoLock);
    if (infoMessageShown[kind])
        return false;

    text = infoMessages[kind];
    infoMessageShown[kind] = true;
    return true;
}

bool MIDIConnection::isInfoMessageShown (int kind) const
{
    if (! juce::isPositiveAndBelow (kind, (int) numMessageKinds))
        return true;

    const juce::ScopedLock sl (infoLock);
    return infoMessageShown[kind];
}
