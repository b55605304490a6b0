/*
 * Runs the MIDI transceiver against fake output ports to check routing, NRPN running state, paced
 * transfers, patch bookkeeping and the assembly of SysEx replies. A test calls one transceiver
 * method, then takes the sends that the ports recorded and compares their bytes, their order and
 * the text lines shown to the user. Messages sent at once are in the record when the call returns;
 * paced ones stay in the scheduler's queue until the test moves `sendClock` and has them emitted.
 * NRPN timing runs on a second clock, `clock`, so the two kinds of time move apart from each
 * other. Both clocks stand still unless a test changes them.
 */
#include "midi/MIDITransceiver.h"
#include "midi/TransferStatus.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchRecord.h"
#include "protocol/SysExCodec.h"

#include <gtest/gtest.h>

namespace
{
    /** What an output was asked to send, in the order asked, across all outputs. A paced
        message carries the moment it was due as its time stamp; one sent at once carries 0. */
    struct Call
    {
        juce::String port;
        // Derived from `due != 0`, so a paced message due at exactly 0 would look like one sent at
        // once. The scheduling clock starts at 5000000, well away from that value.
        bool timed = false;
        std::vector<uint8_t> bytes;
        double due = 0;
        double at = 0;   // the scheduling clock when it was sent, where the test gives one
    };

    /** Ports whose outputs record every send: the pacing arithmetic is checked exactly on
        the scheduler's clock, which the test moves. */
    struct RecordingPorts : public MidiPortSystem
    {
        // Holds a reference to the ports that opened it and writes into their list, so the ports
        // must outlive each output. The fixture declares `ports` before the transceiver, which is
        // therefore destroyed first.
        struct Output : public MidiOutputPort
        {
            Output (RecordingPorts& p, juce::String n) : ports (p), name (std::move (n)) {}
            juce::String getName() const override { return name; }
            void sendMessageNow (const juce::MidiMessage& m) override { record (m, m.getTimeStamp()); }
            // Each event of the block becomes a call of its own, in buffer order. Its position in
            // the buffer is dropped and 0 recorded as due time, which is what marks it as not
            // paced.
            void sendBlockOfMessagesNow (const juce::MidiBuffer& b) override
            {
                for (const auto e : b)
                    record (e.getMessage(), 0.0);
            }

            void record (const juce::MidiMessage& m, double due)
            {
                // The bytes are copied into the call because this pointer leads into the message,
                // which may be a temporary, as in the block loop above.
                const auto* raw = m.getRawData();
                ports.calls.push_back ({ name, due != 0.0, std::vector<uint8_t> (raw, raw + m.getRawDataSize()), due,
                                         ports.emissionClock != nullptr ? *ports.emissionClock : 0.0 });
            }

            RecordingPorts& ports;
            juce::String name;
        };

        juce::StringArray outputs { "DAW Port", "Varek-6 MIDI 1" };
        std::vector<Call> calls;
        // Null unless a test points it at its scheduling clock; `at` is then 0 in each call. The
        // pacing test sets it, to measure when messages really left and not just when they were
        // due.
        const double* emissionClock = nullptr;

        juce::StringArray getInputNames() override { return {}; }
        juce::StringArray getOutputNames() override { return outputs; }
        // No input is opened here: the tests hand incoming messages straight to
        // processMidiInMessage with a source number.
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputPortCallback*) override { return nullptr; }
        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            if (! juce::isPositiveAndBelow (index, outputs.size()))
                return nullptr;
            return std::make_unique<Output> (*this, outputs[index]);
        }

        // Leaves the list empty, so each call returns what was sent since the one before. Tests
        // also call it and drop the result, to forget sends that belong to the setup.
        std::vector<Call> take() { return std::exchange (calls, {}); }
    };

    // Makes the transceiver usable without a worker: `run` does nothing, and a complete incoming
    // NRPN is copied into `applied` where a test can count it, with no patch being changed.
    struct Transceiver : public MIDITransceiver
    {
        using MIDITransceiver::MIDITransceiver;
        void run() override {}
        void processMIDIControllerChangeMessage (NRPNmessage_t* m) override { applied.push_back (*m); }
        std::vector<NRPNmessage_t> applied;
    };

    std::vector<uint8_t> bytesOf (std::initializer_list<int> values)
    {
        std::vector<uint8_t> v;
        for (int x : values)
            v.push_back ((uint8_t) x);
        return v;
    }

    juce::MidiMessage sysEx (const std::vector<uint8_t>& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    struct TransceiverTest : public ::testing::Test
    {
        // With `ownThread` off nothing paced leaves until a test calls emitDue. The clock is
        // captured by reference, so moving the variable moves the scheduler's time; it must live
        // as long as the scheduler does.
        static OutputScheduler::Options manualPacing (double& clock)
        {
            OutputScheduler::Options options;
            options.clock = [&clock] { return clock; };
            options.ownThread = false;
            return options;
        }

        /** Moves the scheduling clock from message to message until everything paced is out. */
        void emitAll()
        {
            auto& scheduler = transceiver.getScheduler();
            // A negative due time means that the queue is empty, which is what ends the loop. Due
            // times are asked for again after each emission, since emitting changes the queue.
            for (double next = scheduler.getNextDue(); next >= 0.0; next = scheduler.getNextDue())
            {
                // The clock is only moved forward: if a test has already gone past the next due
                // time, taking `next` as it is would turn time back.
                sendClock = std::max (sendClock, next);
                scheduler.emitDue();
            }
        }

        TransceiverTest()
        {
            transceiver.setMillisecondClock ([this] { return clock; });
            transceiver.autoConnectMIDI();
            // Both calls pass index 0, although the two names stand at 0 and 1 in `outputs`: the
            // index counts within the kind that the second flag picks.
            transceiver.openDevice (false, true, 0);    // synth output
            transceiver.openDevice (false, false, 0);   // DAW output
            // Forgets whatever connecting and opening may have sent, so a test's first take holds
            // its own sends alone.
            ports.take();
        }

        void markTexts()
        {
            // Puts "-" in the line of each message kind. A line that still reads "-" afterwards
            // was not written, which an old text left in place could not show.
            for (int k = 0; k < numMessageKinds; ++k)
                transceiver.sendMessageToHw ("-", k);
        }

        std::vector<std::vector<uint8_t>> sentTo (const juce::String& port, const std::vector<Call>& calls)
        {
            std::vector<std::vector<uint8_t>> out;
            for (auto& c : calls)
                if (c.port == port)
                    out.push_back (c.bytes);
            return out;
        }

        RecordingPorts ports;
        // Milliseconds on the scheduler's clock. It is declared before `transceiver`, whose
        // options keep a reference to it from construction on.
        double sendClock = 5000000.0;
        Transceiver transceiver { ports, manualPacing (sendClock) };
        // Milliseconds for the NRPN running state. It is read through the lambda set in the
        // constructor, so a test can let 450 ms pass here without any paced message falling due.
        uint32_t clock = 100000;
    };

    const juce::String synthPort ("Varek-6 MIDI 1");
    const juce::String dawPort ("DAW Port");
}

