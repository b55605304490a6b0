#include "midi/MIDIConnection.h"
#include "midi/MIDIDeviceListBox.h"
#include "midi/VirtualMidiPorts.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
    constexpr int patience = 5000;   // bounds a failing run only

    /** The connection manager alone: no window, and a worker thread that is never started. */
    struct Connection : public MIDIConnection
    {
        using MIDIConnection::MIDIConnection;
        void run() override {}
    };

    juce::StringArray namesOf (const MIDIConnection::DeviceList& list)
    {
        juce::StringArray names;
        for (auto* e : list)
            names.add (e->name);
        return names;
    }

    std::vector<uint8_t> drain (FifoMidi& fifo)
    {
        std::vector<uint8_t> out ((size_t) fifo.getSize());
        out.resize ((size_t) fifo.readAllFromFifo (out.data(), 1));
        return out;
    }

    bool isOpen (MidiDeviceListEntry::Ptr e, bool isInput)
    {
        return e != nullptr && (isInput ? e->inDevice != nullptr : e->outDevice != nullptr);
    }

    struct ConnectionTest : public ::testing::Test
    {
        VirtualMidiPortSystem ports;
        Connection connection { ports };
        // The Settings tab's synth lists, each the view of its list.
        MIDIDeviceListBox synthInputSelector { "Midi Input Selector Varek", connection, true, true };
        MIDIDeviceListBox synthOutputSelector { "Midi Output Selector Varek", connection, false, true };
    };
}

TEST (MIDIConnectionNames, TheWordVarekCountsOnlyWithNoLetterOrDigitNextToIt)
{
    struct Case { const char* name; bool synth; };
    const Case cases[] = {
        { "Varek-6 MIDI 1", true },       { "Varek", true },
        { "USB Varek", true },            { "Varek_6 (port 2)", true },
        { "Vareks Varek-6", true },       { "24:0 Varek:Varek MIDI 1", true },
        { "Vareko", false },              { "SuperVarek", false },
        { "Varek6", false },              { "VarekVarek", false },
        { "varek-6", false },             { "VAREK-6", false },
        { "", false },                    { "Midi Through Port-0", false },
    };

    for (auto c : cases)
        EXPECT_EQ (MIDIConnection::isSynthPortName (c.name), c.synth) << c.name;
}

TEST_F (ConnectionTest, PortsAreSplitByNameAndFilteringOffListsEveryPortInBothLists)
{
    ports.plugIn ("Midi Through Port-0");
    ports.plugIn ("Varek-6 MIDI 1");
    ports.plugIn ("Vareko Controller", true, false);
    ports.plugIn ("Varek-6 MIDI 2", false, true);

    connection.autoConnectMIDI();
    EXPECT_EQ (namesOf (connection.synthInputs), juce::StringArray ({ "Varek-6 MIDI 1" }));
    EXPECT_EQ (namesOf (connection.synthOutputs), juce::StringArray ({ "Varek-6 MIDI 1", "Varek-6 MIDI 2" }));
    EXPECT_EQ (namesOf (connection.dawInputs), juce::StringArray ({ "Midi Through Port-0", "Vareko Controller" }));
    EXPECT_EQ (namesOf (connection.dawOutputs), juce::StringArray ({ "Midi Through Port-0" }));
    EXPECT_EQ (synthInputSelector.getNumRows(), 1);

    connection.filterDeviceNames = false;
    connection.autoConnectMIDI();
    EXPECT_EQ (namesOf (connection.synthInputs), ports.getInputNames());
    EXPECT_EQ (namesOf (connection.dawInputs), ports.getInputNames());
    EXPECT_EQ (namesOf (connection.synthOutputs), ports.getOutputNames());
    EXPECT_EQ (namesOf (connection.dawOutputs), ports.getOutputNames());

    // The same port open in both lists of a direction: each list holds its own entry.
    connection.openDevice (false, true, 0);
    connection.openDevice (false, false, 0);
    EXPECT_NE (connection.synthOutputs[0], connection.dawOutputs[0]);
    EXPECT_TRUE (isOpen (connection.synthOutputs[0], false));
    EXPECT_TRUE (isOpen (connection.dawOutputs[0], false));
}

