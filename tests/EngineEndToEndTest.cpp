#include "tests/MIDIProcessorProbe.h"
#include "tests/SimEndToEndFixture.h"
#include "tests/LibrarianTestSupport.h"
#include "app/PageRequests.h"
#include "edit/MainComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "maintenance/Firmware.h"
#include "protocol/crcCalculator.h"
#include "sim/VarekSimulator.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int editTab = 0, settingsTab = 1, librarianTab = 2, firmwareTab = 3;


    bool sameBytes (const juce::MemoryBlock& block, const juce::uint8* bytes, size_t size)
    {
        return block.getSize() >= size && std::memcmp (block.getData(), bytes, size) == 0;
    }

    std::vector<juce::uint8> copyOf (const juce::uint8* bytes, size_t size)
    {
        return { bytes, bytes + size };
    }
}

/** The editor's engine against the simulated Varek-6; requests placed as the pages place them. */
class EngineEndToEnd : public SimEndToEnd
{
protected:
    /** Places a request, waiting while the engine still has another one pending. */
    void place (int request, juce::uint8 parameter = 0)
    {
        ASSERT_TRUE (h.waitUntil ([&] { return PageRequests::place (h.engine(), request, parameter) != 0; }));
    }

    juce::String synthInputText()   { return h.engine().getInfoMessage (synthInputMessage); }
};

