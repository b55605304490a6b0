#include "midi/VirtualMidiPorts.h"
#include "model/PatchStore.h"
#include "model/RecordName.h"
#include "protocol/EngineListener.h"
#include "protocol/LinkCheck.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "sim/SimLossyLink.h"
#include "sim/SimMemory.h"
#include "sim/VarekSimulator.h"
#include "tests/MessageLoopWait.h"
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
    /** Hands the check what the engine addresses to it, as the window and the command-line
        tool do, and lets it take its waiting steps on every tick. */
    struct CheckListener : EngineListener
    {
        LinkCheck* check = nullptr;
        /** Called after each end was handed over, on the same step. */
        std::function<void()> afterEnded;

        void panelRedraw (bool) override                { if (check != nullptr) check->tick(); }
        void transferEnded (const TransferOutcome& outcome) override
        {
            if (check != nullptr)
                check->transferEnded (outcome);

            if (afterEnded)
                afterEnded();
        }
        void dataReceived (ReplyDestination destination, int kind, const juce::uint8* data, int size) override
        {
            if (check != nullptr)
                check->dataReceived (destination, kind, data, size);
        }
    };

    /** What of the synthesizer a check must leave as it was. */
    struct SynthState
    {
        std::vector<uint8_t> flash, presets, current;
        int program = 0;

        bool operator== (const SynthState& other) const
        {
            return flash == other.flash && presets == other.presets && current == other.current && program == other.program;
        }
    };

    /** The editor's engine, with preset patches of its own, against the simulated synthesizer.
        Paced sends run fifty times faster than real time; the engine's clock stands still
        unless a check moves it, so it asks for the synthesizer's status only at its first tick. */
    class LinkCheckTest : public ::testing::Test
    {
    protected:
        VirtualMidiPortSystem ports;
        VarekSimulator sim;
        PatchStore store;
        CheckListener listener;
        std::atomic<juce::uint32> engineNow { 5000 };
        std::unique_ptr<MIDIProcessor> engine;
        EngineSettings settings;

        void SetUp() override
        {
            sim.setByteRate (4000000.0);
            sim.plugInto (ports);

            // A sound of the synthesizer's own, other than any preset: what must come back.
            sim.withDevice ([] (SimDevice& d) { SimMemory::makeInitPatch (d.getMemory().currentPatch(), "Its own sound"); });

            OutputScheduler::Options scheduling;
            scheduling.speed = 50.0;
            engine = std::make_unique<MIDIProcessor> (&store, ports, [this] { return engineNow.load(); }, scheduling);

            settings.autoConnect = true;
            settings.sendRate = MIDITransceiver::sendRateForChoice (3);
            engine->updateMIDISettings (settings);
            engine->setListener (&listener);
        }

        void TearDown() override
        {
            engine->setListener (nullptr);
            engine.reset();
            sim.detach();
        }

        bool waitFor (std::function<bool()> condition, int timeoutMs = 20000)
        {
            return pumpUntil (condition, timeoutMs);
        }

        /** Connected, with the editor's patch sent once and the first status dealt with; then
            the synthesizer is given back a sound of its own, unlike the editor's. */
        void connect()
        {
            ASSERT_TRUE (waitFor ([&] { return engine->isSynthOutputOpen() && ! engine->isActivePatchSendPending()
                                               && ! engine->isSendTransferRunning() && ! engine->isRequestPending()
                                               && ! engine->isAwaitingWatchedReply(); }));
            ASSERT_TRUE (sim.waitUntilIdle (10000));
            ASSERT_TRUE (ports.waitUntilInputsDelivered (10000));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            sim.withDevice ([] (SimDevice& d) { SimMemory::makeInitPatch (d.getMemory().currentPatch(), "Its own sound"); });
        }

        SynthState synthState()
        {
            return sim.withDevice ([] (SimDevice& d)
            {
                auto& m = d.getMemory();
                SynthState s;
                s.flash.assign (m.flash(), m.flash() + SimMemory::flashSize);
                for (int p = 0; p < SimMemory::presetProgramCount; ++p)
                    s.presets.insert (s.presets.end(), m.presetProgram (p), m.presetProgram (p) + SimMemory::patchSize);
                s.current.assign (m.currentPatch(), m.currentPatch() + SimMemory::patchSize);
                s.program = m.getCurrentProgram();
                return s;
            });
        }

        std::unique_ptr<LinkCheck> makeCheck (int rounds = 3)
        {
            LinkCheck::Options options;
            options.settings = settings;
            options.rounds = rounds;
            auto check = std::make_unique<LinkCheck> (*engine, options);
            listener.check = check.get();
            return check;
        }

        void runToEnd (LinkCheck& check)
        {
            ASSERT_TRUE (waitFor ([&] { return check.isFinished(); }, 60000)) << check.getStepText();
            listener.check = nullptr;
        }
    };
}