TEST_F (ConnectionTest, AutoConnectOpensTheFirstVarek6PortOnceAndLaterTicksLeaveTheSelectionAlone)
{
    ports.plugIn ("Varek Editor Loop");
    auto first = ports.plugIn ("Varek-6 MIDI 1");
    auto second = ports.plugIn ("Varek-6 MIDI 2");

    connection.autoConnectMIDI();   // switched off: lists fill, nothing opens
    EXPECT_EQ (connection.getNumMidiInputs (true), 3);
    EXPECT_EQ (first->getNumOpenInputs() + first->getNumOpenOutputs(), 0);

    connection.autoConnectEnabled = true;
    connection.autoConnectMIDI();
    EXPECT_EQ (first->getNumOpenInputs(), 1);
    EXPECT_EQ (first->getNumOpenOutputs(), 1);
    EXPECT_EQ (second->getNumOpenInputs() + second->getNumOpenOutputs(), 0);
    EXPECT_TRUE (synthInputSelector.isRowSelected (1));
    EXPECT_EQ (synthInputSelector.getNumSelectedRows(), 1);
    EXPECT_TRUE (connection.synthOutputOpen);
    EXPECT_EQ (connection.getInfoMessage (synthOutputMessage), "Opened device.");

    // The user closes the input; the next ticks do not open it again.
    synthInputSelector.flipRowSelection (1);
    EXPECT_EQ (first->getNumOpenInputs(), 0);
    connection.autoConnectMIDI();
    connection.autoConnectMIDI();
    EXPECT_EQ (first->getNumOpenInputs(), 0);
    EXPECT_EQ (synthInputSelector.getNumSelectedRows(), 0);
}

TEST_F (ConnectionTest, HotPlugKeepsEntriesOfUnchangedNamesAndClosesVanishedPortsWithTheirListsText)
{
    // One port per list, all open; then every device is unplugged at once.
    struct ListCase { bool isInput, isVarek; int kind; const char* closingText; };
    const ListCase lists[] = {
        { true,  true,  synthInputMessage,  "Closing device" },
        { false, true,  synthOutputMessage, "Closing device." },
        { true,  false, dawInputMessage,    "Closing device" },
        { false, false, dawOutputMessage,   "Closing device" },
    };

    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    auto daw = ports.plugIn ("DAW Out");
    connection.autoConnectEnabled = true;
    connection.autoConnectMIDI();   // opens the synth's two ports
    connection.openDevice (true, false, 0);
    connection.openDevice (false, false, 0);

    auto entryBefore = connection.synthInputs[0];
    connection.autoConnectMIDI();   // same names: nothing replaced, nothing closed
    EXPECT_EQ (connection.synthInputs[0], entryBefore);
    EXPECT_EQ (synth->getNumOpenInputs(), 1);
    EXPECT_EQ (daw->getNumOpenOutputs(), 1);

    for (int k = 0; k < numMessageKinds; ++k)
        connection.sendMessageToHw ("-", k);

    ports.unplug (synth);
    ports.unplug (daw);
    connection.autoConnectMIDI();

    for (auto l : lists)
    {
        EXPECT_EQ (l.isInput ? connection.getNumMidiInputs (l.isVarek) : connection.getNumMidiOutputs (l.isVarek), 0);
        EXPECT_EQ (connection.getInfoMessage (l.kind), l.closingText) << "kind " << l.kind;
    }
    EXPECT_EQ (synth->getNumOpenInputs() + synth->getNumOpenOutputs() + daw->getNumOpenInputs() + daw->getNumOpenOutputs(), 0);
    EXPECT_FALSE (connection.synthOutputOpen);

    // Plugged in again under the same name: a new entry, closed and unselected, since
    // auto-connect happens once per enabling.
    auto again = ports.plugIn ("Varek-6 MIDI 1");
    connection.autoConnectMIDI();
    ASSERT_EQ (connection.getNumMidiInputs (true), 1);
    EXPECT_NE (connection.synthInputs[0], entryBefore);
    EXPECT_FALSE (isOpen (connection.synthInputs[0], true));
    EXPECT_EQ (synthInputSelector.getNumSelectedRows(), 0);
    EXPECT_EQ (again->getNumOpenInputs(), 0);
}