TEST_F (EngineEndToEnd, EveryRequestIsAnsweredAndItsDataReachesItsPage)
{
    connect();
    auto& librarian = *h.window->patchPatternSequence;
    // What the synthesizer holds, copied while nothing else touches it.
    auto fromMemory = [&] (std::function<const juce::uint8* (SimMemory&)> where, size_t size)
    {
        return sim.withDevice ([&] (SimDevice& d) { return copyOf (where (d.getMemory()), size); });
    };

    // Things the editor does not have yet: another program playing, another pattern.
    sim.withDevice ([] (SimDevice& d) { d.getMemory().selectProgram (2); });

    const auto setupFile = h.folder.getChildFile ("global.setup");
    const auto backupFile = h.folder.getChildFile ("all.dat");
    h.dialogs.answerNextFileRequest (setupFile);
    h.dialogs.answerNextFileRequest (backupFile);

    struct Case
    {
        const char* what;
        int tab, request;
        juce::uint8 parameter;
        const char* text;
        int kind;
        std::function<bool()> arrived;
    };

    auto fileHolds = [] (const juce::File& file, const std::vector<juce::uint8>& bytes)
    {
        juce::MemoryBlock block;
        return file.loadFileAsData (block) && block.getSize() == bytes.size() && sameBytes (block, bytes.data(), bytes.size());
    };

    std::vector<juce::uint8> expected;
    auto expect = [&] (std::vector<juce::uint8> bytes) { expected = std::move (bytes); };

    const Case cases[] =
    {
        { "current patch to the librarian", librarianTab, 8, 0, "Received patch", MIDIProcessor::replyPatch,
          [&] { return sameBytes (librarian.getPatchSlots(), expected.data(), expected.size()); } },
        { "patch bank 3", librarianTab, 9, 3, "Received patch bank", MIDIProcessor::replyPatchBank,
          [&] { return sameBytes (librarian.getPatchSlots(), expected.data(), expected.size()); } },
        { "current pattern", librarianTab, 10, 0, "Received pattern", MIDIProcessor::replyPattern,
          [&] { return sameBytes (librarian.getPatternSlots(), expected.data(), expected.size()); } },
        { "pattern bank 6", librarianTab, 11, 6, "Received pattern bank", MIDIProcessor::replyPatternBank,
          [&] { return sameBytes (librarian.getPatternSlots(), expected.data(), expected.size()); } },
        { "current sequence", librarianTab, 12, 0, "Received sequence", MIDIProcessor::replySequence,
          [&] { return sameBytes (librarian.getSequenceSlots(), expected.data(), expected.size()); } },
        { "sequence bank 1", librarianTab, 13, 1, "Received sequence bank", MIDIProcessor::replySequenceBank,
          [&] { return sameBytes (librarian.getSequenceSlots(), expected.data(), expected.size()); } },
        { "device information", firmwareTab, 4, 0, "Received Varek info", MIDIProcessor::replyDeviceInfo,
          [&] { return h.window->firmware->getInfoText().contains ("Firmware version : 00010107"); } },
        { "setup data to a file", firmwareTab, 7, 0, "Received setup data", MIDIProcessor::replySetupData,
          [&] { return fileHolds (setupFile, expected); } },
        { "memory backup to a file", firmwareTab, 2, 0, "Received bulk data", MIDIProcessor::replyMemoryBackup,
          [&] { return fileHolds (backupFile, expected); } },
    };

    for (const auto& c : cases)
    {
        const int p = c.parameter;

        switch (c.request)
        {
            case 8:  expect (fromMemory ([] (SimMemory& m) { return m.currentPatch(); }, 4096)); break;
            case 9:  expect (fromMemory ([p] (SimMemory& m) { return m.patchBank (p); }, 204800)); break;
            case 10: expect (fromMemory ([] (SimMemory& m) { return m.currentPattern(); }, 2048)); break;
            case 11: expect (fromMemory ([p] (SimMemory& m) { return m.patternBank (p); }, 16384)); break;
            case 12: expect (fromMemory ([] (SimMemory& m) { return m.currentSequence(); }, 53248)); break;
            case 13: expect (fromMemory ([p] (SimMemory& m) { return m.sequenceBank (p); }, 425984)); break;
            case 7:  expect (fromMemory ([] (SimMemory& m) { return m.setupData(); }, 256)); break;
            case 2:  expect (fromMemory ([] (SimMemory& m) { return m.flash(); }, 3145728)); break;
            default: expected.clear(); break;
        }

        h.window->setActiveTab (c.tab);
        place (c.request, c.parameter);

        ASSERT_TRUE (h.waitUntil (c.arrived, 20000)) << c.what << ": " << synthInputText() << " / " << h.engine().getInfoMessage (synthOutputMessage) << " idle " << sim.waitUntilIdle (100) << " fifo " << probe (h.engine()).synthInputFifo.getNumReady() << " asm " << h.engine().getSysExAssembler().getNumBytesReceived() << " passes " << h.engine().getWorkerPassCount();
        EXPECT_EQ (synthInputText(), juce::String (c.text)) << c.what;
        // The tick that handed the data over may have looked at the status text just before
        // the worker wrote it; the next one shows it.
        h.tick();
        EXPECT_EQ (h.window->getMessageLineText (synthInputMessage), "VAREK IN: " + juce::String (c.text)) << c.what;
        EXPECT_EQ (probe (h.engine()).replyKind, c.kind) << c.what;
        EXPECT_FALSE (probe (h.engine()).awaitingReply.load()) << c.what;
        settle();
    }

    // Asked for by the Edit tab, the synthesizer's current patch becomes the one being edited.
    expect (fromMemory ([] (SimMemory& m) { return m.currentPatch(); }, 4096));
    ASSERT_NE (0, std::memcmp (h.common().getActivePatch().bytes, expected.data(), 4096));
    h.window->setActiveTab (editTab);
    ASSERT_TRUE (h.waitUntil ([&] { return h.engine().requestPatch (ReplyDestination::editedSound) != 0; }));
    ASSERT_TRUE (h.waitUntil ([&] { return std::memcmp (h.common().getActivePatch().bytes, expected.data(), 4096) == 0; }));
    ASSERT_TRUE (h.waitUntil ([&] { return h.window->mainComponent->getPatchNameText()
                                               == h.common().getCurrentPatchName().trimEnd(); }));
    EXPECT_EQ (synthInputText(), juce::String ("Received patch"));
}