//==============================================================================
TEST_F (TransceiverTest, IncomingMessagesAreRoutedByTheirSourceKindAndTheThruSwitches)
{
    // A whole SysEx message of six bytes whose header is not the 00 3B 6D found in the packets
    // built elsewhere in these tests. The "0 bytes" expected when the synthesizer sends it is the
    // count received before it, not its own length.
    const auto otherSysEx = bytesOf ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 });

    struct Case
    {
        const char* what;
        int source;
        juce::MidiMessage message;
        bool thru, forwardSysEx;
        const char* order;   // D = DAW output, S = synth output, in the order they received it
        // Indexed by message kind. As the cases show, the order is synth input, DAW input, synth
        // output, DAW output.
        const char* texts[4];
    };

    // The rules behind the rows: what the DAW sends goes to the synth, and with thru on also to
    // the DAW, which then gets it first. The synthesizer's own messages go nowhere except the NRPN
    // controllers 99, 98, 6 and 38, and SysEx when forwarding is on, which go to the DAW. Injected
    // notes and plain controllers go to both whatever the thru switch says, injected NRPN
    // controllers to the DAW alone, injected SysEx and aftertouch nowhere. Pitch wheel values show
    // as low then high 7 bits: 8193 is 64 * 128 + 1, hence "1 64".
    const Case cases[] = {
        { "synth SysEx, forwarding off", 1, sysEx (otherSysEx), false, false, "",
          { "Received SysEx... 0 bytes", "-", "-", "-" } },
        { "synth SysEx, forwarding on", 1, sysEx (otherSysEx), false, true, "D",
          { "Received SysEx... 0 bytes", "-", "-", "SysEx pass through" } },
        { "DAW SysEx", 0, sysEx (otherSysEx), true, true, "S",
          { "-", "SysEx from DAW", "SysEx in: 6 bytes", "-" } },
        { "injected SysEx", 2, sysEx (otherSysEx), true, true, "", { "-", "-", "-", "-" } },

        { "DAW controller, thru off", 0, juce::MidiMessage::controllerEvent (1, 7, 100), false, false, "S",
          { "-", "Volume (coarse) 100", "Volume (coarse) 100", "-" } },
        { "DAW controller, thru on", 0, juce::MidiMessage::controllerEvent (1, 3, 9), true, false, "DS",
          { "-", "controller: 3 9", "controller: 3 9", "controller: 3 9" } },
        { "synth controller", 1, juce::MidiMessage::controllerEvent (1, 7, 100), true, true, "", { "-", "-", "-", "-" } },
        { "injected controller", 2, juce::MidiMessage::controllerEvent (1, 1, 64), false, false, "DS",
          { "-", "Modulation Wheel (coarse) 64", "-", "Modulation Wheel (coarse) 64" } },

        { "DAW NRPN controller, thru off", 0, juce::MidiMessage::controllerEvent (1, 99, 5), false, false, "S",
          { "-", "Sent MIDI Thru data", "Non-registered Parameter (coarse) 5", "-" } },
        { "DAW NRPN controller, thru on", 0, juce::MidiMessage::controllerEvent (1, 98, 5), true, false, "DS",
          { "-", "Sent MIDI Thru data", "Non-registered Parameter (fine) 5", "Sent MIDI Thru data" } },
        { "synth NRPN controller", 1, juce::MidiMessage::controllerEvent (1, 6, 1), false, false, "D",
          { "Data Entry (coarse) 1", "-", "-", "Sent MIDI Thru data" } },
        { "injected NRPN controller", 2, juce::MidiMessage::controllerEvent (1, 38, 2), false, false, "D",
          { "Data Entry (fine) 2", "-", "-", "Sent MIDI Thru data" } },

        { "DAW note on with velocity 0", 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), false, false, "S",
          { "-", "Note off: C1 vel = 0", "Note off: C1 vel = 0", "-" } },
        { "DAW note, thru on", 0, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), true, false, "DS",
          { "-", "Note on: C#1 vel = 90", "Note on: C#1 vel = 90", "Note on: C#1 vel = 90" } },
        { "synth note", 1, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), true, true, "",
          { "Note on: A1 vel = 100", "-", "-", "-" } },
        { "injected note", 2, juce::MidiMessage::noteOff (1, 48, (juce::uint8) 10), false, false, "DS",
          { "-", "Note off: C0 vel = 10", "-", "Note off: C0 vel = 10" } },

        { "DAW aftertouch", 0, juce::MidiMessage::aftertouchChange (1, 60, 33), false, false, "S",
          { "-", "Aftertouch 60 33", "Aftertouch 60 33", "-" } },
        { "synth aftertouch", 1, juce::MidiMessage::aftertouchChange (1, 60, 33), true, false, "",
          { "Aftertouch 60 33", "-", "-", "-" } },
        { "injected aftertouch", 2, juce::MidiMessage::aftertouchChange (1, 60, 33), true, false, "", { "-", "-", "-", "-" } },
        { "DAW pitch wheel, thru on", 0, juce::MidiMessage::pitchWheel (1, 8192), true, false, "DS",
          { "-", "Pitch Wheel 0 64", "Pitch Wheel 0 64", "Pitch Wheel 0 64" } },
        { "synth pitch wheel", 1, juce::MidiMessage::pitchWheel (1, 8193), false, false, "",
          { "Pitch Wheel 1 64", "-", "-", "-" } },
        { "DAW program change", 0, juce::MidiMessage::programChange (1, 5), false, false, "S",
          { "-", "data received", "data received", "-" } },
        { "synth channel pressure", 1, juce::MidiMessage::channelPressureChange (1, 5), true, true, "",
          { "data received", "-", "-", "-" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        transceiver.thruEnabled = c.thru;
        transceiver.forwardSysExToDAW = c.forwardSysEx;
        markTexts();

        transceiver.processMidiInMessage (c.message, c.source);
        auto calls = ports.take();

        juce::String order;
        const auto* raw = c.message.getRawData();
        const std::vector<uint8_t> bytes (raw, raw + c.message.getRawDataSize());
        for (auto& call : calls)
        {
            order << (call.port == dawPort ? "D" : "S");
            EXPECT_EQ (call.bytes, bytes);
            // Routed messages bypass the scheduler, so they carry no due time.
            EXPECT_FALSE (call.timed);
        }
        EXPECT_EQ (order, c.order);

        // All kinds are compared, not just those expected to change, so a text written to the
        // wrong line fails as well.
        for (int k = 0; k < numMessageKinds; ++k)
            EXPECT_EQ (transceiver.getInfoMessage (k), c.texts[k]) << "kind " << k;
    }
}