TEST_F (ConnectionTest, ListBoxSelectionOpensAndClosesOnePortPerClick)
{
    auto a = ports.plugIn ("Varek-6 A");
    auto b = ports.plugIn ("Varek-6 B");
    auto c = ports.plugIn ("Varek-6 C");
    connection.autoConnectMIDI();
    auto& box = synthOutputSelector;

    box.flipRowSelection (0);
    box.flipRowSelection (2);
    EXPECT_EQ (a->getNumOpenOutputs() + b->getNumOpenOutputs() * 10 + c->getNumOpenOutputs() * 100, 101);

    box.flipRowSelection (0);   // deselecting closes that port only
    EXPECT_EQ (a->getNumOpenOutputs() + b->getNumOpenOutputs() * 10 + c->getNumOpenOutputs() * 100, 100);
    EXPECT_EQ (connection.getInfoMessage (synthOutputMessage), "Closing device.");
    EXPECT_TRUE (connection.synthOutputOpen);   // C is still open

    // A port that vanished before the click: the row stays selected, nothing opens, nothing is said.
    connection.sendMessageToHw ("-", synthOutputMessage);
    ports.unplug (b);
    box.flipRowSelection (1);
    EXPECT_TRUE (box.isRowSelected (1));
    EXPECT_FALSE (isOpen (connection.synthOutputs[1], false));
    EXPECT_EQ (connection.getInfoMessage (synthOutputMessage), "-");

    box.flipRowSelection (2);
    EXPECT_FALSE (connection.synthOutputOpen);
}

TEST_F (ConnectionTest, OpeningAndClosingOutsideTheListIsHarmless)
{
    ports.plugIn ("Varek-6 MIDI 1");
    connection.autoConnectMIDI();

    connection.openDevice (true, true, 5);
    connection.openDevice (true, true, -1);
    EXPECT_EQ (connection.getInfoMessage (synthInputMessage), "");

    connection.closeDevice (true, true, 7);
    EXPECT_EQ (connection.getInfoMessage (synthInputMessage), "Device removed from system.");
    connection.sendMessageToHw ("-", dawOutputMessage);
    connection.closeDevice (false, false, 0);
    EXPECT_EQ (connection.getInfoMessage (dawOutputMessage), "Device removed from system.");
}

TEST_F (ConnectionTest, DuplicateOddAndVeryLongNamesAreListedAndEachPortOpensOnItsOwn)
{
    const juce::String longName = "Varek-6 " + juce::String::repeatedString ("very long name ", 200);
    auto twin1 = ports.plugIn ("Twin Port");
    auto twin2 = ports.plugIn ("Twin Port");
    auto odd = ports.plugIn (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x99\xab [1:0] \"quoted\" \\ Varek-6"));
    auto longOne = ports.plugIn (longName);
    connection.autoConnectMIDI();

    EXPECT_EQ (namesOf (connection.dawInputs), juce::StringArray ({ "Twin Port", "Twin Port" }));
    EXPECT_NE (connection.dawInputs[0], connection.dawInputs[1]);
    EXPECT_EQ (namesOf (connection.synthInputs)[1], longName);

    connection.openDevice (true, false, 1);
    EXPECT_EQ (twin1->getNumOpenInputs(), 0);
    EXPECT_EQ (twin2->getNumOpenInputs(), 1);
    connection.openDevice (true, true, 0);
    connection.openDevice (true, true, 1);
    EXPECT_EQ (odd->getNumOpenInputs() + longOne->getNumOpenInputs(), 2);

    // One twin unplugged: names cannot tell which one left, so neither stays open on
    // what may be a vanished port; one entry remains, closed, and opens the remaining twin.
    ports.unplug (twin1);
    connection.autoConnectMIDI();
    ASSERT_EQ (connection.getNumMidiInputs (false), 1);
    EXPECT_FALSE (isOpen (connection.dawInputs[0], true));
    EXPECT_EQ (connection.getInfoMessage (dawInputMessage), "Closing device");
    EXPECT_EQ (twin2->getNumOpenInputs(), 0);
    connection.openDevice (true, false, 0);
    EXPECT_EQ (twin2->getNumOpenInputs(), 1);

    // A twin plugged back in adds a closed entry after the open one.
    ports.plugIn ("Twin Port");
    connection.autoConnectMIDI();
    ASSERT_EQ (connection.getNumMidiInputs (false), 2);
    EXPECT_TRUE (isOpen (connection.dawInputs[0], true));
    EXPECT_FALSE (isOpen (connection.dawInputs[1], true));
}