TEST_F (EngineEndToEnd, WhileTheSynthPlaysAnotherPatchFiveStatusRepliesResendItAndTheSixthPasses)
{
    connect();
    auto& engine = h.engine();
    const auto editorsPatch = h.common().getActivePatch();

    // A status reply that matches: nothing is sent.
    {
        const int applied = stats().transfersApplied;
        h.secondTick();
        settle();
        EXPECT_EQ (probe (engine).statusMismatchCount, 0);
        EXPECT_EQ (stats().transfersApplied, applied);
        EXPECT_EQ (engine.getInfoMessage (synthOutputMessage), juce::String ("SysEx: Status request"));
    }

    // The synthesizer keeps playing something else: each time the editor's patch has been
    // taken, it goes back to its own program.
    auto playOwnProgram = [&] { sim.withDevice ([] (SimDevice& d) { d.getMemory().selectProgram (4); }); };
    playOwnProgram();

    const bool resent[] = { true, true, true, true, true, false, true };
    const int count[] = { 1, 2, 3, 4, 5, 0, 1 };

    for (int round = 0; round < 7; ++round)
    {
        const int applied = stats().transfersApplied;
        const int answered = stats().requestsAnswered;

        h.secondTick();
        ASSERT_TRUE (h.waitUntil ([&] { return stats().requestsAnswered > answered; }, 10000, false));
        settle();

        EXPECT_EQ (probe (engine).statusMismatchCount, count[round]) << "round " << round + 1;

        if (resent[round])
        {
            ASSERT_TRUE (h.waitUntil ([&] { return stats().transfersApplied > applied; }, 10000, false)) << round + 1;
            const bool synthHasEditorsPatch = sim.withDevice ([&] (SimDevice& d)
            {
                return std::memcmp (d.getMemory().currentPatch(), editorsPatch.bytes, 4096) == 0;
            });
            EXPECT_TRUE (synthHasEditorsPatch) << round + 1;
            playOwnProgram();
        }
        else
        {
            EXPECT_EQ (engine.getInfoMessage (synthOutputMessage), juce::String ("SysEx: Status request")) << round + 1;
            EXPECT_EQ (stats().transfersApplied, applied) << round + 1;
        }
    }
}