TEST_F (TransceiverTest, DestinationCodesPickTheOutputsAndReportWhenNoneIsOpen)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0);

    struct Case { int destination; bool thru, forward; const char* order; };
    // Codes 1 and 4 reach both outputs with thru off; 5, 7, 8 and 13 reach the synth alone and 14
    // the DAW alone. Code 15 depends on the SysEx forwarding switch, not on thru. 0, 16, 40 and -3
    // pick no output even with both switches on, so a code out of range is harmless.
    const Case cases[] = {
        { 0, true, true, "" },    { 1, false, false, "DS" }, { 4, false, false, "DS" },
        { 5, true, true, "S" },   { 7, true, true, "S" },    { 8, false, false, "S" },
        { 9, true, false, "DS" }, { 13, true, true, "S" },   { 14, false, false, "D" },
        { 15, true, false, "" },  { 15, false, true, "D" },  { 16, true, true, "" },
        { 40, true, true, "" },   { -3, true, true, "" },
    };

    for (auto c : cases)
    {
        transceiver.thruEnabled = c.thru;
        transceiver.forwardSysExToDAW = c.forward;
        markTexts();
        // The result is 0 for the codes that pick no output too, so 0 does not prove that anything
        // was sent. The recorded calls and the two text lines show that.
        EXPECT_EQ (transceiver.sendToOutputs (buffer, true, 0, c.destination, "sent"), 0);

        juce::String order;
        for (auto& call : ports.take())
            order << (call.port == dawPort ? "D" : "S");
        EXPECT_EQ (order, c.order) << "destination " << c.destination;
        EXPECT_EQ (transceiver.getInfoMessage (dawOutputMessage), order.contains ("D") ? "sent" : "-");
        EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), order.contains ("S") ? "sent" : "-");
    }

    // SysEx codes light the SysEx LED, the others the MIDI LED.
    transceiver.sysExOutActivity = transceiver.midiOutActivity = false;
    transceiver.sendToOutputs (buffer, true, 0, 7, "sent");
    EXPECT_TRUE (transceiver.sysExOutActivity);
    EXPECT_FALSE (transceiver.midiOutActivity);
    transceiver.sendToOutputs (buffer, true, 0, 12, "sent");
    EXPECT_TRUE (transceiver.midiOutActivity);

    transceiver.closeDevice (false, true, 0);
    transceiver.closeDevice (false, false, 0);
    transceiver.sendToOutputs (buffer, true, 0, 1, "sent");
    EXPECT_EQ (transceiver.getInfoMessage (dawOutputMessage), "No DAW port open");
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "No Varek device available.");
    // The send with code 12 had set this flag, so it must have been cleared since: with both
    // outputs closed the MIDI LED does not light for a message that went nowhere.
    EXPECT_FALSE (transceiver.midiOutActivity);
}

TEST_F (TransceiverTest, NRPNRunningStateIsForgottenAfter450Milliseconds)
{
    const NRPNmessage_t edit { 3, 17, 40, 5 };
    const auto all = std::vector<std::vector<uint8_t>> {
        bytesOf ({ 0xB0, 99, 3 }), bytesOf ({ 0xB0, 98, 17 }), bytesOf ({ 0xB0, 6, 40 }), bytesOf ({ 0xB0, 38, 5 }) };
    const auto lsbOnly = std::vector<std::vector<uint8_t>> { bytesOf ({ 0xB0, 38, 5 }) };

    struct Step { uint32_t at; bool allFour; };
    // A fixed start is needed because the loop moves `clock` itself, and the steps count from
    // here.
    const uint32_t t = clock;
    // The first send is not yet remembered, so the one at t + 100 still names the parameter in
    // full; t + 200 and t + 500 need controller 38 alone. At t + 600 only 100 ms have passed since
    // the last send, but 500 since the last full one: short sends do not renew the 450 ms.
    const Step steps[] = { { t, true }, { t + 100, true }, { t + 200, false }, { t + 500, false }, { t + 600, true } };

    for (auto s : steps)
    {
        clock = s.at;
        transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);
        auto calls = ports.take();
        EXPECT_EQ (sentTo (synthPort, calls), s.allFour ? all : lsbOnly) << "at t + " << (s.at - t);
        // An edit from the editor goes to the DAW exactly as to the synth, shortened or not.
        EXPECT_EQ (sentTo (dawPort, calls), sentTo (synthPort, calls));
    }
    // The numbers are hexadecimal: parameter 17 shows as 11 and value 40 as 28. A shortened send
    // lists just the parts that went out, as " 12 6" does further down for parameter 18 and value
    // 6.
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), " 3 11 28 5 from VarekEdit");

    // Another parameter on the same page: 98 and 38 (6 is unchanged).
    clock = t + 700;
    transceiver.sendNRPNtoMIDIOut ({ 3, 18, 40, 6 }, destDawNRPN);
    EXPECT_EQ (sentTo (synthPort, ports.take()),
               (std::vector<std::vector<uint8_t>> { bytesOf ({ 0xB0, 98, 18 }), bytesOf ({ 0xB0, 38, 6 }) }));
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), " 12 6 from DAW");
}

TEST_F (TransceiverTest, ChannelMessagesGoOutAtOnceBetweenThePacketsOfATransfer)
{
    transceiver.sendRate = 10000;
    std::vector<uint8_t> data;
    for (int packet = 0; packet < 3; ++packet)
    {
        // Each packet is filled with its own number, 1 to 3, between F0 and F7. Byte 1 of a sent
        // message then tells which packet it is, which the order check below relies on.
        std::vector<uint8_t> message (100, (uint8_t) (packet + 1));
        message.front() = 0xF0;
        message.back() = 0xF7;
        data.insert (data.end(), message.begin(), message.end());
    }

    ASSERT_EQ (transceiver.sendDataOverMIDIDirect (data.data(), (uint32_t) data.size(), 0), 300u);
    ASSERT_TRUE (transceiver.isSendTransferRunning());

    // The first packet goes; then an edit, a program change and a DAW controller passed
    // through, none of them refused or held back; then the rest of the transfer.
    auto& scheduler = transceiver.getScheduler();
    // Moves the clock just far enough for the first packet. The next cannot be due yet: 100 bytes
    // at 10000 bytes a second take 10 ms.
    sendClock = scheduler.getNextDue();
    ASSERT_EQ (scheduler.emitDue(), 1);

    transceiver.sendNRPNtoMIDIOut ({ 3, 20, 40, 7 }, destEditorNRPN);
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), " 3 14 28 7 from VarekEdit");
    transceiver.sendProgramChange (12);
    transceiver.processMidiInMessage (juce::MidiMessage::controllerEvent (1, 7, 100), sourceDaw);
    emitAll();

    const auto sent = sentTo (synthPort, ports.take());
    // Three packets, four controllers for the NRPN, one program change and one DAW controller. The
    // channel messages take places 1 to 6 because they leave during the calls, while packets 2 and
    // 3 wait for emitAll.
    ASSERT_EQ (sent.size(), 9u);
    EXPECT_EQ (sent[0][1], 1);
    EXPECT_EQ (sent[1], bytesOf ({ 0xB0, 99, 3 }));
    EXPECT_EQ (sent[4], bytesOf ({ 0xB0, 38, 7 }));
    EXPECT_EQ (sent[5], bytesOf ({ 0xC0, 12 }));
    EXPECT_EQ (sent[6], bytesOf ({ 0xB0, 7, 100 }));
    EXPECT_EQ (sent[7][1], 2);
    EXPECT_EQ (sent[8][1], 3);
    EXPECT_FALSE (transceiver.isSendTransferRunning());
}

