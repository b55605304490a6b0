#pragma once

// The engine's input processing fed arbitrary channel and system messages from the DAW, the
// synthesizer and the editor's own keyboard: what it passes on, to which port and in which
// order, and which parameter changes it assembles, checked against a model of the thru rules
// written from their table. Shared by the libFuzzer target and the unit test that replays the
// corpus, so both check exactly the same things.
//
// The engine is built once, without a window, on virtual ports whose far ends record what
// arrives; its worker thread and timer are stopped and every run drives its queues by hand
// from a clean receive state.

#include "tests/MIDIProcessorProbe.h"
#include "midi/MidiCodes.h"
#include "midi/VirtualMidiPorts.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchStore.h"
#include "protocol/MIDIProcessor.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace EngineInputCheck
{
    using Bytes = std::vector<uint8_t>;

    /** A windowless engine whose assembled parameter changes land in a preset store of its
        own (the windowless engine has none) and are recorded in order. */
    class ProbeEngine : public MIDIProcessor
    {
    public:
        ProbeEngine (MidiPortSystem& portSystem, PatchStore& storeToUse, Clock clockToUse)
            : MIDIProcessor (nullptr, portSystem, std::move (clockToUse), {}, Loops::startLater), store (storeToUse) {}

        ~ProbeEngine() override
        {
            stopThread (2000);
            // The ports go while this object is whole: an input thread calls into it.
            closeEverything();
        }

        void processMIDIControllerChangeMessage (NRPNmessage_t* message) override
        {
            applied.push_back (*message);
            PatchParameterWriter::applyToActivePatch (store, *message);
        }

        std::vector<NRPNmessage_t> applied;

    private:
        PatchStore& store;
    };

    /** Messages back to back in one buffer, so a run allocates nothing once the buffers have
        grown to the size the longest input needs. */
    struct MessageLog
    {
        Bytes bytes;
        std::vector<uint32_t> ends;

        void add (const uint8_t* m, size_t n)
        {
            bytes.insert (bytes.end(), m, m + n);
            ends.push_back ((uint32_t) bytes.size());
        }

        void clear()                                    { bytes.clear(); ends.clear(); }
        size_t size() const noexcept                    { return ends.size(); }
        bool operator== (const MessageLog& o) const     { return ends == o.ends && bytes == o.bytes; }
        bool operator!= (const MessageLog& o) const     { return ! (*this == o); }

        std::string describe() const
        {
            std::string text;
            size_t start = 0;
            for (auto end : ends)
            {
                text += "[";
                for (size_t i = start; i < end; ++i)
                    text += juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2).toStdString() + " ";
                text += "]";
                start = end;
            }
            return text;
        }
    };

    /** What a virtual port's far end received, in order. */
    struct Capture
    {
        std::mutex lock;
        MessageLog log;

        void add (const VirtualMidiEvent& event)
        {
            const std::lock_guard<std::mutex> l (lock);
            log.add (event.message.getRawData(), (size_t) event.message.getRawDataSize());
        }

        void clear()
        {
            const std::lock_guard<std::mutex> l (lock);
            log.clear();
        }
    };

    /** The thru rules and the NRPN assembly as the table gives them, to compare against. */
    struct Model
    {
        bool thru = false, forwardSysEx = false;
        uint8_t page = 0, parameter = 0, valueMSB = 0;
        int seen = 0;
        MessageLog toSynth, toDaw;
        std::vector<NRPNmessage_t> applied;

        void clear (bool thruOn, bool forwardSysExOn)
        {
            thru = thruOn;
            forwardSysEx = forwardSysExOn;
            page = parameter = valueMSB = 0;
            seen = 0;
            toSynth.clear();
            toDaw.clear();
            applied.clear();
        }

        void process (const Bytes& message, int source)    { process (message.data(), message.size(), source); }

        void process (const uint8_t* m, size_t n, int source)
        {
            const uint8_t status = m[0];
            const uint8_t type = status & 0xF0;
            auto toBoth = [&] (bool daw) { if (daw) toDaw.add (m, n); toSynth.add (m, n); };

            if (status == 0xF0)
            {
                if (source == sourceSynth && forwardSysEx)  toDaw.add (m, n);
                if (source == sourceDaw)                    toSynth.add (m, n);
                return;
            }

            if (type == 0xB0)
            {
                const int controller = m[1], value = m[2];

                if (controller == 6 || controller == 38 || controller == 98 || controller == 99)
                {
                    if (source == sourceDaw)  toBoth (thru);
                    else                      toDaw.add (m, n);

                    if (controller == 99)      { page = (uint8_t) value;      seen |= 1; }
                    else if (controller == 98) { parameter = (uint8_t) value; seen |= 2; }
                    else if (controller == 6)  { valueMSB = (uint8_t) value;  seen |= 4; }
                    else if (seen == 7)        applied.push_back ({ page, parameter, valueMSB, (uint8_t) value });
                    return;
                }

                if (source == sourceInjected)  toBoth (true);
                if (source == sourceDaw)       toBoth (thru);
                return;
            }

            if (type == 0x80 || type == 0x90)
            {
                if (source == sourceInjected)  toBoth (true);
                if (source == sourceDaw)       toBoth (thru);
                return;
            }

            // Aftertouch, pitch wheel, program change, channel pressure and system messages
            // only travel from the DAW.
            if (source == sourceDaw)
                toBoth (thru);
        }
    };

    class Fixture
    {
    public:
        // What the byte queues hold at most: one byte less than their size.
        static constexpr int inputQueueRoom = 16384 - 1;
        static constexpr int injectedQueueRoom = 1024 - 1;

        Fixture()
        {
            synth = ports.plugIn ("Varek-6 MIDI");
            daw = ports.plugIn ("DAW loopback");
            synth->setReceiver ([this] (const VirtualMidiEvent& e) { atSynth.add (e); });
            daw->setReceiver ([this] (const VirtualMidiEvent& e) { atDaw.add (e); });

            // Neither of the engine's loops runs: each input drains the queues itself.
            engine = std::make_unique<ProbeEngine> (ports, store, [this] { return clock.load(); });

            for (bool isInput : { true, false })
                for (bool isVarek : { true, false })
                {
                    engine->updateDeviceList (isInput, isVarek);
                    engine->openDevice (isInput, isVarek, 0);
                }

            synthInput = engine->getMidiDevice (0, true, true)->inDevice.get();
            dawInput = engine->getMidiDevice (0, true, false)->inDevice.get();
        }

        ~Fixture()
        {
            engine.reset();
            synth->setReceiver (nullptr);
            daw->setReceiver (nullptr);
        }

        /** Runs one input; empty when everything held. Input: a flags byte (bit 0 thru, bit 1
            SysEx forwarding), then tokens, each a selector byte (low two bits: 0 DAW, 1
            synthesizer, 2 editor's keyboard, 3 let the engine drain its queues now) followed,
            for a message, by its status byte and data bytes. */
        std::string run (const uint8_t* data, size_t size)
        {
            if (synthInput == nullptr || dawInput == nullptr)
                return "the fixture could not open its ports";

            resetState (size > 0 ? data[0] : 0);
            size_t at = size > 0 ? 1 : 0;

            while (at < size)
            {
                const int selector = data[at++] & 3;

                if (selector == 3)
                {
                    drain();
                    continue;
                }

                if (! takeMessage (data, size, at))
                    break;

                if (selector == sourceInjected)
                    inject();
                else
                    play (selector);
            }

            drain();
            return compare();
        }

    private:
        VirtualMidiPortSystem ports;
        std::shared_ptr<VirtualMidiDevice> synth, daw;
        Capture atSynth, atDaw;
        std::atomic<juce::uint32> clock { 100000 };
        PatchStore store;
        std::unique_ptr<ProbeEngine> engine;
        MidiInputPort* synthInput = nullptr;
        MidiInputPort* dawInput = nullptr;

        Model model;
        Bytes message;                 // the message being fed
        Bytes pendingBytes;            // fed, not yet drained, back to back
        struct Pending { int source; size_t start, length; };
        std::vector<Pending> pending;
        int queued[3] = {};            // bytes in each of the engine's queues

        void resetState (uint8_t flags)
        {
            engine->forgetReceivedData();
            probe (*engine).thruEnabled = (flags & 1) != 0;
            probe (*engine).forwardSysExToDAW = (flags & 2) != 0;
            engine->applied.clear();
            store.restoreEditedPatch (store.getPatchNumber());
            atSynth.clear();
            atDaw.clear();

            model.clear ((flags & 1) != 0, (flags & 2) != 0);
            pendingBytes.clear();
            pending.clear();
            std::fill (std::begin (queued), std::end (queued), 0);
        }

        /** One message from the bytes at `at` into `message`: the status byte made one, data
            bytes made data, SysEx running to the next byte that is not data and closed with F7.
            False when the input has ended. */
        bool takeMessage (const uint8_t* data, size_t size, size_t& at)
        {
            if (at >= size)
                return false;

            const uint8_t status = (uint8_t) (data[at++] | 0x80);
            message.clear();
            message.push_back (status);

            if (status == 0xF0)
            {
                while (at < size && data[at] < 0x80 && message.size() <= (size_t) inputQueueRoom)
                    message.push_back (data[at++]);

                if (at < size && data[at] == 0xF7)
                    ++at;

                message.push_back (0xF7);
                return true;
            }

            const int length = juce::MidiMessage::getMessageLengthFromFirstByte (status);

            for (int i = 1; i < length; ++i)
                message.push_back (at < size ? (uint8_t) (data[at++] & 0x7F) : 0);

            return true;
        }

        void addPending (int source, const uint8_t* m, size_t n)
        {
            pending.push_back ({ source, pendingBytes.size(), n });
            pendingBytes.insert (pendingBytes.end(), m, m + n);
        }

        /** As the input port's callback: the message lands in its source's queue. */
        void play (int source)
        {
            if (queued[source] + (int) message.size() > inputQueueRoom)
                drain();

            engine->handleIncomingMidiMessage (source == sourceSynth ? synthInput : dawInput,
                                               juce::MidiMessage (message.data(), (int) message.size()));

            // A message larger than the whole queue is dropped by the callback.
            if ((int) message.size() <= inputQueueRoom)
            {
                addPending (source, message.data(), message.size());
                queued[source] += (int) message.size();
            }
        }

        /** As the on-screen keyboard: a request that queues a channel message on our channel. */
        void inject()
        {
            if (queued[sourceInjected] + 3 > injectedQueueRoom)
                drain();

            const int length = juce::jmin ((int) message.size(), 3);

            if (length < 1 || ! engine->playMessage (juce::MidiMessage (message.data(), length)))
                return;

            uint8_t record[3] = {};
            std::memcpy (record, message.data(), (size_t) length);
            record[0] = (uint8_t) ((record[0] & 0xF0) | ((engine->midiChannel - 1) & 0x0F));
            addPending (sourceInjected, record, (size_t) juce::MidiMessage::getMessageLengthFromFirstByte (record[0]));
            queued[sourceInjected] += 3;
        }

        /** One pass of the worker over its queues, then the replies it completed. The model
            takes the messages in the worker's order: the keyboard's, the synthesizer's, the DAW's. */
        void drain()
        {
            engine->doTasks();
            engine->processCompletedReplies();

            for (int source : { (int) sourceInjected, (int) sourceSynth, (int) sourceDaw })
                for (const auto& p : pending)
                    if (p.source == source)
                        model.process (pendingBytes.data() + p.start, p.length, source);

            pendingBytes.clear();
            pending.clear();
            std::fill (std::begin (queued), std::end (queued), 0);
        }

        std::string compare()
        {
            if (atSynth.log != model.toSynth)
                return "the synthesizer received " + atSynth.log.describe() + ", expected " + model.toSynth.describe();
            if (atDaw.log != model.toDaw)
                return "the DAW received " + atDaw.log.describe() + ", expected " + model.toDaw.describe();

            const auto& got = engine->applied;
            if (got.size() != model.applied.size())
                return "applied " + std::to_string (got.size()) + " parameter changes, expected "
                       + std::to_string (model.applied.size());

            for (size_t i = 0; i < got.size(); ++i)
                if (std::memcmp (&got[i], &model.applied[i], sizeof (NRPNmessage_t)) != 0)
                    return "parameter change " + std::to_string (i) + " differs from the one received";

            if (! got.empty() && ! PatchStore::isPatchValid (store.getActivePatch().bytes))
                return "the active patch is no longer valid";

            for (int kind = 0; kind < numMessageKinds; ++kind)
                if (engine->getInfoMessage (kind).length() > 63)
                    return "a status line holds more than 63 characters";

            return {};
        }
    };

    /** The one fixture of the process, built at first use. */
    inline Fixture& fixture()
    {
        static Fixture* instance = new Fixture();   // lives until the process ends
        return *instance;
    }

    inline std::string checkInput (const uint8_t* data, size_t size)
    {
        return fixture().run (data, size);
    }
}