TEST_F (EngineEndToEnd, TheDisplayIsMirroredAtOnceOnTheEditTabThenPacedAfterEachReplyAndEverySecondWithout)
{
    connect();
    auto& engine = h.engine();
    auto screenshotsAnswered = [&] { return stats().requestsAnswered; };

    h.window->setActiveTab (settingsTab);
    h.common().saveAppPropertyBool (liveScreenshotId, true);
    ASSERT_TRUE (probe (engine).liveScreenshot.load());

    // Not on the Settings tab.
    {
        const int answered = screenshotsAnswered();
        ASSERT_TRUE (h.waitForWorkerPasses (3));
        sim.waitUntilIdle (10000);
        EXPECT_EQ (screenshotsAnswered(), answered);
    }

    // Selecting the Edit tab asks at once.
    const int before = screenshotsAnswered();
    h.window->setActiveTab (editTab);
    ASSERT_TRUE (h.waitUntil ([&] { return screenshotsAnswered() == before + 1; }, 10000, true));
    EXPECT_EQ (engine.getInfoMessage (synthOutputMessage), juce::String ("SysEx: bitmap cmd"));

    // Each reply lets the next be asked for, 40 ms after the last request at the soonest (25
    // pictures a second); each picture like the one before doubles the gap, up to 200 ms.
    auto askedAfter = [&] (int gapMs)
    {
        const int answered = screenshotsAnswered();
        h.now += (juce::uint32) gapMs - 1;
        EXPECT_TRUE (h.waitForWorkerPasses (3));
        EXPECT_TRUE (sim.waitUntilIdle (10000));
        EXPECT_EQ (screenshotsAnswered(), answered) << "not before " << gapMs << " ms";
        h.now += 1;
        // No timer ticks meanwhile: its once-a-second status request would be counted too.
        return h.waitUntil ([&] { return screenshotsAnswered() == answered + 1; }, 10000, false);
    };

    for (int gap : { 40, 80, 160, 200, 200 })
        ASSERT_TRUE (askedAfter (gap)) << gap;

    // A new picture (a knob turned on the synthesizer shows on its display) brings the
    // fastest pace back.
    sim.turnKnob (24, 1, 8192 + 2048, false);
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    for (int gap : { 200, 40, 80 })
        ASSERT_TRUE (askedAfter (gap)) << gap;

    // The status request the second of pictures made due goes out now, not in what follows.
    h.secondTick();
    ASSERT_TRUE (h.waitForWorkerPasses (3));
    ASSERT_TRUE (sim.waitUntilIdle (10000));

    // The copy on the page shows the synthesizer's display.
    const auto display = sim.withDevice ([] (SimDevice& d) { return d.getDisplay().getImage(); });
    ASSERT_TRUE (h.waitUntil ([&] { return std::memcmp (h.window->mainComponent->displayCopy.getShownPicture(), display.data(), 4096) == 0; }));
    const auto& image = h.window->mainComponent->displayCopy.getImage();
    int lit = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            lit += image.getPixelAt (x, y).getBrightness() > 0.0f ? 1 : 0;
    EXPECT_GT (lit, 100) << "the display's text is drawn";

    // Without replies, one request about every second.
    // The request the last picture allows goes out once its gap has passed; it is the first
    // one met by silence.
    sim.injectFault (SimFault::silence, 1000000, SysExCommand::screenshotRLE);
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    h.now += 200;
    ASSERT_TRUE (h.waitForWorkerPasses (3));
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    const int silent = screenshotsAnswered();

    h.now += 600;
    ASSERT_TRUE (h.waitForWorkerPasses (3));
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_EQ (screenshotsAnswered(), silent) << "not within the second";

    h.now += 500;
    ASSERT_TRUE (h.waitUntil ([&] { return screenshotsAnswered() == silent + 1; }, 10000, false))
        << "answered " << screenshotsAnswered() - silent << ", last sent: " << engine.getInfoMessage (synthOutputMessage)
        << ", awaiting a reply " << probe (engine).awaitingReply.load() << ", transfer running " << engine.isSendTransferRunning();
    ASSERT_TRUE (h.waitForWorkerPasses (3));
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_EQ (screenshotsAnswered(), silent + 1) << "one request, not a stream";

    // While a data reply is awaited, no screenshots at all...
    sim.withDevice ([] (SimDevice& d) { d.clearFaults(); });
    sim.injectFault (SimFault::silence, 1, SysExCommand::patch);
    h.window->setActiveTab (librarianTab);
    place (MIDIProcessor::getPatch);
    ASSERT_TRUE (h.waitUntil ([&] { return probe (engine).awaitingReply.load() && ! probe (engine).requestInFlight.load(); }));
    h.window->setActiveTab (editTab);
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    const int waiting = screenshotsAnswered();
    h.now += 2000;
    ASSERT_TRUE (h.waitForWorkerPasses (3));
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_EQ (screenshotsAnswered(), waiting);
    EXPECT_TRUE (probe (engine).awaitingReply.load());

    // ... until the wait is given up: twice the reply's time at the rate (4.7 kB at 110000
    // bytes a second) and 2 s. Then the display copy comes again.
    h.now += 200;
    ASSERT_TRUE (h.waitUntil ([&] { return ! probe (engine).awaitingReply.load(); }));
    ASSERT_TRUE (h.waitUntil ([&] { return screenshotsAnswered() > waiting; }));
}