TEST_F (TransceiverTest, NRPNFromTheDawMakesTheEditorNameItsOwnParameterAgain)
{
    const NRPNmessage_t edit { 3, 17, 40, 5 };
    transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);
    clock += 100;
    transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);   // remembered from here on
    clock += 10;
    transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);
    // Shows that the running state is in force before the DAW steps in. Without this, four
    // controllers at the end would prove nothing, since a full send would be due anyway.
    EXPECT_EQ (sentTo (synthPort, ports.take()).back(), bytesOf ({ 0xB0, 38, 5 }));

    // The DAW selects another parameter on the synthesizer through the thru path...
    for (auto [n, v] : { std::pair { 99, 7 }, { 98, 2 }, { 6, 10 }, { 38, 0 } })
        transceiver.processMidiInMessage (juce::MidiMessage::controllerEvent (1, n, v), sourceDaw);
    ports.take();

    // ... so the editor's next change, well within the 450 ms, names its own again.
    clock += 10;
    // The synthesizer now has 7/2 selected. Controller 38 alone would set the value 6 there and
    // not in 3/17, so a shortened send would change the wrong parameter.
    transceiver.sendNRPNtoMIDIOut ({ 3, 17, 40, 6 }, destEditorNRPN);
    EXPECT_EQ (sentTo (synthPort, ports.take()), (std::vector<std::vector<uint8_t>> {
                   bytesOf ({ 0xB0, 99, 3 }), bytesOf ({ 0xB0, 98, 17 }), bytesOf ({ 0xB0, 6, 40 }), bytesOf ({ 0xB0, 38, 6 }) }));
}

TEST_F (TransceiverTest, IncomingNRPNIsAppliedOnEveryController38OnceAllPartsWereSeen)
{
    auto cc = [] (int n, int v) { return juce::MidiMessage::controllerEvent (1, n, v); };

    transceiver.processMidiInMessage (cc (38, 9), sourceSynth);   // nothing seen yet
    EXPECT_TRUE (transceiver.applied.empty());

    // With and without the repeated 99, 98 and 6, from either source.
    for (auto [n, v] : { std::pair { 99, 2 }, { 98, 30 }, { 6, 64 }, { 38, 1 }, { 38, 2 }, { 98, 31 }, { 38, 3 } })
        transceiver.processMidiInMessage (cc (n, v), n == 98 ? sourceDaw : sourceSynth);

    ASSERT_EQ (transceiver.applied.size(), 3u);
    // Controller 38 is what completes an edit; the others are kept for the next one. The second
    // row repeats 2/30/64 from a lone 38, and the third takes a new 98 but still uses page 2 and
    // value 64. 98 comes from the DAW and the rest from the synth, so both sources feed one shared
    // selection.
    const int expected[3][4] = { { 2, 30, 64, 1 }, { 2, 30, 64, 2 }, { 2, 31, 64, 3 } };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& m = transceiver.applied[i];
        EXPECT_EQ ((int) m.page, expected[i][0]);
        EXPECT_EQ ((int) m.parameter, expected[i][1]);
        EXPECT_EQ ((int) m.valueMSB, expected[i][2]);
        EXPECT_EQ ((int) m.valueLSB, expected[i][3]);
    }
    EXPECT_TRUE (transceiver.midiInActivity);
}

TEST_F (TransceiverTest, ControllersOfTheMapGoToTheirKnobsAndNotThroughWhileOthersPassAsBefore)
{
    auto cc = [] (int channel, int n, int v) { return juce::MidiMessage::controllerEvent (channel, n, v); };
    transceiver.thruEnabled = true;
    // An NRPN key joins page and parameter into 14 bits: (2 << 7) | 30 is 286. The channel is part
    // of the key too, which is why controller 74 on channel 2 is left alone below.
    transceiver.boundControllers.setBound ({ { ControllerKey::Kind::controlChange, 1, 74 },
                                             { ControllerKey::Kind::nrpn, 1, (2 << 7) | 30 } });

    // Bound: nothing reaches either output, the line still shows what came in.
    transceiver.processMidiInMessage (cc (1, 74, 99), sourceDaw);
    EXPECT_TRUE (ports.take().empty());
    EXPECT_EQ (transceiver.getInfoMessage (dawInputMessage), juce::String ("Sound Brightness 99"));

    // Not bound (another channel): passed through as before, DAW first with thru on.
    transceiver.processMidiInMessage (cc (2, 74, 98), sourceDaw);
    auto calls = ports.take();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].port, dawPort);
    EXPECT_EQ (calls[1].bytes, bytesOf ({ 0xB1, 74, 98 }));

    // A controller's bound NRPN 2/30 is no parameter of the synthesizer's: only its 99 passes,
    // and nothing is applied to the editor's patch, not even a stray 38 after it.
    for (auto [n, v] : { std::pair { 99, 2 }, { 98, 30 }, { 6, 64 }, { 38, 1 } })
        transceiver.processMidiInMessage (cc (1, n, v), sourceDaw);
    calls = ports.take();
    // The 99 arrives before the 98, when the full number 286 is not known yet, so it cannot be
    // held back. 98, 6 and 38 are.
    EXPECT_EQ (sentTo (synthPort, calls), (std::vector<std::vector<uint8_t>> { bytesOf ({ 0xB0, 99, 2 }) }));
    // Unbinding first lets the stray 38 take the normal path. It would be applied as an edit of
    // 2/30 if the bound controllers had left a complete selection behind.
    transceiver.boundControllers.setBound ({});
    transceiver.processMidiInMessage (cc (1, 38, 2), sourceDaw);
    EXPECT_TRUE (transceiver.applied.empty());
    ports.take();

    // The synthesizer's own NRPN from the DAW is applied and passed on as before; the
    // synthesizer's controllers are never the map's.
    transceiver.boundControllers.setBound ({ { ControllerKey::Kind::controlChange, 1, 74 } });
    for (auto [n, v] : { std::pair { 99, 3 }, { 98, 1 }, { 6, 40 }, { 38, 0 } })
        transceiver.processMidiInMessage (cc (1, n, v), sourceDaw);
    EXPECT_EQ (sentTo (synthPort, ports.take()).size(), 4u);
    ASSERT_EQ (transceiver.applied.size(), 1u);
    EXPECT_EQ (transceiver.applied[0].page, 3);
    transceiver.processMidiInMessage (cc (1, 74, 5), sourceSynth);
    transceiver.processMidiInMessage (cc (1, 74, 6), sourceInjected);
    // The one message is the injected 74. The same controller from the synthesizer went nowhere,
    // and neither of the two counts as a move of the map, although 74 is bound at this point.
    EXPECT_EQ (sentTo (synthPort, ports.take()).size(), 1u) << "the editor's own controller goes out";

    ControllerMove moves[8];
    // The moves were gathered under the first map and are still there after setBound has replaced
    // it twice. Taking them is a separate step from receiving the controllers.
    const int n = transceiver.boundControllers.takeMoves (moves, 8);
    ASSERT_EQ (n, 3);
    EXPECT_EQ (moves[0].value, 99);
    // An NRPN yields a move at controller 6 and another at 38, with the value in 14 bits: 64 << 7
    // is 8192, and the 38 with value 1 then makes it 8193.
    EXPECT_EQ (moves[1].value, 64 << 7);
    EXPECT_EQ (moves[2].value, (64 << 7) | 1);
}