TEST_F (LinkCheckTest, FindsTheFastestRateTheLossyCableCarriesAndLeavesTheSynthesizerAsItWas)
{
    connect();

    // Lossy above: 0 is a whole cable; 7 the worst, where only the slowest rate gets through.
    for (int lossyAbove : { 0, 3, 7 })
    {
        SCOPED_TRACE ("lossy above " + std::to_string (lossyAbove));
        sim.setLossyAbove (lossyAbove);
        const int droppedBefore = sim.getBytesDropped();
        const auto before = synthState();

        auto check = makeCheck();
        ASSERT_TRUE (check->start());
        runToEnd (*check);

        const auto& report = check->getReport();
        const int expected = juce::jmax (1, lossyAbove);
        EXPECT_TRUE (report.failure.isEmpty()) << report.failure;
        EXPECT_EQ (report.chosenChoice, expected);
        EXPECT_GE (report.roundTripMs, 0.0);
        EXPECT_TRUE (report.device.startsWith ("Varek-6")) << report.device;

        // Every faster rate tried once and failed as a lost patch does; the rate found passed
        // all its rounds.
        ASSERT_EQ ((int) report.rates.size(), expected);
        for (int i = 0; i + 1 < expected; ++i)
        {
            EXPECT_EQ (report.rates[(size_t) i].choice, i + 1);
            EXPECT_EQ (report.rates[(size_t) i].problem, LinkCheck::Problem::notTaken);
            EXPECT_EQ (report.rates[(size_t) i].roundsPassed, 0);
        }
        EXPECT_TRUE (report.rates.back().passed());
        EXPECT_EQ (report.rates.back().roundsPassed, 3);
        EXPECT_EQ (sim.getBytesDropped() > droppedBefore, lossyAbove > 1);

        // The sound it played is back, and nothing stored changed.
        EXPECT_TRUE (report.restored);
        EXPECT_TRUE (synthState() == before);
        EXPECT_TRUE (report.toText().contains ("Rate chosen: \"" + MIDITransceiver::sendRateName (expected) + "\""));
    }
}

TEST_F (LinkCheckTest, ADamagedOrMissingReplyIsReportedAsWhatWentWrong)
{
    connect();

    struct Case
    {
        SimFault fault;
        int replies;
        LinkCheck::Problem problem;
        bool clockMustMove;   // the engine gives up on a missing reply only as its time passes
    };

    const Case cases[] = {
        { SimFault::wrongChecksum, 2, LinkCheck::Problem::checksum, false },   // asked again once, damaged again
        { SimFault::wrongLength,   2, LinkCheck::Problem::length,   false },
        { SimFault::silence,       1, LinkCheck::Problem::noReply,  true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.problem);
        const auto before = synthState();

        auto check = makeCheck (1);

        // The reply spoilt is the first read back of a test patch: the fault is set in the very
        // step in which the sound read has arrived and the test patch was queued, long before
        // the patch is through and its read back asked for.
        bool injected = false;
        listener.afterEnded = [&]
        {
            if (! injected && check->getStepText().startsWith ("Trying"))
            {
                sim.injectFault (c.fault, c.replies, SysExCommand::patch);
                injected = true;
            }
        };

        ASSERT_TRUE (check->start());
        ASSERT_TRUE (waitFor ([&] { return injected; }));

        if (c.clockMustMove)
        {
            auto roundOpen = [&] { return ! check->isFinished() && check->getReport().rates.front().roundsTried == 0; };

            for (int step = 0; step < 600 && roundOpen(); ++step)
            {
                engineNow += 1000;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }
        }

        runToEnd (*check);
        listener.afterEnded = nullptr;
        sim.withDevice ([] (SimDevice& d) { d.clearFaults(); });

        const auto& report = check->getReport();
        ASSERT_FALSE (report.rates.empty());
        EXPECT_EQ (report.rates.front().choice, 1);
        EXPECT_EQ (report.rates.front().problem, c.problem);
        EXPECT_EQ (report.chosenChoice, 2);   // the next rate passed: the cable itself is whole
        EXPECT_TRUE (report.restored);
        EXPECT_TRUE (synthState() == before);
    }
}