TEST_F (ConnectionTest, IncomingMessagesLandInTheQueueOfTheirSourceAndWakeTheThread)
{
    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    auto keys = ports.plugIn ("Keys");
    connection.autoConnectEnabled = true;
    connection.autoConnectMIDI();
    connection.openDevice (true, false, 0);

    connection.wait (0);   // clear any earlier wake-up
    const uint8_t sysex[] = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 0x3E, 0x4A, 0x01, 0xF7 };
    synth->sendToEditor (juce::MidiMessage (sysex, (int) sizeof (sysex)));
    keys->sendToEditor (juce::MidiMessage::controllerEvent (1, 7, 100));
    synth->sendToEditor (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));

    std::vector<uint8_t> expectedSynth (std::begin (sysex), std::end (sysex));
    expectedSynth.insert (expectedSynth.end(), { 0x90, 60, 64 });
    EXPECT_EQ (drain (connection.synthInputFifo), expectedSynth);
    EXPECT_EQ (drain (connection.dawInputFifo), (std::vector<uint8_t> { 0xB0, 7, 100 }));
    EXPECT_TRUE (connection.wait (0));

    // A closed input delivers nothing more.
    connection.closeDevice (true, true, 0);
    synth->sendToEditor (juce::MidiMessage::noteOff (1, 60));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_FALSE (connection.synthInputFifo.isAnyDataReady());
    EXPECT_FALSE (connection.dawInputFifo.isAnyDataReady());
}

TEST_F (ConnectionTest, AFloodBeyondTheQueueIsKeptInOrderAndNeverHoldsUpTheInputThread)
{
    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    connection.autoConnectEnabled = true;
    connection.autoConnectMIDI();

    // The engine reads nothing meanwhile: the input thread delivers all 1000 at once, without
    // waiting for room (it carries every other input too).
    std::vector<uint8_t> packet (100, 0x11);
    packet.front() = 0xF0;
    packet.back() = 0xF7;
    for (int i = 0; i < 1000; ++i)
    {
        packet[1] = (uint8_t) (i & 0x7f);
        synth->sendToEditor (juce::MidiMessage (packet.data(), (int) packet.size()));
    }
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_EQ (connection.getNumInputMessagesDropped(), 0u);

    // The queue holds the first 163 whole messages, the spill the rest, in the order played.
    auto bytes = drain (connection.synthInputFifo);
    ASSERT_EQ (bytes.size(), 16300u);   // 163 whole messages of 100 bytes fit in 16383
    std::vector<uint8_t> spilled;
    connection.synthInputSpill.takeAll (spilled);
    bytes.insert (bytes.end(), spilled.begin(), spilled.end());
    ASSERT_EQ (bytes.size(), 100000u);

    for (size_t m = 0; m < bytes.size(); m += 100)
    {
        EXPECT_EQ (bytes[m], 0xF0);
        EXPECT_EQ (bytes[m + 1], (uint8_t) ((m / 100) & 0x7f));
        EXPECT_EQ (bytes[m + 99], 0xF7);
    }

    // Full again: a message that does not fit is spilled and wakes the engine to read it.
    std::vector<uint8_t> fill (16383 - 50, 0);
    ASSERT_TRUE (connection.synthInputFifo.addToFifo (fill.data(), (int) fill.size()));
    connection.wait (0);
    synth->sendToEditor (juce::MidiMessage (packet.data(), (int) packet.size()));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_TRUE (connection.wait (0));
    EXPECT_EQ (connection.synthInputFifo.getNumReady(), 16383 - 50);
    EXPECT_TRUE (connection.synthInputSpill.isHolding());
    EXPECT_EQ (connection.getNumInputMessagesDropped(), 0u);
}