TEST_F (EngineEndToEnd, EveryInjectedFaultIsReportedAndLosesNothingElse)
{
    connect();
    h.window->setActiveTab (librarianTab);
    auto& librarian = *h.window->patchPatternSequence;
    auto& engine = h.engine();

    // The item each request fetches, as the synthesizer holds it, and the librarian's slots
    // that receive it.
    auto itemFor = [&] (int request, int parameter)
    {
        return sim.withDevice ([&] (SimDevice& d)
        {
            auto& m = d.getMemory();
            switch (request)
            {
                case 8:  return copyOf (m.currentPatch(), 4096);
                case 9:  return copyOf (m.patchBank (parameter), 204800);
                case 10: return copyOf (m.currentPattern(), 2048);
                case 11: return copyOf (m.patternBank (parameter), 16384);
                default: return copyOf (m.currentSequence(), 53248);
            }
        });
    };

    auto slotsFor = [&] (int request) -> const juce::MemoryBlock&
    {
        return request <= 9 ? librarian.getPatchSlots()
                            : request <= 11 ? librarian.getPatternSlots() : librarian.getSequenceSlots();
    };

    struct Case
    {
        const char* what;
        SimFault fault;
        juce::uint8 replyCommand;
        int request;
        juce::uint8 parameter;
        juce::String text;        // the text the fault leaves; empty: nothing of its own
        bool waitEnds;
    };

    const Case cases[] =
    {
        // Damaged twice (once, it is asked for again at once and arrives whole); the wait ends
        // with the second, never on the watchdog.
        { "wrong checksum",       SimFault::wrongChecksum,       SysExCommand::patch,       8,  0, "Patch damaged twice: checksum error", true },
        { "wrong length",         SimFault::wrongLength,         SysExCommand::patchBank,   9,  2, "Patch bank damaged twice: wrong length", true },
        { "foreign manufacturer", SimFault::foreignManufacturer, SysExCommand::pattern,     10, 0, "aborted - SysEx not received correctly", false },
        { "cut short",            SimFault::cutShort,            SysExCommand::sequence,    12, 0, {}, false },
        { "silence",              SimFault::silence,             SysExCommand::patch,       8,  0, {}, false },
        { "garbage",              SimFault::garbage,             SysExCommand::patternBank, 11, 1, "aborted - SysEx not received correctly", false },
    };

    for (const auto& c : cases)
    {
        const juce::MemoryBlock slotsBefore = slotsFor (c.request);
        engine.sendMessageToHw ("-", synthInputMessage);

        const bool askedAgain = c.fault == SimFault::wrongChecksum || c.fault == SimFault::wrongLength;
        sim.injectFault (c.fault, askedAgain ? 2 : 1, c.replyCommand);
        place (c.request, c.parameter);

        // Asked for again, the second reply is still to come when the first is checked.
        if (askedAgain)
        {
            EXPECT_TRUE (h.waitUntil ([&] { return synthInputText() == c.text; })) << c.what << ": " << synthInputText();
        }

        settle();

        if (c.text.isNotEmpty())
            EXPECT_EQ (synthInputText(), c.text) << c.what;
        else
            EXPECT_TRUE (synthInputText() == "-" || synthInputText().startsWith ("Received SysEx...")) << c.what << ": " << synthInputText();

        EXPECT_EQ (probe (engine).awaitingReply.load(), ! c.waitEnds) << c.what;
        EXPECT_EQ (slotsFor (c.request), slotsBefore) << c.what;

        // Where the reply never arrived whole, the wait is given up once nothing more comes,
        // and the next request can go.
        if (! c.waitEnds)
        {
            h.now += 60000;
            ASSERT_TRUE (h.waitUntil ([&] { return ! probe (engine).awaitingReply.load(); })) << c.what;
            settle();
        }

        // The same request once more is answered whole.
        const auto item = itemFor (c.request, c.parameter);
        ASSERT_NE (0, std::memcmp (slotsFor (c.request).getData(), item.data(), item.size())) << c.what;
        place (c.request, c.parameter);
        ASSERT_TRUE (h.waitUntil ([&] { return sameBytes (slotsFor (c.request), item.data(), item.size()); })) << c.what;
        EXPECT_TRUE (synthInputText().startsWith ("Received ")) << c.what;
        EXPECT_FALSE (probe (engine).awaitingReply.load()) << c.what;
        settle();

        // Make the next case's slots differ from the synthesizer's again.
        librarian.populateAllPatches (std::vector<juce::uint8> (204800, 0).data());
        librarian.populateAllPatterns (std::vector<juce::uint8> (16384, 0).data());
        librarian.populateAllSequences (std::vector<juce::uint8> (425984, 0).data());
    }

    // A status reply cut short is a length error, and the next status is taken again.
    // The status request is no request in flight, so settling does not wait for its answer:
    // the answer's text is waited for.
    sim.injectFault (SimFault::cutShort, 1, SysExCommand::status);
    h.secondTick();
    settle();
    EXPECT_TRUE (h.waitUntil ([&] { return synthInputText().startsWith ("Incorrect sysex length: "); })) << synthInputText();
    EXPECT_TRUE (synthInputText().endsWith (" Expected: 20")) << synthInputText();
    h.secondTick();
    settle();
    EXPECT_TRUE (h.waitUntil ([&] { return synthInputText() == "Received status"; })) << synthInputText();
}