//==============================================================================
TEST_F (TransceiverTest, PacedMessagesNeverGoFasterThanTheRateHoweverLongTheTransfer)
{
    ports.emissionClock = &sendClock;

    struct Case { const char* what; uint32_t rate; bool firmware; size_t bytes; };
    const Case cases[] =
    {
        { "firmware of 1 MiB at the slowest rate (about 7 minutes)", 3044,   true,  1048576 },
        { "firmware at the fastest rate",                            110000, true,  20000 },
        { "data of 1 MB at the slowest rate (about 11 minutes)",     3044,   false, 1000000 },
        { "data at the default rate",                                33275,  false, 20000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        transceiver.sendRate = c.rate;
        // A pause between the cases, so that the last messages of one transfer cannot affect when
        // the first of the next is due.
        sendClock += 1000.0;
        const double queuedAt = sendClock;

        if (c.firmware)
        {
            transceiver.requestParameters.clearQuick();
            // The firmware path reads its image from `requestParameters`, not from an argument, so
            // the array has to be emptied and filled before each upload. 0x11 keeps the image
            // within 7 bits.
            transceiver.requestParameters.insertMultiple (0, 0x11, (int) c.bytes);
            ASSERT_EQ (transceiver.queueFirmware (0), MIDITransceiver::SendResult::queued);
        }
        else
        {
            std::vector<uint8_t> data (c.bytes, 0x22);
            for (size_t at = 0; at < data.size(); at += 87)
            {
                data[at] = 0xF0;
                // The last packet can be shorter than 87 bytes, and min keeps its F7 inside the
                // data: 20000 bytes are 229 packets of 87 and one of 77, which ends at index
                // 19999.
                data[std::min (at + 86, data.size() - 1)] = 0xF7;
            }
            ASSERT_EQ (transceiver.sendDataOverMIDIDirect (data.data(), (uint32_t) data.size(), 0, "Data"), (uint32_t) data.size());
        }

        emitAll();
        const auto calls = ports.take();
        // Guards the checks below, which would pass without testing anything if almost nothing had
        // been sent. The smallest data case makes 230 packets.
        ASSERT_GT (calls.size(), 100u);
        EXPECT_FALSE (transceiver.isSendTransferRunning());
        // Queued messages have a lead of up to 20 ms before the first is due; the small margin is
        // for rounding.
        EXPECT_LE (calls.front().at - queuedAt, 20.0 + 1e-6) << "the first goes at once";

        // Every message waits at least for the one before to pass at the rate, and the pace
        // never drops below half the rate either.
        size_t tooSoon = 0, tooLate = 0;
        for (size_t i = 1; i < calls.size(); ++i)
        {
            // The time in milliseconds that the message before needs at this rate: 87 bytes at
            // 3044 bytes a second take about 28.6 ms. The next message may then follow after 28.6
            // to 57.2 ms.
            const double wire = (double) calls[i - 1].bytes.size() * 1000.0 / c.rate;
            const double spacing = calls[i].at - calls[i - 1].at;
            // Violations are counted and checked once after the loop, since a wrong pace would
            // otherwise report thousands of single failures.
            tooSoon += spacing < wire - 1e-6 ? 1 : 0;
            tooLate += spacing > 2.0 * wire + 1e-6 ? 1 : 0;
        }

        EXPECT_EQ (tooSoon, 0u) << "of " << calls.size() << " messages";
        EXPECT_EQ (tooLate, 0u) << "of " << calls.size() << " messages";
    }
}

TEST_F (TransceiverTest, ATransferWhileAnotherRunsIsRefusedWholeUntilItsLastMessageIsOut)
{
    transceiver.sendRate = 10000;
    // Two packets of 500 bytes each. After the first has gone, exactly one is still queued, which
    // is the state the refusals below are tested in.
    std::vector<uint8_t> data (1000, 0x22);
    data[0] = 0xF0;
    data[499] = 0xF7;
    data[500] = 0xF0;
    data[999] = 0xF7;

    ASSERT_EQ (transceiver.sendDataOverMIDIDirect (data.data(), 1000, 0), 1000u);
    auto& scheduler = transceiver.getScheduler();
    sendClock = scheduler.getNextDue();
    ASSERT_EQ (scheduler.emitDue(), 1);
    ports.take();

    // The last packet is still to come: another transfer, firmware or a short request is refused.
    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (data.data(), 1000, 0), 0u);
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "Already busy sending!");
    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (data.data(), 500, 11000), 0u) << "chained only inside one transfer";
    // 1 means refused because a transfer runs. The same call returns 0 further down once the last
    // packet is out, and `sentNowhere` when no output is open.
    EXPECT_EQ (transceiver.sendSysEx ("Status request", 17, 0), 1);
    // Gives the upload an image to send, so that the refusal comes from the running transfer and
    // not from having no data.
    transceiver.requestParameters.add (1);
    EXPECT_FALSE (transceiver.sendFirmwareOverMIDI());
    // The refused calls left nothing behind: the one message is the last packet of the first
    // transfer.
    EXPECT_EQ (scheduler.getNumQueued(), 1);
    EXPECT_TRUE (ports.take().empty());

    // The thru path's offset 1 passes, even for SysEx.
    juce::MidiBuffer thru;
    thru.addEvent (juce::MidiMessage::controllerEvent (1, 99, 1), 0);
    EXPECT_EQ (transceiver.sendToOutputs (thru, true, 1, destDawNRPN, "Sent MIDI Thru data"), 0);
    EXPECT_EQ (sentTo (synthPort, ports.take()).size(), 1u);

    emitAll();
    EXPECT_EQ (sentTo (synthPort, ports.take()).size(), 1u) << "the last packet";
    EXPECT_FALSE (transceiver.isSendTransferRunning());
    EXPECT_EQ (transceiver.sendSysEx ("Status request", 17, 0), 0);
    EXPECT_EQ (sentTo (synthPort, ports.take()), (std::vector<std::vector<uint8_t>> {
                   bytesOf ({ 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 17, 0, 0xF7 }) }));
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "SysEx: Status request");
}