TEST_F (ConnectionTest, APortUnpluggedWhileInUseGoesQuietUntilTheNextRefreshClosesIt)
{
    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    connection.autoConnectEnabled = true;
    connection.autoConnectMIDI();
    auto entry = connection.synthOutputs[0];
    ASSERT_TRUE (isOpen (entry, false));

    ports.unplug (synth);
    entry->outDevice->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    synth->sendToEditor (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 1));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_EQ (synth->getNumReceived(), 0u);
    EXPECT_FALSE (connection.synthInputFifo.isAnyDataReady());

    connection.autoConnectMIDI();
    EXPECT_EQ (connection.getNumMidiOutputs (true), 0);
    EXPECT_EQ (synth->getNumOpenOutputs() + synth->getNumOpenInputs(), 0);
}

TEST_F (ConnectionTest, APortUnpluggedAndPluggedInAgainBetweenTwoLooksIsClosedAndListedAnew)
{
    // Between two looks the synthesizer and a DAW port go and come back under the same names,
    // in the same order: only the ports' identifiers tell that the entries hold dead ports.
    auto keys = ports.plugIn ("Keys");
    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    auto daw = ports.plugIn ("DAW Out");
    connection.autoConnectEnabled = true;
    connection.autoConnectMIDI();
    connection.openDevice (true, false, 0);    // Keys
    connection.openDevice (true, false, 1);    // DAW Out
    connection.openDevice (false, false, 1);
    const auto keysEntry = connection.dawInputs[0];
    const auto dawEntry = connection.dawInputs[1];
    const auto synthEntry = connection.synthInputs[0];
    ASSERT_TRUE (isOpen (dawEntry, true));
    ASSERT_TRUE (isOpen (synthEntry, true));

    for (int k = 0; k < numMessageKinds; ++k)
        connection.sendMessageToHw ("-", k);

    ports.unplug (synth);
    ports.unplug (daw);
    auto synthAgain = ports.plugIn ("Varek-6 MIDI 1");
    auto dawAgain = ports.plugIn ("DAW Out");
    connection.autoConnectMIDI();

    // The dead ports are closed, as after an unplug seen on its own, with the lists' texts;
    // the same names are listed again as new entries, closed, for the user to open.
    EXPECT_EQ (synth->getNumOpenInputs() + synth->getNumOpenOutputs() + daw->getNumOpenInputs() + daw->getNumOpenOutputs(), 0);
    EXPECT_EQ (namesOf (connection.dawInputs), (juce::StringArray { "Keys", "DAW Out" }));
    EXPECT_EQ (namesOf (connection.synthInputs), juce::StringArray ("Varek-6 MIDI 1"));
    EXPECT_NE (connection.dawInputs[1], dawEntry);
    EXPECT_NE (connection.synthInputs[0], synthEntry);
    EXPECT_FALSE (isOpen (connection.dawInputs[1], true));
    EXPECT_FALSE (isOpen (connection.dawOutputs[1], false));
    EXPECT_FALSE (isOpen (connection.synthInputs[0], true));
    EXPECT_EQ (connection.getInfoMessage (dawInputMessage), "Closing device");
    EXPECT_EQ (connection.getInfoMessage (synthOutputMessage), "Closing device.");
    EXPECT_FALSE (connection.synthOutputOpen);

    // The port that stayed is left as it was.
    EXPECT_EQ (connection.dawInputs[0], keysEntry);
    EXPECT_TRUE (isOpen (keysEntry, true));

    // Opened again, the new port delivers.
    connection.openDevice (true, false, 1);
    dawAgain->sendToEditor (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_EQ (drain (connection.dawInputFifo), (std::vector<uint8_t> { 0x90, 64, 90 }));

    // A look with nothing replaced changes nothing.
    const auto reopened = connection.dawInputs[1];
    connection.autoConnectMIDI();
    EXPECT_EQ (connection.dawInputs[1], reopened);
    EXPECT_TRUE (isOpen (reopened, true));
}

TEST (MIDIConnectionTexts, TextsOf64CharactersOrMoreAndUnknownKindsAreDropped)
{
    VirtualMidiPortSystem ports;
    Connection connection (ports);
    const juce::String fits = juce::String::repeatedString ("x", 63);
    const juce::String tooLong = juce::String::repeatedString ("y", 64);

    connection.sendMessageToHw (fits, dawInputMessage);
    connection.sendMessageToHw (tooLong, dawInputMessage);
    connection.sendMessageToHw ("other", 4);
    connection.sendMessageToHw ("other", -1);
    EXPECT_EQ (connection.getInfoMessage (dawInputMessage), fits);
    EXPECT_EQ (connection.getInfoMessage (4), " ");
    EXPECT_EQ (connection.getInfoMessage (-1), " ");

    juce::String text;
    EXPECT_TRUE (connection.takeInfoMessage (dawInputMessage, text));
    EXPECT_EQ (text, fits);
    EXPECT_FALSE (connection.takeInfoMessage (dawInputMessage, text));
    connection.sendMessageToHw (tooLong, dawInputMessage);
    EXPECT_TRUE (connection.isInfoMessageShown (dawInputMessage));   // a dropped text changes nothing
    connection.sendMessageToHw ("again", dawInputMessage);
    EXPECT_TRUE (connection.takeInfoMessage (dawInputMessage, text));
    EXPECT_EQ (text, "again");
}

TEST (MIDIConnectionTexts, TextsWrittenOnAnotherThreadAreHandedOverWholeAndTheLastIsNeverLost)
{
    VirtualMidiPortSystem ports;
    Connection connection (ports);
    constexpr int count = 5000;
    juce::String text, last;
    connection.takeInfoMessage (synthInputMessage, text);   // the empty start-up text

    std::thread writer ([&]
    {
        for (int i = 0; i < count; ++i)
            connection.sendMessageToHw ("text number " + juce::String (i), synthInputMessage);
    });

    int previous = -1;
    bool ordered = true;
    while (last != "text number " + juce::String (count - 1))
    {
        if (connection.takeInfoMessage (synthInputMessage, text))
        {
            const int n = text.fromLastOccurrenceOf (" ", false, false).getIntValue();
            ordered = ordered && text.startsWith ("text number ") && n > previous;
            previous = n;
            last = text;
        }
        else
        {
            std::this_thread::yield();
        }
    }
    writer.join();
    EXPECT_TRUE (ordered);
    EXPECT_FALSE (connection.takeInfoMessage (synthInputMessage, text));
}

//==============================================================================
namespace
{
    /**
        Inputs that behave as the system's ALSA inputs do: stop() only clears a flag and
        returns at once, even while a callback that got past the flag is still under way, and
        only the port's destruction waits for such a callback to end.

        Each message is delivered on a thread of the port's own. A test can hold a delivery
        just after it passed the flag (hold), and see when the port's destructor has begun.
    */
    struct LateCallbackPorts : public MidiPortSystem
    {
        struct Input : public MidiInputPort
        {
            Input (LateCallbackPorts& p, MidiInputPortCallback* cb) : ports (p), callback (cb) {}

            ~Input() override
            {
                ports.destructorStarted.signal();
                const std::lock_guard<std::mutex> lock (callbackLock);   // waits for a callback under way
                if (thread.joinable())
                    thread.join();
            }

            juce::String getName() const override   { return "Varek-6 MIDI 1"; }
            void start() override                   { enabled = true; }
            void stop() override                    { enabled = false; }

            /** Delivers one message on the port's thread. */
            void deliver (const juce::MidiMessage& message)
            {
                thread = std::thread ([this, message]
                {
                    const std::lock_guard<std::mutex> lock (callbackLock);

                    if (! enabled)
                        return;

                    if (ports.holdDeliveries)
                    {
                        ports.deliveryHeld.signal();
                        ports.releaseDelivery.wait (-1);
                    }

                    callback->handleIncomingMidiMessage (this, message);
                });
            }

            LateCallbackPorts& ports;
            MidiInputPortCallback* callback;
            std::atomic<bool> enabled { false };
            std::mutex callbackLock;
            std::thread thread;
        };

        juce::StringArray getInputNames() override                { return { "Varek-6 MIDI 1" }; }
        juce::StringArray getOutputNames() override               { return {}; }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return nullptr; }

        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputPortCallback* callback) override
        {
            if (index != 0)
                return nullptr;

            auto port = std::make_unique<Input> (*this, callback);
            opened = port.get();
            return port;
        }

        Input* opened = nullptr;
        bool holdDeliveries = false;
        juce::WaitableEvent deliveryHeld, releaseDelivery, destructorStarted;
    };
}