TEST_F (EngineEndToEnd, ARestoredMemoryImageIsWhatTheSynthHoldsAfterwards)
{
    connect();

    std::vector<juce::uint8> image (3145728);
    juce::Random random (7);
    for (auto& b : image)
        b = (juce::uint8) random.nextInt (256);

    ASSERT_TRUE (h.waitUntil ([&] { return h.engine().restoreMemory (image.data(), (int) image.size()); }));
    ASSERT_TRUE (h.waitUntil ([&] { return stats().transfersApplied >= 1 + 8; }, 30000, false));
    EXPECT_EQ (stats().transfersRejected, 0);

    const bool restored = sim.withDevice ([&] (SimDevice& d) { return std::memcmp (d.getMemory().flash(), image.data(), image.size()) == 0; });
    EXPECT_TRUE (restored);
}

TEST (EngineWithoutSynth, ARequestPlacedWithNoSynthOutputGoesOutWhenOnePlugsIn)
{
    EngineHarness h;
    VarekSimulator sim;
    sim.setByteRate (cableBytesPerSecond);
    h.open();

    h.secondTick();   // lists read: no synthesizer, so no status request either
    ASSERT_FALSE (probe (h.engine()).requestInFlight.load());

    ASSERT_TRUE (h.engine().requestPatch (ReplyDestination::editedSound));
    ASSERT_TRUE (h.waitForWorkerPasses (3));
    EXPECT_TRUE (probe (h.engine()).requestInFlight.load()) << "still pending after the worker looked";

    sim.plugInto (h.ports);
    sim.withDevice ([] (SimDevice& d) { d.getMemory().selectProgram (2); });
    const auto synthsPatch = sim.withDevice ([] (SimDevice& d) { return copyOf (d.getMemory().currentPatch(), 4096); });

    ASSERT_NE (0, std::memcmp (h.common().getActivePatch().bytes, synthsPatch.data(), 4096));

    // Connects; the pending request is not replaced by a status request, and goes out: the
    // synthesizer's patch arrives on the Edit tab.
    h.secondTick();
    ASSERT_TRUE (h.waitUntil ([&] { return std::memcmp (h.common().getActivePatch().bytes, synthsPatch.data(), 4096) == 0; }));
    // Nothing is left waiting. (Polled: a request placed by the pages in reaction to the new
    // patch may still be on its way out at the moment the patch lands.)
    EXPECT_TRUE (h.waitUntil ([&] { return ! probe (h.engine()).requestInFlight.load(); }))
        << "still pending: request " << probe (h.engine()).requestNumber.load();
}