TEST_F (TransceiverTest, PartsChainedInOneTransferGoOutTogetherAndCancelDropsTheRest)
{
    transceiver.sendRate = 10000;
    // Two packets of four bytes. Two such parts make four packets and the 16 bytes that the
    // progress reports as its total.
    const uint8_t part[] = { 0xF0, 1, 2, 0xF7, 0xF0, 3, 4, 0xF7 };

    const auto block = std::make_shared<const juce::MemoryBlock> (part, sizeof (part));
    ASSERT_EQ (transceiver.queuePacedParts ("Memory restore", { block, block }, 10000, 0, 0), MIDITransceiver::SendResult::queued);
    EXPECT_EQ (transceiver.queuePacedParts ("Memory restore", { block }, 10000, 0, 0), MIDITransceiver::SendResult::busy)
        << "one at a time";
    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (part, sizeof (part), 0), 0u) << "nothing joins it";

    auto progress = transceiver.getScheduler().getProgress();
    EXPECT_EQ (progress.name, juce::String ("Memory restore"));
    EXPECT_EQ (progress.bytesTotal, 16);

    // Two packets out, then Cancel: the other two never go, and the line says how far it got.
    auto& scheduler = transceiver.getScheduler();
    // Two packets are 8 of the 16 bytes, the figures that the cancel text has to show. The clock
    // follows the due times by hand here because emitAll would empty the queue.
    for (int i = 0; i < 2; ++i)
    {
        sendClock = scheduler.getNextDue();
        scheduler.emitDue();
    }

    EXPECT_TRUE (transceiver.cancelSendTransfer());
    EXPECT_FALSE (transceiver.isSendTransferRunning());
    // With nothing running any more, Cancel reports false, so a caller can tell whether it stopped
    // something.
    EXPECT_FALSE (transceiver.cancelSendTransfer());
    EXPECT_EQ (scheduler.getNumQueued(), 0);
    EXPECT_EQ (sentTo (synthPort, ports.take()).size(), 2u);
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "Memory restore cancelled: 8 of 16 bytes sent");

    // Far beyond any due time the cancelled packets could have had, so one left in the queue would
    // go out now.
    sendClock += 1.0e6;
    EXPECT_EQ (scheduler.emitDue(), 0);
    EXPECT_TRUE (ports.take().empty());
}

TEST_F (TransceiverTest, DirectDataLimitsAndTransfersWithNoSynthOutputOpen)
{
    std::vector<uint8_t> big (1048576, 0);
    // Exactly 1 MiB is refused whole, while the pacing test sends 1000000 bytes in a single call.
    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (big.data(), 1048576, 0), 0u);
    // Empty data is not a failure: the offset passed in comes back unchanged and no transfer
    // starts.
    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (big.data(), 0, 1234), 1234u);
    EXPECT_FALSE (transceiver.isSendTransferRunning());

    // Data without a closing F7 goes as one message up to its end.
    const uint8_t open[] = { 0xF0, 5, 6 };
    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (open, 3, 0), 3u);
    emitAll();
    EXPECT_EQ (ports.take().at (0).bytes, bytesOf ({ 0xF0, 5, 6 }));

    // With no synthesizer output, nothing is paced, the send fails and the line says why:
    // whichever way a transfer goes, a send that went nowhere never counts as sent.
    transceiver.closeDevice (false, true, 0);
    const uint8_t two[] = { 0xF0, 1, 0xF7, 0xF0, 2, 0xF7 };
    const auto block = std::make_shared<const juce::MemoryBlock> (two, sizeof (two));
    transceiver.requestParameters.add (1);
    tAllParams patch {};
    // A patch that could not be sent must leave this value as it was. Otherwise the transceiver
    // would expect the synthesizer to hold a patch that never reached it.
    const auto crcBefore = transceiver.getExpectedSynthPatchCRC();

    EXPECT_EQ (transceiver.sendDataOverMIDIDirect (two, 6, 0), 0u);
    EXPECT_EQ (transceiver.queuePacedParts ("Memory restore", { block, block }, 10000, 0, 0), MIDITransceiver::SendResult::noOutput);
    EXPECT_EQ (transceiver.queueFirmware (0), MIDITransceiver::SendResult::noOutput);
    EXPECT_EQ (transceiver.sendPatch (0, patch), 0u);
    EXPECT_EQ (transceiver.getExpectedSynthPatchCRC(), crcBefore) << "the synthesizer got no patch";
    EXPECT_EQ (transceiver.sendSysEx ("Status request", 17, 0), MIDITransceiver::sentNowhere);
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "No output to Varek: nothing sent");
    EXPECT_FALSE (transceiver.isSendTransferRunning());
    EXPECT_TRUE (ports.take().empty());
}

TEST_F (TransceiverTest, ATransferWhoseOutputClosesStopsAndSaysSo)
{
    const uint8_t two[] = { 0xF0, 1, 0xF7, 0xF0, 2, 0xF7 };
    ASSERT_EQ (transceiver.sendDataOverMIDIDirect (two, 6, 0, "Patch bank"), 6u);
    transceiver.closeDevice (false, true, 0);

    // The loop in emitAll ends only when nothing is due any more, so the transfer has to leave the
    // queue although its output is gone.
    emitAll();
    EXPECT_FALSE (transceiver.isSendTransferRunning());
    EXPECT_EQ (transceiver.getScheduler().getNumQueued(), 0);
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "Patch bank stopped: Varek output closed");
}

TEST_F (TransceiverTest, FirmwareOf128BytesGoesAsThreePacketsTheLastWithoutData)
{
    transceiver.sendRate = 33275;
    for (int i = 0; i < 128; ++i)
        transceiver.requestParameters.add ((uint8_t) i);

    const double queuedAt = sendClock;
    EXPECT_TRUE (transceiver.sendFirmwareOverMIDI());
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "Sending Firmware data SysEx");
    EXPECT_EQ (transceiver.getScheduler().getProgress().name, juce::String ("Firmware"));

    // While it runs, a new upload is refused before its first packet.
    EXPECT_FALSE (transceiver.sendFirmwareOverMIDI());
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "Already busy sending!");

    emitAll();
    auto calls = ports.take();
    ASSERT_EQ (calls.size(), 3u);

    // First, middle and last packet. The first has three more header bytes than the others, so the
    // packets are 77, 74 and 10 bytes long. The image fills two packets of 64 exactly, and the
    // last still follows to mark the end.
    const int types[] = { 0x47, 0x48, 0x49 };
    const int dataBytes[] = { 64, 64, 0 };
    const int headerBytes[] = { 12, 9, 9 };
    uint32_t offset = 0;
    for (size_t i = 0; i < 3; ++i)
    {
        auto& b = calls[i].bytes;
        ASSERT_EQ ((int) b.size(), headerBytes[i] + dataBytes[i] + 1);
        EXPECT_EQ (std::vector<uint8_t> (b.begin(), b.begin() + 8), bytesOf ({ 0xF0, 0x00, 0x3B, 0x6D, 6, 1, 0, 70 }));
        EXPECT_EQ (b[8], types[i]);
        EXPECT_EQ (b.back(), 0xF7);
        if (dataBytes[i] > 0)
        {
            // The image holds its own indexes, so the first data byte tells where a packet's data
            // starts: 0 for the first and 64 for the second.
            EXPECT_EQ (b[(size_t) headerBytes[i]], (uint8_t) (i * 64));
        }
        // Firmware packets are due once the bytes before them have passed at the rate.
        EXPECT_NEAR (calls[i].due, queuedAt + 20.0 + offset * 1000.0 / 33275.0, 1e-6);
        // Sums whole packets, headers included, since those are the bytes that take time on the
        // wire. The packets are due at 20 ms, 20 + 77 * 1000 / 33275 = 22.3 ms and 20 + 151 * 1000
        // / 33275 = 24.5 ms after queueing.
        offset += (uint32_t) b.size();
    }
    // Told in what the packets carry: the image.
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "Firmware sent: 128 of 128 bytes");
}