TEST (MIDIConnectionClosing, AMessageFromAnInputClosedUnderItsCallbackIsDroppedNotTakenForTheDaws)
{
    LateCallbackPorts ports;
    Connection connection (ports);
    connection.updateDeviceList (true, true);
    connection.openDevice (true, true, 0);
    ASSERT_NE (ports.opened, nullptr);

    const uint8_t reply[] = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 62, 0x4A, 0, 0, 0, 1, 2, 0xF7 };
    const juce::MidiMessage message (reply, (int) sizeof (reply));

    // While open, a message from the synthesizer's input is the synthesizer's.
    ports.opened->deliver (message);
    ports.opened->thread.join();
    EXPECT_EQ (drain (connection.synthInputFifo).size(), sizeof (reply));

    // A delivery gets past the port's flag, then the port is closed under it: stop() returns
    // at once, and the closing waits in the port's destructor for the callback to end.
    ports.holdDeliveries = true;
    ports.opened->deliver (message);
    ASSERT_TRUE (ports.deliveryHeld.wait (patience));

    std::thread closer ([&] { connection.closeDevice (true, true, 0); });
    ASSERT_TRUE (ports.destructorStarted.wait (patience));

    // The callback now runs for a port no list names any more.
    ports.releaseDelivery.signal();
    closer.join();

    EXPECT_TRUE (drain (connection.dawInputFifo).empty()) << "a reply echoed back to the synthesizer as DAW input";
    EXPECT_TRUE (drain (connection.synthInputFifo).empty());
    EXPECT_EQ (connection.getInfoMessage (synthInputMessage), juce::String ("Closing device"));
}