TEST_F (LinkCheckTest, CancelledItStopsTryingPutsTheSoundBackAndTheEngineRateBack)
{
    connect();
    sim.setLossyAbove (7);
    const auto before = synthState();

    auto check = makeCheck();
    ASSERT_TRUE (check->start());
    ASSERT_TRUE (waitFor ([&] { return check->getReport().rates.size() >= 3; }));
    check->cancel();
    runToEnd (*check);

    const auto& report = check->getReport();
    EXPECT_TRUE (report.cancelled);
    EXPECT_EQ (report.chosenChoice, 0);
    EXPECT_LT (report.rates.size(), 7u);
    EXPECT_TRUE (report.restored);
    EXPECT_TRUE (synthState() == before);
    EXPECT_TRUE (report.toText().contains ("cancelled"));

    // The engine sends at the rate it was given again, not at a rate being tried.
    auto& scheduler = engine->getScheduler();
    tAllParams patch;
    std::memcpy (patch.bytes, before.current.data(), sizeof (patch.bytes));
    const auto endOffset = engine->sendPatch (LinkCheck::soundOnlyProgram, patch);
    ASSERT_GT (endOffset, 0u);
    ASSERT_TRUE (waitFor ([&] { return ! engine->isSendTransferRunning(); }));
    const auto progress = scheduler.getProgress();
    const double expectedMs = 2.0 * (double) progress.bytesTotal * 1000.0 / (double) settings.sendRate;
    EXPECT_NEAR (progress.lastDue - progress.startedAt, expectedMs, expectedMs * 0.25);
}

TEST_F (LinkCheckTest, WithNoSynthesizerItSaysSoAndSendsNothing)
{
    sim.detach();
    VirtualMidiPortSystem empty;
    MIDIProcessor lonely (&store, empty, [] { return (juce::uint32) 5000; });

    LinkCheck::Options options;
    options.settings = settings;
    LinkCheck check (lonely, options);
    bool told = false;
    check.onFinished = [&] { told = true; };

    EXPECT_FALSE (check.start());
    EXPECT_TRUE (check.isFinished());
    EXPECT_TRUE (told);
    EXPECT_TRUE (check.getReport().failure.startsWith ("No synthesizer")) << check.getReport().failure;
    EXPECT_TRUE (check.getReport().toText().contains ("No synthesizer"));
    EXPECT_FALSE (check.getReport().synthTouched);
    EXPECT_FALSE (lonely.isSendTransferRunning());
    EXPECT_FALSE (lonely.isRequestPending());
}

TEST (SimLossyLink, LosesBytesOnlyFromSysExPacedFasterThanItsRate)
{
    // Packets of 74 bytes spaced as the editor spaces them at each rate.
    auto lost = [] (int lossyAbove, int sentAt, bool immediate)
    {
        SimLossyLink link;
        link.setLossyAbove (lossyAbove);
        const double pace = SimLossyLink::paceOfChoice (sentAt);
        std::vector<juce::uint8> bytes (74, 0x10);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        int shorter = 0;

        for (int i = 0; i < 64; ++i)
        {
            const double due = immediate ? 0.0 : 20.0 + i * 74 * 1000.0 / pace;
            const auto out = link.carry (juce::MidiMessage (bytes.data(), (int) bytes.size(), due));
            EXPECT_EQ (out.getRawData()[0], 0xF0);
            EXPECT_EQ (out.getRawData()[out.getRawDataSize() - 1], 0xF7);
            shorter += out.getRawDataSize() < (int) bytes.size() ? 1 : 0;
        }

        EXPECT_EQ (link.getBytesDropped(), shorter);
        return shorter;
    };

    struct Case { int lossyAbove, sentAt; bool immediate; int lost; };
    const Case cases[] = {
        { 0, 1, false, 0 },                                  // a whole cable
        { 1, 1, false, 0 },                                  // nothing is sent faster than "fastest"
        { 4, 4, false, 0 },                                  // at the rate itself: whole
        { 4, 5, false, 0 },                                  // slower: whole
        { 4, 3, false, 63 / SimLossyLink::dropEvery },       // one faster: a byte now and then
        { 4, 1, false, 63 / SimLossyLink::dropEvery },
        { 7, 6, false, 63 / SimLossyLink::dropEvery },
        { 7, 1, true, 0 },                                   // sent at once, not paced: never measured
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.lossyAbove) + " / " + std::to_string (c.sentAt));
        EXPECT_EQ (lost (c.lossyAbove, c.sentAt, c.immediate), c.lost);
    }
}
