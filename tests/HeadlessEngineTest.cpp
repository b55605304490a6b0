#include "tests/MIDIProcessorProbe.h"
#include "midi/VirtualMidiPorts.h"
#include "model/PatchStore.h"
#include "protocol/EngineListener.h"
#include "protocol/MIDIProcessor.h"
#include "sim/SimMemory.h"
#include "sim/VarekSimulator.h"
#include "tests/SimLinkSpeed.h"
#include "tests/MessageLoopWait.h"
#include <gtest/gtest.h>

namespace
{
    /** What the engine reports, as a window would be told it. */
    struct RecordingListener : EngineListener
    {
        juce::Array<int> kinds;
        juce::Array<ReplyDestination> destinations;
        juce::MemoryBlock lastData;
        int redrawsWithChange = 0, ticks = 0;
        bool pendingSeen = false;

        void panelRedraw (bool changed) override              { ++ticks; redrawsWithChange += changed ? 1 : 0; }
        void pendingState (bool pending) override            { pendingSeen = pendingSeen || pending; }
        void dataReceived (ReplyDestination destination, int kind, const juce::uint8* data, int size) override
        {
            kinds.add (kind);
            destinations.add (destination);
            lastData.replaceAll (data, (size_t) size);
        }
    };

    /** An engine with no window: a preset store of its own, a listener and the simulated
        synthesizer on virtual ports. Its clock stands still, so the once-a-second work
        (ports, and a status request whose answer could make the engine send its patch
        again) happens once, at the first tick. */
    class HeadlessEngine : public ::testing::Test
    {
    protected:
        VirtualMidiPortSystem ports;
        VarekSimulator sim;
        PatchStore store;
        RecordingListener listener;
        std::unique_ptr<MIDIProcessor> engine;

        void SetUp() override
        {
            sim.setByteRate (cableBytesPerSecond);
            sim.plugInto (ports);

            engine = std::make_unique<MIDIProcessor> (&store, ports, [] { return (juce::uint32) 5000; });

            EngineSettings settings;
            settings.autoConnect = true;
            settings.sendRate = MIDITransceiver::sendRateForChoice (1);
            engine->updateMIDISettings (settings);
            engine->setListener (&listener);
        }

        void TearDown() override
        {
            engine->setListener (nullptr);
            engine.reset();
            sim.detach();
        }

        bool waitFor (std::function<bool()> condition, int timeoutMs = 10000)
        {
            return pumpUntil (condition, timeoutMs);
        }

        /** Places a request once the engine's own status request has left the place free,
            then waits for the reply to be dealt with, one way or the other. */
        void request (int number, std::function<TransferId()> place)
        {
            ASSERT_TRUE (waitFor ([&] { return place() != 0; }));
            ASSERT_TRUE (waitFor ([&] { return ! (probe (*engine).requestInFlight.load() && probe (*engine).requestNumber.load() == number); }));
            ASSERT_TRUE (waitFor ([&] { return ! engine->isAwaitingWatchedReply() && ! probe (*engine).replyForGui.load(); }));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }

        /** A new current patch in the synthesizer, unlike the editor's. */
        tAllParams changeSynthPatch (const char* name)
        {
            return sim.withDevice ([&] (SimDevice& d)
            {
                auto* patch = d.getMemory().currentPatch();
                SimMemory::makeInitPatch (patch, name);
                tAllParams copy;
                std::memcpy (&copy, patch, sizeof (copy));
                return copy;
            });
        }
    };
}

TEST_F (HeadlessEngine, AReceivedPatchGoesToWhoeverAskedForIt)
{
    // Connected: the editor's active patch has gone to the synthesizer, and the first tick's
    // status request has been answered and dealt with (an answer still on its way would find
    // the synthesizer's patch changed below and send the editor's over it). The clock stands
    // still, so once settled nothing more is asked.
    auto settled = [&]
    {
        return probe (*engine).synthOutputOpen.load() && ! engine->isActivePatchSendPending()
                && ! engine->isSendTransferRunning() && ! probe (*engine).requestInFlight.load()
                && ! engine->isAwaitingWatchedReply();
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE (waitFor (settled));
        ASSERT_TRUE (sim.waitUntilIdle (10000));
        ASSERT_TRUE (ports.waitUntilInputsDelivered (10000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    ASSERT_TRUE (settled());

    // Asked for by the librarian: handed to the listener for the librarian, the presets untouched.
    const auto before = store.getActivePatch();
    const auto forLibrarian = changeSynthPatch ("For librarian");
    request (MIDIProcessor::getPatch, [&] { return engine->requestPatch (ReplyDestination::librarian); });
    ASSERT_TRUE (waitFor ([&] { return ! listener.kinds.isEmpty(); }));
    ASSERT_EQ (listener.kinds, juce::Array<int> (MIDIProcessor::replyPatch));
    ASSERT_EQ (listener.destinations, juce::Array<ReplyDestination> (ReplyDestination::librarian));
    ASSERT_EQ (listener.lastData.getSize(), sizeof (tAllParams) + 4);
    EXPECT_EQ (std::memcmp (listener.lastData.getData(), &forLibrarian, sizeof (tAllParams)), 0);
    const auto afterLibrarian = store.getActivePatch();
    EXPECT_EQ (std::memcmp (&before, &afterLibrarian, sizeof (before)), 0);

    // Asked for by the Edit tab: the patch becomes the one being edited, the panel is redrawn,
    // and nothing is handed over.
    const int redraws = listener.redrawsWithChange;
    const auto forEditing = changeSynthPatch ("For editing");
    request (MIDIProcessor::getPatch, [&] { return engine->requestPatch (ReplyDestination::editedSound); });
    EXPECT_EQ (listener.kinds.size(), 1);
    const auto active = store.getActivePatch();
    EXPECT_EQ (std::memcmp (&forEditing, &active, sizeof (active)), 0);
    EXPECT_GT (listener.redrawsWithChange, redraws);

    // Asked for by the command-line tool, which shows no page at all: it gets it.
    const auto forTool = changeSynthPatch ("For the tool");
    request (MIDIProcessor::getPatch, [&] { return engine->requestPatch (ReplyDestination::commandLine); });
    ASSERT_TRUE (waitFor ([&] { return listener.kinds.size() == 2; }));
    EXPECT_EQ (listener.destinations[1], ReplyDestination::commandLine);
    EXPECT_EQ (std::memcmp (listener.lastData.getData(), &forTool, sizeof (tAllParams)), 0);
    const auto afterTool = store.getActivePatch();
    EXPECT_EQ (std::memcmp (&forEditing, &afterTool, sizeof (afterTool)), 0);
}

TEST_F (HeadlessEngine, WithoutAListenerTheTimerHandsNothingOver)
{
    engine->setListener (nullptr);
    ASSERT_TRUE (waitFor ([&] { return probe (*engine).synthOutputOpen.load(); }));
    ASSERT_TRUE (waitFor ([&] { return engine->requestDeviceInfo (ReplyDestination::maintenance) != 0; }));
    ASSERT_TRUE (waitFor ([&] { return probe (*engine).replyForGui.load(); }));

    // Held for whoever listens next, and handed over once one does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (probe (*engine).replyForGui.load());
    engine->setListener (&listener);
    ASSERT_TRUE (waitFor ([&] { return listener.kinds.contains (MIDIProcessor::replyDeviceInfo); }));
    EXPECT_GT (listener.ticks, 0);
}