TEST_F (ConnectionTest, PortsAreLookedAtLessOftenWhileNothingChangesAndAtOnceAgainAfterAChange)
{
    auto callsUntilFound = [&] (const juce::String& name)
    {
        for (int call = 1; call <= 10; ++call)
        {
            connection.autoConnectMIDI();
            if (connection.findDeviceWithName (name, true, true) != nullptr)
                return call;
        }
        return 0;
    };

    // The first looks: one per call.
    for (int call = 1; call <= MIDIConnection::quietScansBeforeSlowing; ++call)
    {
        connection.autoConnectMIDI();
        EXPECT_EQ (connection.getNumPortScans(), call);
    }

    // Nothing changes: one look in every slowScanEvery calls.
    const int before = connection.getNumPortScans();
    for (int call = 0; call < 10 * MIDIConnection::slowScanEvery; ++call)
        connection.autoConnectMIDI();
    EXPECT_EQ (connection.getNumPortScans() - before, 10);

    // A synthesizer plugged in meanwhile is still found within those calls...
    ports.plugIn ("Varek-6 MIDI 1");
    const int found = callsUntilFound ("Varek-6 MIDI 1");
    EXPECT_GE (found, 1);
    EXPECT_LE (found, MIDIConnection::slowScanEvery);

    // ... and from then on every call looks again for a while.
    const int afterChange = connection.getNumPortScans();
    for (int call = 0; call < 5; ++call)
        connection.autoConnectMIDI();
    EXPECT_EQ (connection.getNumPortScans() - afterChange, 5);
}

TEST_F (ConnectionTest, AMissingMidiSystemIsToldOnceWhenItChanges)
{
    struct NoSystem : public VirtualMidiPortSystem
    {
        juce::String problem = "No MIDI system found (ALSA sequencer /dev/snd/seq): running without MIDI ports";
        juce::String getProblem() override   { return problem; }
    } noSystem;

    Connection withoutSystem { noSystem };
    juce::StringArray told;
    withoutSystem.onMidiSystemProblemChanged = [&] (const juce::String& text) { told.add (text); };

    for (int call = 0; call < 40; ++call)
        withoutSystem.autoConnectMIDI();

    EXPECT_EQ (told, juce::StringArray (noSystem.problem));
    EXPECT_EQ (withoutSystem.getMidiSystemProblem(), noSystem.problem);

    noSystem.problem.clear();
    for (int call = 0; call < 40; ++call)
        withoutSystem.autoConnectMIDI();

    EXPECT_EQ (told.size(), 2);
    EXPECT_EQ (told[1], juce::String());
}