TEST_F (TransceiverTest, APatchIsPackedSentPacedAndBecomesWhatTheSynthIsExpectedToHold)
{
    tAllParams patch {};
    for (int i = 0; i < 4096; ++i)
        patch.bytes[i] = (uint8_t) (i * 7);

    // The size follows from the packing. The patch goes out as 4100 raw bytes, four more than it
    // holds, so there are 64 packets of 64 bytes and one of 4. Each group of up to seven bytes
    // gains a flag byte, which makes 74 and 5. With ten bytes of framing per packet and three
    // extra in the first, that is 64 * 84 + 15 + 3 = 5394.
    EXPECT_EQ (transceiver.sendPatch (12, patch), 5394u);
    // The expected patch changes when the send is queued, before any packet has left. A change
    // applied during the send therefore works on the new patch.
    EXPECT_EQ (transceiver.getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (patch.bytes));
    EXPECT_EQ (transceiver.lastSentPatchCRC.load(), crcCalculator::crcFastSTMF4Patch (patch.bytes));

    // A program change during the send goes out at once.
    transceiver.sendProgramChange (12);
    auto pc = ports.take();
    EXPECT_EQ (sentTo (dawPort, pc).size(), 1u);
    EXPECT_EQ (sentTo (synthPort, pc), (std::vector<std::vector<uint8_t>> { bytesOf ({ 0xC0, 12 }) }));
    EXPECT_EQ (transceiver.getInfoMessage (synthOutputMessage), "program change 12");

    emitAll();
    auto calls = ports.take();
    ASSERT_EQ (calls.size(), 65u);
    EXPECT_EQ (calls[0].bytes[7], 50);
    EXPECT_EQ (calls[0].bytes[8], 0x47);
    EXPECT_EQ (std::vector<uint8_t> (calls[0].bytes.begin() + 9, calls[0].bytes.begin() + 12), bytesOf ({ 126, 12, 0 }));
    EXPECT_EQ (calls[64].bytes[8], 0x49);

    // Each change that reaches the synthesizer is applied to what it should hold.
    const NRPNmessage_t change { 3, 1, 0x41, 0 };
    transceiver.applyToExpectedSynthPatch (change);
    auto changed = patch;
    PatchParameterWriter::applyParameterChange (changed, change);
    EXPECT_EQ (transceiver.getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (changed.bytes));
    EXPECT_NE (transceiver.getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (patch.bytes));
    EXPECT_TRUE (transceiver.takeChangesOverwrittenByPatch().empty()) << "it came after the patch was in";
}

TEST_F (TransceiverTest, ChangesThatReachTheSynthWhileItsPatchIsOnTheWayAreHandedBackOnceItIsIn)
{
    tAllParams patch {};
    ASSERT_NE (transceiver.sendPatch (0, patch), 0u);

    const NRPNmessage_t change { 3, 1, 0x41, 0 };
    transceiver.applyToExpectedSynthPatch (change);
    // The rest of the patch would still overwrite the change, so sending it again now would be too
    // early. The list is held back until the transfer ends.
    EXPECT_TRUE (transceiver.takeChangesOverwrittenByPatch().empty()) << "not while the patch is on its way";

    emitAll();
    // Taking the list also clears it. The caller gets each change once and has to send it again
    // itself, because the patch that has just arrived does not contain it.
    const auto again = transceiver.takeChangesOverwrittenByPatch();
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].parameter, 1);
    EXPECT_TRUE (transceiver.takeChangesOverwrittenByPatch().empty()) << "handed back once";
}

TEST_F (TransceiverTest, ShortRequestsExpectAReplyExceptScreenshotAndStatus)
{
    const struct { uint8_t command; bool awaits; } cases[] = { { 20, true }, { 14, true }, { 16, false }, { 17, false }, { 10, false } };
    for (auto c : cases)
    {
        // The flag stays set from the case before, so without this reset the commands that expect
        // no reply would appear to await one.
        transceiver.awaitingReply = false;
        transceiver.sendSysEx ("x", c.command, 0);
        EXPECT_EQ (transceiver.awaitingReply.load(), c.awaits) << (int) c.command;
    }

    transceiver.closeDevice (false, true, 0);
    transceiver.awaitingReply = false;
    // The flag follows the command and not the outcome: with the output closed the request goes
    // nowhere, yet a reply counts as awaited.
    transceiver.sendSysEx ("get patch cmd", 20, 0);
    EXPECT_TRUE (transceiver.awaitingReply);
}

TEST (MIDITransceiverRates, SendRateChoicesFollowRepeatedSinglePrecisionSteps)
{
    // Each rate is 0.55 times the one before, and the fraction is cut off only in the result.
    // Cutting at each step would give 10065 * 0.55 = 5535, where 5536 is expected.
    const uint32_t expected[] = { 200000, 110000, 60500, 33275, 18301, 10065, 5536, 3044 };
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (MIDITransceiver::sendRateForChoice (n), expected[n]) << n;
}

//==============================================================================
namespace
{
    /** The packets of a reply as the synthesizer sends them, one vector per packet. */
    std::vector<std::vector<uint8_t>> replyPackets (uint8_t command, int itemSize)
    {
        std::vector<uint8_t> item ((size_t) itemSize);
        for (int i = 0; i < itemSize; ++i)
            item[(size_t) i] = (uint8_t) (i * 13 + 1);

        // The buffer is first made as large as the codec asks for, then cut to the length it
        // really wrote, so no unused bytes end up in the packets.
        std::vector<uint8_t> packed (SysExCodec::packedReplySize ((uint32_t) itemSize));
        packed.resize (SysExCodec::prepareSysExReplyPackets (packed.data(), item.data(), (uint32_t) itemSize, command, 6, 1));

        std::vector<std::vector<uint8_t>> packets;
        size_t start = 0;
        for (size_t i = 0; i < packed.size(); ++i)
        {
            // Packet contents are packed into 7-bit bytes, so F7 can only be the end of a packet
            // and serves as the place to cut. It stays with the packet it closes.
            if (packed[i] == 0xF7)
            {
                packets.emplace_back (packed.begin() + (long) start, packed.begin() + (long) i + 1);
                start = i + 1;
            }
        }
        return packets;
    }
}