TEST (EngineShutdown, TheWorkerEndsWithinTwoSecondsWhileALongTransferIsQueued)
{
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    VirtualMidiPortSystem ports;
    auto synth = ports.plugIn ("Varek-6 test");

    // The real clock: even at the fastest rate the restore is queued to go out over a minute.
    folder.getChildFile ("VarekEdit.settings")
          .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                            "<VALUE name=\"MIDIsendRate\" val=\"1\"/>\n</PROPERTIES>\n");
    auto window = std::make_unique<HoldingWindowComponent> (
        HoldingWindowComponent::Environment { folder.get(), &dialogs, &ports, {} });
    auto& engine = *window->midiProcessor;

    engine.autoConnectMIDI();
    ASSERT_TRUE (probe (engine).synthOutputOpen.load());

    std::vector<juce::uint8> image (3145728, 0x55);
    ASSERT_TRUE (engine.restoreMemory (image.data(), (int) image.size()));

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (probe (engine).requestInFlight.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_FALSE (probe (engine).requestInFlight.load());
    ASSERT_TRUE (engine.isSendTransferRunning());
    ASSERT_GT (engine.getScheduler().getNumQueued(), 40000) << "a long transfer is queued";

    EXPECT_TRUE (engine.stopThread (2000)) << "the worker ended in time";
    window.reset();
    EXPECT_LT (synth->getNumReceived(), 49160u) << "the queue went with the engine";
}

TEST (EngineShutdown, QuittingWhileARestoreIsBeingQueuedStopsTheWorkerInTime)
{
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    VirtualMidiPortSystem ports;
    auto synth = ports.plugIn ("Varek-6 test");

    folder.getChildFile ("VarekEdit.settings")
          .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                            "<VALUE name=\"MIDIsendRate\" val=\"3\"/>\n</PROPERTIES>\n");
    auto window = std::make_unique<HoldingWindowComponent> (
        HoldingWindowComponent::Environment { folder.get(), &dialogs, &ports, {} });
    auto& engine = *window->midiProcessor;

    engine.autoConnectMIDI();
    ASSERT_TRUE (probe (engine).synthOutputOpen.load());

    // The request is taken by the worker at once; the window closes while its 49,160
    // packets are being packed and queued, as a user quitting right after "Send" would.
    std::vector<juce::uint8> image (3145728, 0x2A);
    ASSERT_TRUE (engine.restoreMemory (image.data(), (int) image.size()));

    // (The patch sent when the output opened goes first.)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (engine.getScheduler().getProgress().name != "Memory restore" && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_EQ (engine.getScheduler().getProgress().name, juce::String ("Memory restore"));

    EXPECT_TRUE (engine.stopThread (2000)) << "the worker ended in time";
    window.reset();
}

TEST (EngineInput, AReplyFloodingInFasterThanTheWorkerDrainsArrivesWhole)
{
    EngineHarness h;
    auto synth = h.ports.plugIn ("Varek-6 flood");
    h.open();
    h.window->setActiveTab (librarianTab);
    h.engine().autoConnectMIDI();
    ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());

    // Asked for by the librarian, once the editor's own patch has gone out.
    ASSERT_TRUE (h.waitUntil ([&] { return ! h.engine().isSendTransferRunning()
                                             && h.engine().requestPatchBank (0, ReplyDestination::librarian) != 0; }));
    ASSERT_TRUE (h.waitUntil ([&] { return h.engine().isAwaitingWatchedReply(); }));

    // A whole patch bank, 278 KB, played in at once: many times the input queue's size.
    const auto bank = libraryItem (204800, 21);
    const auto packets = replyPackets (SysExCommand::patchBank, bank);
    size_t at = 0;

    while (at < packets.size())
    {
        size_t end = at + 1;
        while (packets[end - 1] != 0xF7)
            ++end;

        synth->sendToEditor (juce::MidiMessage (packets.data() + at, (int) (end - at)));
        at = end;
    }

    auto& librarian = *h.window->patchPatternSequence;
    ASSERT_TRUE (h.waitUntil ([&] { return sameBytes (librarian.getPatchSlots(), bank.data(), bank.size()); }))
        << h.engine().getInfoMessage (synthInputMessage);
    EXPECT_EQ (h.engine().getInfoMessage (synthInputMessage), juce::String ("Received patch bank"));
}