TEST_F (TransceiverTest, AThreePacketReplyShowsItsProgressAndIsHandedOnAtItsLastPacket)
{
    auto packets = replyPackets (45, 256);   // 260 raw bytes: 64, 64, 64, 64, 4 -> five packets
    packets.erase (packets.begin() + 1, packets.begin() + 3);   // keep first, middle, last: still whole packets
    ASSERT_EQ (packets.size(), 3u);
    transceiver.replyReady = false;

    const size_t len0 = packets[0].size(), len1 = packets[1].size();
    // Each text gives the bytes received before the packet that triggers it. That is why the first
    // shows 0 and why the full length of the reply never appears.
    const juce::String progress[] = { "Received SysEx... 0 bytes",
                                      "Received SysEx... " + juce::String ((int) len0) + " bytes",
                                      "Received SysEx... " + juce::String ((int) (len0 + len1)) + " bytes" };

    for (size_t i = 0; i < 3; ++i)
    {
        transceiver.processMidiInMessage (sysEx (packets[i]), sourceSynth);
        EXPECT_EQ (transceiver.getInfoMessage (synthInputMessage), progress[i]);
        EXPECT_EQ (transceiver.replyReady.load(), i == 2);
    }

    EXPECT_EQ (transceiver.replyCommand, 45);
    EXPECT_TRUE (transceiver.sysExInActivity);
    std::vector<uint8_t> all;
    for (auto& p : packets)
        all.insert (all.end(), p.begin(), p.end());
    // The finished reply is handed on as raw packets, with framing and packing intact; decoding is
    // a later step. The receiving buffer and the assembler's count are back to empty, ready for
    // the next reply.
    EXPECT_EQ (std::vector<uint8_t> (transceiver.sysExProcessing->begin(), transceiver.sysExProcessing->end()), all);
    EXPECT_TRUE (transceiver.sysExReceiving->isEmpty());
    EXPECT_EQ (transceiver.getSysExAssembler().getNumBytesReceived(), 0);
}

TEST_F (TransceiverTest, ForeignManufacturerBytesDropThePartialReply)
{
    auto packets = replyPackets (50, 4096);
    transceiver.replyReady = false;
    transceiver.processMidiInMessage (sysEx (packets[0]), sourceSynth);
    transceiver.processMidiInMessage (sysEx (packets[1]), sourceSynth);

    auto foreign = packets[2];
    // Index 3 is the last byte of the manufacturer's ID 00 3B 6D. Changing this one byte is enough
    // for the packet to count as someone else's and to end the reply in progress.
    foreign[3] = 0x6E;
    transceiver.processMidiInMessage (sysEx (foreign), sourceSynth);
    EXPECT_EQ (transceiver.getInfoMessage (synthInputMessage), "aborted - SysEx not received correctly");
    EXPECT_TRUE (transceiver.sysExReceiving->isEmpty());
    EXPECT_EQ (transceiver.getSysExAssembler().getNumBytesReceived(), 0);

    // The rest of the broken reply ends without completing anything usable, and the
    // next whole reply is assembled from its own first byte.
    for (size_t i = 3; i < packets.size(); ++i)
        transceiver.processMidiInMessage (sysEx (packets[i]), sourceSynth);
    // The broken reply's tail contains a last packet, which may have raised the flag. Clearing it
    // here makes sure that the check below can only be met by the whole reply.
    transceiver.replyReady = false;

    std::vector<uint8_t> whole;
    for (auto& p : packets)
    {
        transceiver.processMidiInMessage (sysEx (p), sourceSynth);
        whole.insert (whole.end(), p.begin(), p.end());
    }
    ASSERT_TRUE (transceiver.replyReady);
    EXPECT_EQ (std::vector<uint8_t> (transceiver.sysExProcessing->begin(), transceiver.sysExProcessing->end()), whole);

    const uint32_t decoded = SysExCodec::convertRawMIDI (transceiver.sysExProcessing->getRawDataPointer(),
                                                         (uint32_t) transceiver.sysExProcessing->size());
    // The 4096 bytes of the item and four more that the packing added.
    EXPECT_EQ (decoded, 4100u);
}

TEST_F (TransceiverTest, AnRPNSelectOrAControllerResetEndsTheNRPNSelection)
{
    auto cc = [] (int n, int v) { return juce::MidiMessage::controllerEvent (1, n, v); };
    const NRPNmessage_t edit { 3, 17, 40, 5 };

    struct Case { const char* what; int controller; };
    const Case cases[] = { { "RPN MSB", 101 }, { "RPN LSB", 100 }, { "reset all controllers", 121 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The DAW sets parameter 7/2 ...
        transceiver.applied.clear();
        // A complete selection has to exist first. With nothing selected, a 38 would be ignored
        // anyway and the check after the RPN select would prove nothing.
        for (auto [n, v] : { std::pair { 99, 7 }, { 98, 2 }, { 6, 10 }, { 38, 0 } })
            transceiver.processMidiInMessage (cc (n, v), sourceDaw);
        ASSERT_EQ (transceiver.applied.size(), 1u);

        // ... the editor then changes its own, the second time as controller 38 alone ...
        clock += 1000;
        // The second added to the clock exceeds the 450 ms, so this send names the parameter in
        // full. The one 10 ms later can then be shortened, which the check on the last message
        // confirms.
        transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);
        clock += 10;
        transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);
        ASSERT_EQ (sentTo (synthPort, ports.take()).back(), bytesOf ({ 0xB0, 38, 5 }));

        // ... and the DAW selects an RPN (or resets every controller) and sets a value.
        transceiver.processMidiInMessage (cc (c.controller, 0), sourceDaw);
        // Taken with the old selection, this would be applied as 7/2 with value 3 and `applied`
        // would grow to two. After an RPN select or a controller reset, the value belongs to no
        // NRPN.
        transceiver.processMidiInMessage (cc (38, 3), sourceDaw);
        EXPECT_EQ (transceiver.applied.size(), 1u) << "the value is not taken for parameter 7/2";
        ports.take();

        // The synthesizer no longer has the editor's parameter selected: its next change names it.
        clock += 10;
        // Only 20 ms after the last full send and with the same value, this would normally be a
        // lone 38. Naming all four parts again is therefore due to what the DAW sent and not to
        // time.
        transceiver.sendNRPNtoMIDIOut (edit, destEditorNRPN);
        EXPECT_EQ (sentTo (synthPort, ports.take()), (std::vector<std::vector<uint8_t>> {
                       bytesOf ({ 0xB0, 99, 3 }), bytesOf ({ 0xB0, 98, 17 }), bytesOf ({ 0xB0, 6, 40 }), bytesOf ({ 0xB0, 38, 5 }) }));
    }
}
