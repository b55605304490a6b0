#include "tests/MIDIProcessorProbe.h"
#include "tests/SimEndToEndFixture.h"
#include "tests/LibrarianTestSupport.h"
#include "app/TransferProgressPanel.h"
#include "edit/MainComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "model/PatchParameterWriter.h"
#include "protocol/crcCalculator.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
    constexpr int editTab = 0, librarianTab = 2;

    using Messages = std::vector<std::vector<juce::uint8>>;

    /** The messages of a run of packets, one vector per packet. */
    Messages packetsOf (const std::vector<juce::uint8>& bytes)
    {
        Messages packets;
        size_t start = 0;

        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (bytes[i] == 0xF7)
            {
                packets.emplace_back (bytes.begin() + (long) start, bytes.begin() + (long) i + 1);
                start = i + 1;
            }
        }

        return packets;
    }

    size_t countWithCommand (const Messages& messages, juce::uint8 command)
    {
        return (size_t) std::count_if (messages.begin(), messages.end(), [command] (const std::vector<juce::uint8>& m)
        {
            return m.size() > 8 && m[0] == 0xF0 && m[7] == command;
        });
    }

    std::vector<juce::uint8> copyOf (const juce::uint8* bytes, size_t size)
    {
        return { bytes, bytes + size };
    }
}

/**
    Transfers and requests with the engine's worker stopped and its pacing by hand: the test
    runs every worker pass, emits every paced packet and moves both clocks itself, so each step
    happens exactly when it says. A virtual device stands in for the synthesizer.
*/
class Transfers : public ::testing::Test
{
protected:
    EngineHarness h;
    std::shared_ptr<VirtualMidiDevice> synth;

    void SetUp() override
    {
        h.open ({}, true);
        h.stopWorker();
    }

    MIDIProcessor& engine()               { return h.engine(); }
    HoldingWindowComponent& window()      { return *h.window; }
    Messages sent() const                 { return receivedBytes (*synth); }
    juce::String synthInputText()         { return engine().getInfoMessage (synthInputMessage); }
    juce::String synthOutputText()        { return engine().getInfoMessage (synthOutputMessage); }

    /** Plugs the synthesizer in and lets the once-a-second tick connect to it: the editor's
        patch and the status request go out and are forgotten. */
    void connectSynth()
    {
        synth = h.ports.plugIn ("Varek-6 test");
        h.secondTick();
        ASSERT_TRUE (probe (engine()).synthOutputOpen.load());
        h.pass();
        h.emitAll();
        h.pass();
        ASSERT_FALSE (probe (engine()).requestInFlight.load());
        ASSERT_FALSE (engine().isSendTransferRunning());
        synth->clearReceived();
    }

    /** A patch bank packed as the librarian sends it: 278 KB in 3201 packets. */
    static std::vector<juce::uint8> packedBank()
    {
        const auto bank = libraryItem (204800, 4);
        std::vector<juce::uint8> packed (SysExCodec::packedSize (204800));
        packed.resize (SysExCodec::prepareSysExPacketsFromUnpacked (packed.data(), bank.data(), 204800,
                                                                    SysExCommand::patchBank, 0, 0, 0, 6, 1));
        return packed;
    }

    /** How long the engine waits for a reply of this decoded length at the default rate:
        twice its time at the rate, and 2 s. */
    static juce::uint32 replyAllowanceMs (int decodedLength)
    {
        const double rate = MIDITransceiver::sendRateForChoice (3);
        return (juce::uint32) (2.0 * SysExCodec::packedReplySize ((juce::uint32) decodedLength) * 1000.0 / rate + 2000.0);
    }

    std::vector<juce::uint8> memoryImage()
    {
        return std::vector<juce::uint8> ((size_t) MIDIProcessor::memoryImageSize, 0x21);
    }
};

//==============================================================================
TEST_F (Transfers, OfflineThePresetChoiceRenameAndStoreTakeEffectAtOnceAndTheChooserFollows)
{
    auto& common = h.common();
    auto& tab = *window().mainComponent;

    // No synthesizer: no status request either, so nothing stands in the way.
    h.secondTick();
    EXPECT_FALSE (probe (engine()).requestInFlight.load());

    // A request placed now waits for a synthesizer; the local actions do not wait for it.
    ASSERT_TRUE (engine().requestPatchBank (3, ReplyDestination::librarian));

    tab.presetCombo.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (common.getPatchNumber(), 5) << "chosen in the chooser: active at once";

    char name[17];
    RecordName::populateNameBuffer ("Offline Pad", name);
    ASSERT_TRUE (engine().renameActivePatch (juce::String (name)));
    EXPECT_EQ (common.getCurrentPatchName().trimEnd(), juce::String ("Offline Pad"));

    // An edit lands in the preset chosen, and "store" commits that same preset.
    ASSERT_TRUE (engine().queueParameterEdit (NRPNmessage_t { 3, 1, 0x41, 0 }));
    h.pass();
    EXPECT_TRUE (common.isPresetEdited (5));
    tab.storeButton.onClick();
    EXPECT_FALSE (common.isPresetEdited (5));
    tAllParams stored;
    ASSERT_TRUE (common.getStoredPatch (5, stored));
    EXPECT_EQ (0, std::memcmp (stored.bytes, common.getActivePatch().bytes, PATCH_SIZE));

    // The chooser shows the active preset, whatever made it so.
    common.setPatchNumber (9);
    h.tick();
    EXPECT_EQ (tab.presetCombo.getSelectedId(), 10);
    ASSERT_TRUE (engine().selectPreset (5));
    h.tick();
    EXPECT_EQ (tab.presetCombo.getSelectedId(), 6);

    EXPECT_TRUE (probe (engine()).requestInFlight.load()) << "the request still waits";
    EXPECT_TRUE (engine().isActivePatchSendPending());

    // A synthesizer appears: the request placed before goes first, then the active patch, as
    // it stands now, once the reply is in (here, once the wait for it is given up).
    synth = h.ports.plugIn ("Varek-6 test");
    h.secondTick();
    h.pass();
    ASSERT_EQ (sent().size(), 1u);
    EXPECT_EQ (sent()[0], shortRequest (SysExCommand::getPatchBank, 3));

    ASSERT_TRUE (engine().cancelTransfer (engine().getTransferStatus().id));
    h.pass();
    h.emitAll();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::patch), 65u);
    EXPECT_EQ (engine().getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (common.getActivePatch().bytes));
    EXPECT_EQ (common.getCurrentPatchName().trimEnd(), juce::String ("Offline Pad"));
}

TEST_F (Transfers, ARequestMetByATransferWaitsAndGoesOutWhenItEnds)
{
    connectSynth();

    const auto bank = packedBank();
    ASSERT_EQ (engine().sendDataOverMIDIDirect (bank.data(), (juce::uint32) bank.size(), 0, "Patch bank"), bank.size());
    ASSERT_TRUE (engine().isSendTransferRunning());

    ASSERT_TRUE (engine().requestPatchBank (3, ReplyDestination::librarian));
    h.pass();
    EXPECT_TRUE (probe (engine()).requestInFlight.load()) << "waits: never marked done unsent";
    EXPECT_EQ (engine().getTransferStatus().pendingRequest, juce::String ("Patch bank request"));

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (h.emitNext());
    h.pass();
    EXPECT_TRUE (probe (engine()).requestInFlight.load());
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::getPatchBank), 0u);

    // The bank is out: the request goes on the next pass, and its reply is awaited.
    h.emitAll();
    EXPECT_FALSE (engine().isSendTransferRunning());
    EXPECT_EQ (synthOutputText(), "Patch bank sent: " + TransferStatus::describeAmount ((juce::int64) bank.size(), (juce::int64) bank.size()));
    h.pass();
    EXPECT_FALSE (probe (engine()).requestInFlight.load());
    EXPECT_EQ (sent().back(), shortRequest (SysExCommand::getPatchBank, 3));
    EXPECT_TRUE (probe (engine()).awaitingReply.load());
    EXPECT_TRUE (engine().isAwaitingWatchedReply());

    // While that reply is awaited, the next data request waits for it in turn.
    ASSERT_TRUE (engine().requestPatch (ReplyDestination::librarian));
    h.pass();
    EXPECT_TRUE (probe (engine()).requestInFlight.load());
}

TEST_F (Transfers, TheReplyWatchGivesUpOnASilentSynthButNeverOnAReplyStillArriving)
{
    connectSynth();
    window().setActiveTab (librarianTab);
    const auto allowance = replyAllowanceMs (204804);

    // Silence: the wait ends once twice the bank's time at the rate and 2 s have passed.
    ASSERT_TRUE (engine().requestPatchBank (1, ReplyDestination::librarian));
    h.pass();
    ASSERT_TRUE (engine().isAwaitingWatchedReply());
    h.now += allowance;
    h.pass();
    EXPECT_TRUE (probe (engine()).awaitingReply.load()) << "not before the allowance is over";
    h.now += 1;
    h.pass();
    EXPECT_FALSE (probe (engine()).awaitingReply.load());
    EXPECT_FALSE (engine().isAwaitingWatchedReply());
    EXPECT_EQ (synthInputText(), juce::String ("No reply from Varek: Patch bank request"));

    // A reply coming slowly, in ten pieces each almost an allowance apart, takes ten times
    // the allowance and is never given up: every packet starts the wait again.
    const auto item = libraryItem (204800, 9);
    const auto packets = packetsOf (replyPackets (SysExCommand::patchBank, item));
    ASSERT_TRUE (engine().requestPatchBank (1, ReplyDestination::librarian));
    h.pass();

    const size_t pieces = 10;
    for (size_t piece = 0; piece < pieces; ++piece)
    {
        h.now += allowance;
        h.pass();
        ASSERT_TRUE (probe (engine()).awaitingReply.load()) << "piece " << piece;

        std::vector<juce::uint8> bytes;
        for (size_t i = piece * packets.size() / pieces; i < (piece + 1) * packets.size() / pieces; ++i)
            bytes.insert (bytes.end(), packets[i].begin(), packets[i].end());

        h.feedFromSynth (bytes);
        h.pass();
    }

    EXPECT_FALSE (probe (engine()).awaitingReply.load());
    EXPECT_EQ (synthInputText(), juce::String ("Received patch bank"));
    EXPECT_EQ (probe (engine()).replyKind.load(), MIDIProcessor::replyPatchBank);
}

TEST_F (Transfers, TheDisplayCopyResumesOnceTheWaitForAReplyIsGivenUp)
{
    connectSynth();
    h.common().saveAppPropertyBool (liveScreenshotId, true);
    ASSERT_TRUE (probe (engine()).liveScreenshot.load());
    window().setActiveTab (editTab);

    h.pass();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::screenshotRequest), 1u) << "asked at once on the Edit tab";

    // A patch request the synthesizer never answers: while it is awaited, no display copy.
    ASSERT_TRUE (engine().requestPatch (ReplyDestination::librarian));
    h.pass();
    synth->clearReceived();
    h.now += replyAllowanceMs (4100);
    h.pass();
    h.pass();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::screenshotRequest), 0u);

    // Given up: the display copy is asked for again on that same pass.
    h.now += 1;
    h.pass();
    EXPECT_EQ (synthInputText(), juce::String ("No reply from Varek: Patch request"));
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::screenshotRequest), 1u);
}

TEST_F (Transfers, EditsProgramChangesAndNotesGoOutBetweenThePacketsOfABankSend)
{
    connectSynth();
    const auto bank = packedBank();
    ASSERT_NE (engine().sendDataOverMIDIDirect (bank.data(), (juce::uint32) bank.size(), 0, "Patch bank"), 0u);

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (h.emitNext());
    const double clockBefore = h.sendClock.load();

    // Placed between the third and the fourth packet, all go out on the worker's next pass,
    // with no paced time passing: nothing holds them back, nothing refuses them.
    const juce::uint8 note[] = { 0x90, 60, 100 };
    ASSERT_TRUE (engine().queueParameterEdit (NRPNmessage_t { 3, 1, 0x41, 0 }));
    ASSERT_TRUE (engine().playMessage (juce::MidiMessage (note, 3)));
    ASSERT_TRUE (engine().changeProgram (2));
    h.pass();
    EXPECT_EQ (h.sendClock.load(), clockBefore);

    ASSERT_TRUE (h.emitNext());
    const auto messages = sent();
    ASSERT_EQ (messages.size(), 3u + 4u + 1u + 1u + 1u);

    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (messages[i][7], SysExCommand::patchBank) << i;

    EXPECT_EQ (messages[3], (std::vector<juce::uint8> { 0xB0, 99, 3 }));
    EXPECT_EQ (messages[6], (std::vector<juce::uint8> { 0xB0, 38, 0 }));
    EXPECT_EQ (messages[7], (std::vector<juce::uint8> { 0x90, 60, 100 }));
    EXPECT_EQ (messages[8], (std::vector<juce::uint8> { 0xC0, 2 }));
    EXPECT_EQ (messages[9][7], SysExCommand::patchBank) << "the transfer goes on after them";
    EXPECT_EQ (messages[9][8], SysExPacketType::middle);
}

TEST_F (Transfers, CancelDropsWhatIsNotYetSentOfASend)
{
    connectSynth();
    const auto image = memoryImage();
    const juce::int64 packetBytes = 8 * 516114;

    for (const bool byEscape : { false, true })
    {
        SCOPED_TRACE (byEscape ? "Escape" : "Cancel");
        synth->clearReceived();
        ASSERT_TRUE (engine().restoreMemory (image.data(), (int) image.size()));
        h.pass();

        juce::int64 bytesOut = 0;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE (h.emitNext());
        for (const auto& m : sent())
            bytesOut += (juce::int64) m.size();

        // A second on, the band shows it (nothing more is emitted meanwhile).
        h.sendClock = h.sendClock.load() + 1000.0;
        h.tick();
        ASSERT_TRUE (window().getTransferPanel()->isVisible());

        if (byEscape)
            EXPECT_TRUE (window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            window().getTransferPanel()->getCancelButton().onClick();

        EXPECT_FALSE (engine().isSendTransferRunning());
        EXPECT_EQ (engine().getScheduler().getNumQueued(), 0);
        // Told in what the packets carry: "0.0 of 3.1 MB sent".
        EXPECT_EQ (synthOutputText(), "Memory restore cancelled: "
                                        + TransferStatus::describeAmount (TransferStatus::payloadShare (bytesOut, packetBytes, 3145728), 3145728)
                                        + " sent");

        h.sendClock = h.sendClock.load() + 1.0e7;
        EXPECT_EQ (h.emit(), 0);
        EXPECT_EQ (sent().size(), 100u) << "nothing more goes";

        // The user's outcome stays on the strip, whole, while the editor's own status requests
        // go out every second, and can be read again afterwards.
        const auto outcome = "VAREK OUT: " + synthOutputText();
        const auto started = h.now.load();

        while (h.now.load() - started < 12000)
        {
            h.secondTick();
            h.pass();
            EXPECT_EQ (window().getMessageLineText (synthOutputMessage), outcome);
        }

        EXPECT_TRUE (window().getRecentOutcomes()[0].endsWith (outcome.fromFirstOccurrenceOf ("OUT: ", false, false)));
        auto line = window().getMessageLineBounds (synthOutputMessage);
        EXPECT_LE (juce::Font (10.0f).getStringWidthFloat (outcome), (float) line.getWidth() - 6.0f) << "shown whole";

        // Gone once the user does something.
        window().userActed();
        for (int i = 0; i < 30; ++i)
        {
            h.now += 40;
            h.tick();
        }
        EXPECT_NE (window().getMessageLineText (synthOutputMessage), outcome);
    }

    EXPECT_FALSE (window().cancelFromUser()) << "nothing left to stop";
}

TEST_F (Transfers, CancelOfAReplyStopsTheWaitAndDropsTheRestOfIt)
{
    connectSynth();
    window().setActiveTab (librarianTab);
    auto& librarian = *window().patchPatternSequence;
    const juce::MemoryBlock slotsBefore = librarian.getPatchSlots();

    ASSERT_TRUE (engine().requestPatchBank (2, ReplyDestination::librarian));
    h.pass();

    const auto packets = packetsOf (replyPackets (SysExCommand::patchBank, libraryItem (204800, 6)));
    std::vector<juce::uint8> firstHalf, secondHalf;
    for (size_t i = 0; i < packets.size(); ++i)
        (i < packets.size() / 2 ? firstHalf : secondHalf).insert ((i < packets.size() / 2 ? firstHalf : secondHalf).end(),
                                                                   packets[i].begin(), packets[i].end());
    h.feedFromSynth (firstHalf);
    h.pass();

    // The progress of a reply: what, how much of the expected packets' bytes.
    const auto status = engine().getTransferStatus();
    ASSERT_TRUE (status.running);
    EXPECT_FALSE (status.sending);
    EXPECT_EQ (status.what, juce::String ("Patch bank"));
    const auto packetBytes = (juce::int64) SysExCodec::packedReplySize (204804);
    EXPECT_EQ (status.bytesDone, TransferStatus::payloadShare ((juce::int64) firstHalf.size(), packetBytes, 204800));
    EXPECT_EQ (status.bytesTotal, 204800) << "counted in what the packets carry";

    EXPECT_TRUE (window().cancelFromUser());
    h.pass();
    EXPECT_FALSE (probe (engine()).awaitingReply.load());
    EXPECT_FALSE (engine().getTransferStatus().running);
    EXPECT_EQ (synthInputText(), "Patch bank cancelled: " + TransferStatus::describeAmount (status.bytesDone, status.bytesTotal) + " received");

    // The rest arrives all the same, and is dropped whole: nothing reaches the librarian.
    h.feedFromSynth (secondHalf);
    h.pass();
    h.tick();
    EXPECT_FALSE (probe (engine()).replyForGui.load());
    EXPECT_EQ (librarian.getPatchSlots(), slotsBefore);
    EXPECT_EQ (engine().getSysExAssembler().getNumBytesReceived(), 0);

    // The next request is answered as usual.
    ASSERT_TRUE (engine().requestPatch (ReplyDestination::librarian));
    h.pass();
    EXPECT_EQ (sent().back(), shortRequest (SysExCommand::getPatch, 0));
    h.feedFromSynth (replyPackets (SysExCommand::patch, libraryItem (4096, 3)));
    h.pass();
    EXPECT_EQ (synthInputText(), juce::String ("Received patch"));
    EXPECT_EQ (probe (engine()).replyKind.load(), MIDIProcessor::replyPatch);
}

TEST_F (Transfers, AFirmwareUploadIsStoppedOnlyOnceTheUserConfirms)
{
    connectSynth();
    const std::vector<juce::uint8> image (5000, 0x33);
    ASSERT_TRUE (engine().uploadFirmware (image.data(), (int) image.size()));
    h.pass();
    ASSERT_TRUE (h.emitNext());
    ASSERT_TRUE (engine().getTransferStatus().confirmCancel);

    // Asked; dismissed, the upload goes on.
    EXPECT_TRUE (window().cancelFromUser());
    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    EXPECT_EQ (h.dialogs.getQuestions()[0].title, juce::String ("Stop the firmware upload?"));
    EXPECT_TRUE (engine().isSendTransferRunning());

    // Confirmed, it stops.
    h.dialogs.answerNextQuestion (0);
    EXPECT_TRUE (window().cancelFromUser());
    EXPECT_FALSE (engine().isSendTransferRunning());
    EXPECT_TRUE (synthOutputText().startsWith ("Firmware cancelled: ")) << synthOutputText();

    // Nothing else asks: a restore stops at once.
    const auto restore = memoryImage();
    ASSERT_TRUE (engine().restoreMemory (restore.data(), (int) restore.size()));
    h.pass();
    EXPECT_TRUE (window().cancelFromUser());
    EXPECT_EQ (h.dialogs.getQuestions().size(), 2u);
    EXPECT_FALSE (engine().isSendTransferRunning());
}

TEST_F (Transfers, TheAnswerToTheFirmwareQuestionStopsOnlyTheUploadItWasAskedAbout)
{
    connectSynth();
    const std::vector<juce::uint8> image (5000, 0x33);
    const auto upload = engine().uploadFirmware (image.data(), (int) image.size());
    ASSERT_NE (upload, 0u);
    h.pass();
    ASSERT_TRUE (h.emitNext());
    ASSERT_EQ (engine().getTransferStatus().id, upload);

    // The user reads the question; meanwhile the upload ends, a restore begins and a bank
    // request waits for it.
    const auto restore = memoryImage();
    TransferId restoreId = 0, waiting = 0;
    h.dialogs.whileNextQuestionIsOpen ([&]
    {
        h.emitAll();
        restoreId = engine().restoreMemory (restore.data(), (int) restore.size());
        h.pass();
        waiting = engine().requestPatchBank (2, ReplyDestination::librarian);
    });
    h.dialogs.answerNextQuestion (0);   // "Stop upload"

    EXPECT_TRUE (window().cancelFromUser());
    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    ASSERT_NE (restoreId, 0u);
    ASSERT_NE (waiting, 0u);

    // Neither the restore nor the request it asked nothing about is touched.
    const auto status = engine().getTransferStatus();
    EXPECT_TRUE (status.running);
    EXPECT_EQ (status.id, restoreId);
    EXPECT_EQ (status.pendingId, waiting);
    h.tick();
    ASSERT_TRUE (engine().findOutcome (upload).has_value());
    EXPECT_EQ (engine().findOutcome (upload)->result, TransferOutcome::Result::completed);

    // A cancel naming a transfer that has ended is refused, whatever runs now.
    EXPECT_FALSE (engine().cancelTransfer (upload));
    EXPECT_FALSE (engine().cancelPendingRequest (restoreId));
    EXPECT_TRUE (engine().isSendTransferRunning());
    EXPECT_TRUE (probe (engine()).requestInFlight.load());
}

TEST_F (Transfers, ASendThatFindsNoOutputSendsNothingAndFailsSayingSo)
{
    connectSynth();
    const auto restore = memoryImage();
    const std::vector<juce::uint8> firmware (5000, 0x33), setup (256, 0x11), bank { 3 };
    const std::vector<juce::uint8> packets = shortRequest (SysExCommand::getPatch, 0);

    struct Case
    {
        const char* what;
        std::function<TransferId()> place;
        bool sending;
    };

    const Case cases[] =
    {
        { "memory restore", [&] { return engine().restoreMemory (restore.data(), (int) restore.size()); }, true },
        { "firmware",       [&] { return engine().uploadFirmware (firmware.data(), (int) firmware.size()); }, true },
        { "setup data",     [&] { return engine().sendSetupData (setup.data(), (int) setup.size()); }, true },
        { "librarian send", [&] { return engine().placeDataSend ("Patch", packets.data(), (int) packets.size(), 4096); }, true },
        { "bank request",   [&] { return engine().requestPatchBank (bank[0], ReplyDestination::librarian); }, false },
    };

    // The output has gone, and the worker has not yet heard: the message thread tells it.
    engine().closeDevice (false, true, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        probe (engine()).synthOutputOpen = true;
        const auto id = c.place();
        ASSERT_NE (id, 0u);
        h.pass();
        h.emitAll();
        h.tick();

        EXPECT_FALSE (probe (engine()).requestInFlight.load()) << "never left waiting for ever";
        EXPECT_FALSE (engine().isAwaitingWatchedReply());
        EXPECT_EQ (synthOutputText(), juce::String ("No output to Varek: nothing sent"));

        const auto outcome = engine().findOutcome (id);
        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->result, TransferOutcome::Result::noOutput);
        EXPECT_FALSE (outcome->succeeded());
        EXPECT_EQ (outcome->sending, c.sending);
        EXPECT_EQ (outcome->bytesDone, 0);
    }
}

TEST_F (Transfers, EveryIdentityEndsInOneOutcomeToldAfterTheDataItFetched)
{
    connectSynth();
    window().setActiveTab (librarianTab);
    auto& librarian = *window().patchPatternSequence;

    // A bank fetched: the outcome is known from the tick that handed the data to the page.
    const juce::uint8 bankIndex = 1;
    const auto fetch = engine().requestPatchBank (bankIndex, ReplyDestination::librarian);
    ASSERT_NE (fetch, 0u);
    EXPECT_EQ (engine().getTransferStatus().pendingId, fetch);
    h.pass();
    EXPECT_EQ (engine().getTransferStatus().id, fetch) << "the same identity once it runs";

    const auto bank = libraryItem (204800, 5);
    h.feedFromSynth (replyPackets (SysExCommand::patchBank, bank));
    h.pass();
    EXPECT_FALSE (engine().findOutcome (fetch).has_value()) << "not before the page has it";
    h.tick();
    ASSERT_TRUE (engine().findOutcome (fetch).has_value());
    EXPECT_EQ (engine().findOutcome (fetch)->result, TransferOutcome::Result::completed);
    EXPECT_EQ (engine().findOutcome (fetch)->bytesDone, 204800);
    EXPECT_EQ (0, std::memcmp (librarian.getPatchSlots().getData(), bank.data(), bank.size()));

    // A send, whole and cancelled, and a request withdrawn before it went.
    const auto restore = memoryImage();
    const auto whole = engine().sendSetupData (restore.data(), 256);
    h.pass();
    h.emitAll();
    const auto cancelled = engine().restoreMemory (restore.data(), (int) restore.size());
    h.pass();
    ASSERT_TRUE (h.emitNext());
    const auto withdrawn = engine().requestPatch (ReplyDestination::librarian);
    EXPECT_EQ (engine().requestPattern (ReplyDestination::librarian), 0u) << "one waits at a time";
    EXPECT_TRUE (engine().cancelPendingRequest (withdrawn));
    EXPECT_TRUE (engine().cancelTransfer (cancelled));
    h.tick();

    const std::pair<TransferId, TransferOutcome::Result> expected[] =
    {
        { whole, TransferOutcome::Result::completed },
        { cancelled, TransferOutcome::Result::cancelled },
        { withdrawn, TransferOutcome::Result::withdrawn },
    };

    for (const auto& [id, result] : expected)
    {
        ASSERT_TRUE (engine().findOutcome (id).has_value()) << id;
        EXPECT_EQ (engine().findOutcome (id)->result, result) << id;
    }

    EXPECT_EQ (engine().findOutcome (cancelled)->what, juce::String ("Memory restore"));
    EXPECT_EQ (engine().findOutcome (cancelled)->request, (int) MIDIProcessor::memoryRestore);
    EXPECT_TRUE (engine().findOutcome (cancelled)->text.startsWith ("Memory restore cancelled: "));
    EXPECT_EQ (engine().findOutcome (withdrawn)->text, juce::String ("Patch request cancelled"));
}

TEST_F (Transfers, ASilentSynthNeverHoldsUpTheUsersRequestsAndIsAskedNowAndThenOnly)
{
    connectSynth();   // the device never answers
    const juce::uint8 bank = 3;

    // The timer asks for the status as the user asks for a bank: the user's request is placed,
    // and goes first.
    h.secondTick();
    const auto fetch = engine().requestPatchBank (bank, ReplyDestination::librarian);
    ASSERT_NE (fetch, 0u);
    h.pass();
    ASSERT_FALSE (sent().empty());
    EXPECT_EQ (sent()[0], shortRequest (SysExCommand::getPatchBank, bank));
    ASSERT_TRUE (engine().cancelTransfer (fetch));
    h.pass();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::statusRequest), 1u) << "then the status";

    // It answers that one, then falls silent.
    auto status = patternedItem (16, 1);
    SysExCodec::write32 (engine().getExpectedSynthPatchCRC(), 4, status.data());
    h.feedFromSynth (replyPackets (SysExCommand::status, status));
    h.pass();

    // Unanswered, the status is asked for every second, until a few went unanswered.
    auto statusRequestsOver = [&] (int seconds)
    {
        synth->clearReceived();

        for (int i = 0; i < seconds; ++i)
        {
            h.secondTick();
            h.pass();
        }

        return countWithCommand (sent(), SysExCommand::statusRequest);
    };

    EXPECT_EQ (statusRequestsOver (MIDIProcessor::statusRequestsBeforeSilence), (size_t) MIDIProcessor::statusRequestsBeforeSilence);
    EXPECT_TRUE (engine().isSynthAnswering());
    EXPECT_EQ (statusRequestsOver (1), 1u);
    EXPECT_FALSE (engine().isSynthAnswering());
    EXPECT_EQ (synthInputText(), juce::String ("Varek is not answering"));

    // Then now and then only.
    const int seconds = 20;
    EXPECT_EQ (statusRequestsOver (seconds), (size_t) (seconds * 1000 / (int) MIDIProcessor::statusIntervalWhileSilentMs));

    // It answers again: asked every second from then on.
    h.feedFromSynth (replyPackets (SysExCommand::status, status));
    h.pass();
    EXPECT_TRUE (engine().isSynthAnswering());
    EXPECT_EQ (statusRequestsOver (2), 2u);
}

TEST_F (Transfers, WithoutASynthesizerTheStripSaysARequestWaitsAndWhyASecondIsNotPlaced)
{
    h.secondTick();   // no synthesizer
    auto line = [&] { return window().getMessageLineText (synthOutputMessage); };

    EXPECT_TRUE (window().placeUserRequest (MIDIProcessor::getPatch, [] (MIDIProcessor& e) { return e.requestPatch (ReplyDestination::librarian); }));
    EXPECT_EQ (line(), "VAREK OUT: No Varek connected: Patch request waits until one is (Escape withdraws it)");

    // A second one cannot wait behind it: the strip says why, and it stays to be read.
    EXPECT_FALSE (window().placeUserRequest (MIDIProcessor::getPatchBank, [] (MIDIProcessor& e) { return e.requestPatchBank (3, ReplyDestination::librarian); }));
    const auto refused = "VAREK OUT: Patch bank request not placed: Patch request still waits (Escape withdraws it)";
    EXPECT_EQ (line(), refused);

    for (int i = 0; i < 5; ++i)
        h.secondTick();
    EXPECT_EQ (line(), refused);

    // Escape withdraws the first, and says so.
    EXPECT_TRUE (window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    h.tick();
    EXPECT_FALSE (probe (engine()).requestInFlight.load());
    EXPECT_TRUE (line().contains ("Patch request")) << line();
    EXPECT_NE (line(), refused);
}

TEST_F (Transfers, ASendThatOverwritesTheSynthesizerAndWaitedForOneIsKeptUntilOneAppearsThenAskedAbout)
{
    h.secondTick();   // no synthesizer
    const auto image = memoryImage();
    auto line = [&] { return window().getMessageLineText (synthOutputMessage); };
    auto place = [&] { return window().placeUserRequest (MIDIProcessor::memoryRestore, [&image] (MIDIProcessor& e) { return e.restoreMemory (image.data(), (int) image.size()); }); };

    // Kept by the window, not left to the engine to send by itself; Escape withdraws it.
    ASSERT_TRUE (place());
    EXPECT_EQ (window().getSendWaitingForSynth(), (int) MIDIProcessor::memoryRestore);
    EXPECT_FALSE (probe (engine()).requestInFlight.load());
    EXPECT_EQ (line(), "VAREK OUT: No Varek connected: Memory restore waits until one is (Escape withdraws it)");
    EXPECT_FALSE (window().placeUserRequest (MIDIProcessor::getPatch, [] (MIDIProcessor& e) { return e.requestPatch (ReplyDestination::librarian); })) << "one waits at a time";
    EXPECT_EQ (line(), "VAREK OUT: Patch request not placed: Memory restore still waits (Escape withdraws it)");
    EXPECT_TRUE (window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (window().getSendWaitingForSynth(), 0);
    EXPECT_EQ (line(), "VAREK OUT: Memory restore withdrawn: nothing sent");

    // A synthesizer appears: asked again, and "Don't send" sends nothing.
    ASSERT_TRUE (place());
    h.dialogs.answerNextQuestion (1);
    connectSynth();
    h.tick();
    h.pass();
    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    EXPECT_EQ (h.dialogs.getQuestions()[0].buttons, juce::StringArray ({ "Send now", "Don't send" }));
    EXPECT_EQ (window().getSendWaitingForSynth(), 0);
    EXPECT_FALSE (probe (engine()).requestInFlight.load());
    EXPECT_FALSE (engine().isSendTransferRunning());
    EXPECT_EQ (line(), "VAREK OUT: Memory restore not sent");
}

TEST_F (Transfers, ASendThatWaitedForASynthesizerGoesWhenTheUserSaysSoOnceOneAppears)
{
    h.secondTick();   // no synthesizer
    const auto image = memoryImage();
    ASSERT_TRUE (window().placeUserRequest (MIDIProcessor::memoryRestore, [&image] (MIDIProcessor& e) { return e.restoreMemory (image.data(), (int) image.size()); }));

    h.dialogs.answerNextQuestion (0);   // "Send now"
    connectSynth();
    EXPECT_TRUE (h.dialogs.getQuestions().empty()) << "not asked before the synthesizer is there";
    h.tick();
    h.pass();
    EXPECT_EQ (h.dialogs.getQuestions().size(), 1u);
    EXPECT_TRUE (engine().isSendTransferRunning());
    EXPECT_EQ (engine().getTransferStatus().what, juce::String ("Memory restore"));
}

TEST_F (Transfers, ACancelledOrGivenUpWaitDropsTheRestOfItsOwnReplyAndNothingElse)
{
    connectSynth();
    window().setActiveTab (librarianTab);
    auto& librarian = *window().patchPatternSequence;
    const juce::uint8 bankIndex = 2;

    auto askForBank = [&]
    {
        const auto id = engine().requestPatchBank (bankIndex, ReplyDestination::librarian);
        h.pass();
        return id;
    };

    auto holdsBank = [&] (const std::vector<juce::uint8>& bank)
    {
        h.tick();
        return std::memcmp (librarian.getPatchSlots().getData(), bank.data(), bank.size()) == 0;
    };

    // Cancelled before the synthesizer answered at all: the same request made again is
    // answered at once.
    auto id = askForBank();
    ASSERT_TRUE (engine().cancelTransfer (id));
    h.pass();
    askForBank();
    const auto first = libraryItem (204800, 3);
    h.feedFromSynth (replyPackets (SysExCommand::patchBank, first));
    h.pass();
    EXPECT_TRUE (holdsBank (first)) << "the reply to the request made again";

    // Cancelled while its last packets wait in the input queue: none of it is taken, and the
    // next reply is.
    id = askForBank();
    const auto second = libraryItem (204800, 4);
    const auto packets = packetsOf (replyPackets (SysExCommand::patchBank, second));
    std::vector<juce::uint8> most, rest;
    for (size_t i = 0; i < packets.size(); ++i)
        (i + 50 < packets.size() ? most : rest).insert ((i + 50 < packets.size() ? most : rest).end(), packets[i].begin(), packets[i].end());
    h.feedFromSynth (most);
    h.pass();
    h.feedFromSynth (rest);   // queued, not yet read
    ASSERT_TRUE (engine().cancelTransfer (id));
    h.pass();
    EXPECT_TRUE (synthInputText().startsWith ("Patch bank cancelled: ")) << synthInputText();
    EXPECT_TRUE (holdsBank (first)) << "the cancelled reply is not taken";

    askForBank();
    const auto third = libraryItem (204800, 5);
    h.feedFromSynth (replyPackets (SysExCommand::patchBank, third));
    h.pass();
    EXPECT_TRUE (holdsBank (third)) << "the next one is";

    // Given up on the Edit tab: a patch that comes after all never replaces the one edited.
    window().setActiveTab (editTab);
    const auto edited = h.common().getActivePatch();
    ASSERT_NE (engine().requestPatch (ReplyDestination::editedSound), 0u);
    h.pass();
    h.now += replyAllowanceMs (4100) + 1;
    h.pass();
    EXPECT_EQ (synthInputText(), juce::String ("No reply from Varek: Patch request"));
    h.feedFromSynth (replyPackets (SysExCommand::patch, namedRecord (0, "Late", 6)));
    h.pass();
    h.tick();
    EXPECT_EQ (0, std::memcmp (h.common().getActivePatch().bytes, edited.bytes, 4096)) << "the late patch is dropped";

    // Asked again, the answer is taken.
    const auto fromSynth = namedRecord (0, "Asked again", 7);
    ASSERT_NE (engine().requestPatch (ReplyDestination::editedSound), 0u);
    h.pass();
    h.feedFromSynth (replyPackets (SysExCommand::patch, fromSynth));
    h.pass();
    h.tick();
    EXPECT_EQ (0, std::memcmp (h.common().getActivePatch().bytes, fromSynth.data(), 4096));
}

TEST_F (Transfers, AChangeSentDuringAStatusRoundTripNeverCausesAResend)
{
    connectSynth();
    auto daw = h.ports.plugIn ("Loopback DAW", true, false);
    h.secondTick();
    engine().openDevice (true, false, 0);
    ASSERT_NE (engine().getMidiDevice (0, true, false), nullptr);

    struct Case { const char* what; std::function<void()> change; };
    const Case cases[] =
    {
        { "an edit on the Edit tab", [&] { ASSERT_TRUE (engine().queueParameterEdit (NRPNmessage_t { 3, 1, 0x41, 9 })); } },
        { "NRPN from the DAW",       [&] { for (auto [n, v] : { std::pair { 99, 3 }, { 98, 1 }, { 6, 0x41 }, { 38, 20 } })
                                               daw->sendToEditor (juce::MidiMessage::controllerEvent (1, n, v)); } },
    };

    auto statusWith = [] (juce::uint32 crc)
    {
        auto item = patternedItem (16, 1);
        SysExCodec::write32 (crc, 4, item.data());
        return replyPackets (SysExCommand::status, item);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        h.secondTick();
        synth->clearReceived();
        h.pass();
        ASSERT_EQ (countWithCommand (sent(), SysExCommand::statusRequest), 1u);
        const auto heldWhenAsked = engine().getExpectedSynthPatchCRC();

        // The change goes out after the request: the synthesizer answers with what it held before.
        c.change();
        h.pass();
        ASSERT_NE (engine().getExpectedSynthPatchCRC(), heldWhenAsked);
        h.feedFromSynth (statusWith (heldWhenAsked));
        h.pass();
        h.emitAll();
        EXPECT_FALSE (engine().isActivePatchSendPending());
        EXPECT_EQ (countWithCommand (sent(), SysExCommand::patch), 0u) << "no patch sent again";
        EXPECT_EQ (probe (engine()).statusMismatchCount, 0);

        // The next round trip has the change in it, and matches.
        h.secondTick();
        h.pass();
        h.feedFromSynth (statusWith (engine().getExpectedSynthPatchCRC()));
        h.pass();
        EXPECT_FALSE (engine().isActivePatchSendPending());
    }

    // A synthesizer that really holds another patch still gets the editor's.
    h.secondTick();
    h.pass();
    h.feedFromSynth (statusWith (engine().getExpectedSynthPatchCRC() + 1));
    h.pass();
    EXPECT_TRUE (engine().isActivePatchSendPending());
}

TEST_F (Transfers, TheDisplayCopyWaitsQuietlyForATransferAndResumesTheMomentItEnds)
{
    connectSynth();
    h.common().saveAppPropertyBool (liveScreenshotId, true);
    window().setActiveTab (editTab);
    h.pass();
    ASSERT_EQ (countWithCommand (sent(), SysExCommand::screenshotRequest), 1u);

    const auto bank = packedBank();
    ASSERT_NE (engine().placeDataSend ("Patch bank", bank.data(), (int) bank.size(), 204800), 0u);
    h.pass();
    ASSERT_TRUE (engine().isSendTransferRunning());
    synth->clearReceived();

    // Seconds pass while the bank goes out: the display copy is not asked for, and says
    // nothing about it - the line keeps telling of the user's transfer.
    for (int second = 0; second < 3; ++second)
    {
        h.now += 1001;
        h.pass();
        ASSERT_TRUE (h.emitNext());
        h.pass();
        EXPECT_EQ (synthOutputText(), juce::String ("Sending SysEx data..."));
    }

    EXPECT_EQ (countWithCommand (sent(), SysExCommand::screenshotRequest), 0u);

    // The bank is out: the copy is asked for on the next pass, not a second later.
    h.emitAll();
    h.pass();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::screenshotRequest), 1u);
}

TEST_F (Transfers, ALibrarianSendMetByABusyEngineWaitsItsTurnAndCanBeWithdrawn)
{
    connectSynth();
    window().setActiveTab (librarianTab);
    auto& librarian = *window().patchPatternSequence;
    librarian.populateAllPatches (namedBank (0, "Pad", 1).data());
    librarian.patchModeButton.setToggleState (true, juce::sendNotification);
    librarian.singleButton.setToggleState (true, juce::sendNotification);
    auto send = [&] { librarian.sendButton.onClick(); };

    // The synthesizer is still to send a bank when the user sends a patch: the patch waits,
    // named on the pending light.
    const juce::uint8 bankIndex = 1;
    ASSERT_NE (engine().requestPatchBank (bankIndex, ReplyDestination::librarian), 0u);
    h.pass();
    synth->clearReceived();
    send();
    h.pass();
    h.emitAll();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::patch), 0u) << "not while the bank comes in";
    h.tick();
    EXPECT_EQ (window().getLedTooltip (HoldingWindowComponent::Led::pending),
               juce::String ("Waiting to send: Patch send (click or press Escape to cancel)"));
    EXPECT_TRUE (h.dialogs.getMessages().empty());

    // A second one, while the first waits, is refused - and the user is told.
    send();
    ASSERT_EQ (h.dialogs.getMessages().size(), 1u);
    EXPECT_EQ (h.dialogs.getMessages()[0].message, juce::String ("Already busy with another MIDI request"));

    // The bank is in: the patch goes.
    h.feedFromSynth (replyPackets (SysExCommand::patchBank, libraryItem (204800, 2)));
    h.pass();
    h.pass();
    h.emitAll();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::patch), (size_t) SysExCodec::packetCount (4096));

    // Waiting behind a bank send, it can be withdrawn, and then nothing of it goes.
    const auto bank = packedBank();
    ASSERT_NE (engine().sendDataOverMIDIDirect (bank.data(), (juce::uint32) bank.size(), 0, "Patch bank"), 0u);
    synth->clearReceived();
    send();
    h.pass();
    EXPECT_TRUE (window().cancelPendingRequestFromUser());
    EXPECT_EQ (synthOutputText(), juce::String ("Patch send cancelled"));
    h.emitAll();
    h.pass();
    h.emitAll();
    EXPECT_EQ (countWithCommand (sent(), SysExCommand::patch), 0u);
}

TEST_F (Transfers, AReplyLongerThanTheInputQueueIsKeptWholeWhileTheEngineIsBehind)
{
    connectSynth();
    window().setActiveTab (librarianTab);
    auto& librarian = *window().patchPatternSequence;
    const juce::uint8 bankIndex = 4;
    ASSERT_NE (engine().requestPatchBank (bankIndex, ReplyDestination::librarian), 0u);
    h.pass();

    // The whole bank arrives while the engine does nothing: 278 KB, its queue holds 16 KB.
    const auto bank = libraryItem (204800, 8);
    std::vector<juce::MidiMessage> messages;
    for (const auto& packet : packetsOf (replyPackets (SysExCommand::patchBank, bank)))
        messages.emplace_back (packet.data(), (int) packet.size());
    synth->sendToEditor (messages);
    ASSERT_TRUE (h.ports.waitUntilInputsDelivered (10000));
    EXPECT_EQ (engine().getNumInputMessagesDropped(), 0u);

    h.pass();
    h.tick();
    EXPECT_EQ (synthInputText(), juce::String ("Received patch bank"));
    EXPECT_EQ (0, std::memcmp (librarian.getPatchSlots().getData(), bank.data(), bank.size()));
}

TEST_F (Transfers, NothingSlipsIntoAMemoryRestoreAndOneRatePacesAllItsParts)
{
    connectSynth();
    const auto image = memoryImage();
    ASSERT_TRUE (engine().restoreMemory (image.data(), (int) image.size()));

    // Another thread sends as soon as anything runs, and changes the rate all the while.
    std::atomic<bool> stop { false };
    std::atomic<int> slipped { 0 };
    std::thread other ([&]
    {
        const auto packet = shortRequest (SysExCommand::getPatch, 0);
        const juce::uint32 rates[] = { MIDITransceiver::sendRateForChoice (3), MIDITransceiver::sendRateForChoice (7) };

        for (int i = 0; ! stop.load(); ++i)
        {
            probe (engine()).sendRate = rates[i % 2];

            if (engine().isSendTransferRunning()
                 && engine().sendDataOverMIDIDirect (packet.data(), (juce::uint32) packet.size(), 0, "Other") != 0)
                ++slipped;
        }
    });

    h.pass();   // packs the eight parts and queues them
    stop = true;
    other.join();
    probe (engine()).sendRate = MIDITransceiver::sendRateForChoice (3);
    EXPECT_EQ (slipped.load(), 0);

    h.emitAll();
    const auto received = synth->getReceived();
    ASSERT_EQ (received.size(), (size_t) 8 * SysExCodec::packetCount (393216));

    // Every packet a part of the restore, and every part at one pace: each packet follows the
    // one before by the same time per byte.
    double pace = -1.0;
    size_t otherPace = 0;

    for (size_t i = 0; i < received.size(); ++i)
    {
        const auto& m = received[i].message;
        ASSERT_EQ (m.getRawData()[7], SysExCommand::restorePart) << i;

        if (i + 1 < received.size() && received[i + 1].message.getRawData()[8] != SysExPacketType::first)
        {
            const double perByte = (received[i + 1].message.getTimeStamp() - m.getTimeStamp()) / m.getRawDataSize();

            if (pace < 0.0)
                pace = perByte;
            else if (std::abs (perByte - pace) > 1e-9 * pace)
                ++otherPace;
        }
    }

    EXPECT_EQ (otherPace, 0u);
}

TEST_F (Transfers, TheWaitingRequestIsNamedOnThePendingLedAndCanBeWithdrawn)
{
    h.secondTick();   // no synthesizer
    ASSERT_TRUE (engine().requestSetupData (ReplyDestination::maintenance));
    h.tick();
    EXPECT_TRUE (window().isLedLit (HoldingWindowComponent::Led::pending));
    EXPECT_EQ (window().getLedTooltip (HoldingWindowComponent::Led::pending),
               juce::String ("Waiting to send: Setup data request (click or press Escape to cancel)"));

    EXPECT_TRUE (window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (probe (engine()).requestInFlight.load());
    EXPECT_EQ (synthOutputText(), juce::String ("Setup data request cancelled"));
    h.tick();
    EXPECT_FALSE (window().isLedLit (HoldingWindowComponent::Led::pending));
    EXPECT_EQ (window().getLedTooltip (HoldingWindowComponent::Led::pending), juce::String ("Message pending status to Varek"));

    // A click on the LED does the same.
    ASSERT_TRUE (engine().requestSetupData (ReplyDestination::maintenance));
    EXPECT_TRUE (window().cancelPendingRequestFromUser());
    EXPECT_FALSE (probe (engine()).requestInFlight.load());
    EXPECT_FALSE (window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing left to withdraw";
}

TEST_F (Transfers, TheBarShowsWhatMovesPercentBytesAndTimeLeftOnceATransferRunsASecond)
{
    connectSynth();
    auto& panel = *window().getTransferPanel();
    const auto image = memoryImage();

    ASSERT_TRUE (engine().restoreMemory (image.data(), (int) image.size()));
    h.pass();
    h.tick();
    EXPECT_FALSE (panel.isVisible()) << "not for a transfer just begun";

    h.sendClock = h.sendClock.load() + 1500.0;
    ASSERT_GT (h.emit(), 0);
    h.tick();
    ASSERT_TRUE (panel.isVisible());

    const auto status = engine().getTransferStatus();
    EXPECT_TRUE (status.sending);
    EXPECT_GT (status.bytesDone, 0);
    EXPECT_EQ (status.bytesTotal, 3145728);
    const double dueLast = engine().getScheduler().getProgress().lastDue;
    EXPECT_NEAR (status.secondsLeft, (dueLast - h.sendClock.load()) / 1000.0, 1.0e-6);
    EXPECT_EQ (panel.getText(), "Sending Memory restore - " + juce::String (juce::roundToInt (status.getFraction() * 100.0))
                                  + "% - " + TransferStatus::describeAmount (status.bytesDone, status.bytesTotal)
                                  + " - " + TransferStatus::describeDuration (status.secondsLeft) + " left");
    EXPECT_DOUBLE_EQ (panel.getProgress(), status.getFraction());

    // In a room of its own right above the status strip: the page shrinks, so nothing on it
    // is covered for the minutes a restore takes, at any size of the window.
    auto& tabs = *window().getTabs();
    auto& edit = *window().mainComponent;
    auto& librarian = *window().patchPatternSequence;

    for (auto size : { juce::Point<int> (800, 600), juce::Point<int> (1280, 720), juce::Point<int> (420, 300) })
    {
        window().setSize (size.x, size.y);

        for (int tab : { editTab, librarianTab })
        {
            window().setActiveTab (tab);
            EXPECT_EQ (panel.getBottom(), window().getHeight() - 16) << size.toString();
            EXPECT_EQ (panel.getWidth(), window().getWidth()) << size.toString();
            EXPECT_FALSE (panel.getBounds().intersects (tabs.getBounds())) << size.toString();
            EXPECT_EQ (tabs.getBottom(), panel.getY()) << size.toString();

            for (juce::Component* control : { (juce::Component*) &edit.sendButton, (juce::Component*) &edit.resetButton,
                                              (juce::Component*) &librarian.copyToPresetsButton })
                if (control->isShowing())
                {
                    EXPECT_FALSE (window().getLocalArea (control, control->getLocalBounds()).intersects (panel.getBounds()))
                        << control->getName() << " " << size.toString();
                }
        }
    }

    window().setActiveTab (editTab);

    // Gone once the transfer ends.
    h.emitAll();
    h.tick();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (tabs.getBottom(), window().getHeight() - 16) << "the page has its room back";

    // A reply: from its first second on, with its own pace for the time left.
    window().setActiveTab (librarianTab);
    ASSERT_TRUE (engine().requestPatchBank (0, ReplyDestination::librarian));
    h.pass();
    const auto packets = packetsOf (replyPackets (SysExCommand::patchBank, libraryItem (204800, 2)));
    std::vector<juce::uint8> quarter;
    for (size_t i = 0; i < packets.size() / 4; ++i)
        quarter.insert (quarter.end(), packets[i].begin(), packets[i].end());
    h.feedFromSynth (quarter);
    h.pass();
    h.now += 2000;
    h.tick();
    ASSERT_TRUE (panel.isVisible());
    const auto receiving = engine().getTransferStatus();
    EXPECT_NEAR (receiving.getFraction(), 0.25, 0.01);
    EXPECT_NEAR (receiving.secondsLeft, 6.0, 0.1) << "three quarters to come at the pace of the first";
    EXPECT_EQ (panel.getText(), "Receiving Patch bank - " + juce::String (juce::roundToInt (receiving.getFraction() * 100.0))
                                  + "% - " + TransferStatus::describeAmount (receiving.bytesDone, receiving.bytesTotal)
                                  + " - " + TransferStatus::describeDuration (receiving.secondsLeft) + " left");
}

//==============================================================================
/** The editor against the simulated synthesizer. */
class TransfersWithSynth : public SimEndToEnd {};

TEST_F (TransfersWithSynth, EditsNeverCauseAResendButAPatchChangedOnTheSynthIsSentAgain)
{
    connect();
    auto& engine = h.engine();
    const int applied = stats().transfersApplied;

    // Edits of every kind the editor sends, the synthesizer taking each one.
    const NRPNmessage_t edits[] = { { 3, 1, 0x41, 0 }, { 5, 32, 0x40, 60 }, { 3, 1, 0x42, 5 }, { 24, 64, 64, 2 } };
    const int changes = stats().parameterChanges;
    for (const auto& e : edits)
        ASSERT_TRUE (engine.queueParameterEdit (e));
    ASSERT_TRUE (h.waitUntil ([&] { return stats().parameterChanges == changes + 4; }, 10000, false));

    // A knob turned on the synthesizer itself: the editor follows it.
    sim.withDevice ([] (SimDevice& d) { d.turnKnob (3, 1, 8192 + 1000, true); });
    ASSERT_TRUE (h.waitUntil ([&] {
        return std::memcmp (h.common().getActivePatch().bytes,
                            sim.withDevice ([] (SimDevice& d) { return copyOf (d.getMemory().currentPatch(), 4096); }).data(), 4096) == 0; }));

    for (int second = 0; second < 3; ++second)
    {
        h.secondTick();
        settle();
    }

    EXPECT_EQ (stats().transfersApplied, applied) << "no patch was sent again";
    EXPECT_EQ (probe (engine).statusMismatchCount, 0);

    // Another program chosen on the synthesizer: the editor's patch goes again.
    sim.withDevice ([] (SimDevice& d) { d.getMemory().selectProgram (4); });
    h.secondTick();
    settle();
    ASSERT_TRUE (h.waitUntil ([&] { return stats().transfersApplied == applied + 1; }, 10000, false));
    const bool synthHasEditorsPatch = sim.withDevice ([&] (SimDevice& d)
    {
        return std::memcmp (d.getMemory().currentPatch(), h.common().getActivePatch().bytes, 4096) == 0;
    });
    EXPECT_TRUE (synthHasEditorsPatch);
}

TEST_F (TransfersWithSynth, AfterNRPNPassedThroughFromTheDawTheEditorsNextEditChangesItsOwnParameter)
{
    connect();
    auto daw = h.ports.plugIn ("Loopback DAW", true, false);
    h.secondTick();
    settle();
    h.engine().openDevice (true, false, 0);
    ASSERT_NE (h.engine().getMidiDevice (0, true, false), nullptr);
    auto& engine = h.engine();

    auto edit = [&] (NRPNmessage_t e)
    {
        const int changes = stats().parameterChanges;
        ASSERT_TRUE (engine.queueParameterEdit (e));
        ASSERT_TRUE (h.waitUntil ([&] { return stats().parameterChanges == changes + 1; }, 10000, false));
    };

    // The editor's own running state: three edits of one parameter in a moment, the last one
    // sent as controller 38 alone.
    edit ({ 3, 1, 0x41, 5 });
    edit ({ 3, 1, 0x41, 6 });
    edit ({ 3, 1, 0x41, 7 });

    // The DAW changes another parameter through the thru path.
    const int changes = stats().parameterChanges;
    for (auto [n, v] : { std::pair { 99, 5 }, { 98, 32 }, { 6, 0x40 }, { 38, 60 } })
        daw->sendToEditor (juce::MidiMessage::controllerEvent (1, n, v));
    ASSERT_TRUE (h.waitUntil ([&] { return stats().parameterChanges == changes + 1; }, 10000, false));

    // The editor's next edit reaches its own parameter, not the DAW's: the synthesizer's patch
    // is exactly the editor's.
    edit ({ 3, 1, 0x41, 8 });
    const auto synthsPatch = sim.withDevice ([] (SimDevice& d) { return copyOf (d.getMemory().currentPatch(), 4096); });
    EXPECT_EQ (0, std::memcmp (synthsPatch.data(), h.common().getActivePatch().bytes, 4096));

    auto expected = h.common().getActivePatch();
    PatchParameterWriter::applyParameterChange (expected, { 3, 1, 0x41, 8 });
    EXPECT_EQ (0, std::memcmp (expected.bytes, synthsPatch.data(), 4096)) << "the last edit is the synthesizer's";
}

//==============================================================================
TEST_F (Transfers, QuittingDuringASendAsksFirstAndStopsItOnlyWhenTheUserSaysSo)
{
    connectSynth();
    const auto image = memoryImage();
    const std::vector<juce::uint8> firmwareImage (5000, 0x33);
    const auto bank = packedBank();

    struct Case { const char* noun; std::function<void()> start; };
    const Case cases[] =
    {
        { "A firmware upload", [&] { ASSERT_TRUE (engine().uploadFirmware (firmwareImage.data(), (int) firmwareImage.size())); } },
        { "A memory restore",  [&] { ASSERT_TRUE (engine().restoreMemory (image.data(), (int) image.size())); } },
        { "A patch bank send", [&] { ASSERT_NE (engine().sendDataOverMIDIDirect (bank.data(), (juce::uint32) bank.size(), 0, "Patch bank", 204800), 0u); } },
    };

    enum { stopAndQuit = 0, keepRunning = 1 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.noun);
        h.dialogs.clearHistory();
        c.start();
        h.pass();

        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE (h.emitNext());

        const auto status = engine().getTransferStatus();
        ASSERT_TRUE (status.running && status.sending);
        const auto expected = juce::String (c.noun) + " is running (" + juce::String (juce::roundToInt (status.getFraction() * 100.0))
                              + " %). Stop it and quit?";

        // Dismissed or "Keep running": the program stays and the send goes on.
        for (const int answer : { -1, (int) keepRunning })
        {
            if (answer >= 0)
                h.dialogs.answerNextQuestion (answer);

            EXPECT_FALSE (window().confirmQuit());
            EXPECT_TRUE (engine().isSendTransferRunning());
        }

        const auto questions = h.dialogs.getQuestions();
        ASSERT_EQ (questions.size(), 2u);
        EXPECT_EQ (questions[0].message, expected);
        EXPECT_EQ (questions[0].buttons, juce::StringArray ({ "Stop and quit", "Keep running" }));
        EXPECT_EQ (questions[0].dismissAnswer, (int) keepRunning);

        // "Stop and quit": nothing more goes out, and the program may quit.
        const auto sentBefore = sent().size();
        h.dialogs.answerNextQuestion (stopAndQuit);
        EXPECT_TRUE (window().confirmQuit());
        EXPECT_FALSE (engine().isSendTransferRunning());
        h.sendClock = h.sendClock.load() + 1.0e9;
        EXPECT_EQ (h.emit(), 0);
        EXPECT_EQ (sent().size(), sentBefore);
        h.pass();
    }

    // With no send running, nothing about it is asked.
    h.dialogs.clearHistory();
    EXPECT_TRUE (window().confirmQuit());
    EXPECT_TRUE (h.dialogs.getQuestions().empty());
}

TEST_F (Transfers, TheQuestionsBeforeQuittingComeInOneOrderAndKeepRunningEndsTheRound)
{
    EXPECT_EQ (window().getQuitQuestions().getNames(), juce::StringArray ({ "library details", "running send", "edited presets", "preset bank not written" }));

    connectSynth();
    auto& common = *window().applicationCommon;
    tAllParams patch;
    ASSERT_TRUE (common.getStoredPatch (4, patch));
    patch.writeU8 (600, patch.readU8 (600) ^ 0x11);
    patch.reseal();
    ASSERT_TRUE (common.bringBackEdits (4, patch.bytes));

    const std::vector<juce::uint8> firmwareImage (5000, 0x33);
    ASSERT_TRUE (engine().uploadFirmware (firmwareImage.data(), (int) firmwareImage.size()));
    h.pass();
    ASSERT_TRUE (h.emitNext());

    // Kept running: the edits are not asked about, and stay.
    h.dialogs.answerNextQuestion (1);
    EXPECT_FALSE (window().confirmQuit());
    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    EXPECT_TRUE (common.isPresetEdited (4));

    // Stopped: the edits are asked about next.
    h.dialogs.clearHistory();
    h.dialogs.answerNextQuestion (0);
    h.dialogs.answerNextQuestion (2);   // Cancel
    EXPECT_FALSE (window().confirmQuit());
    const auto questions = h.dialogs.getQuestions();
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_TRUE (questions[0].message.startsWith ("A firmware upload is running"));
    EXPECT_EQ (questions[1].message, juce::String ("Store the edited preset 05?"));
    EXPECT_FALSE (engine().isSendTransferRunning());
}

TEST_F (Transfers, ASignalStopsARunningSendAtAPacketBoundaryAndSaysSoOnTheStandardError)
{
    connectSynth();
    const auto image = memoryImage();
    ASSERT_TRUE (engine().restoreMemory (image.data(), (int) image.size()));
    h.pass();

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (h.emitNext());

    const auto status = engine().getTransferStatus();
    window().settleQuitWithoutAsking();

    EXPECT_TRUE (h.dialogs.getQuestions().empty()) << "no one to answer";
    EXPECT_FALSE (engine().isSendTransferRunning());
    ASSERT_EQ (h.standardErrorLines.size(), 1);
    EXPECT_EQ (h.standardErrorLines[0], "VarekEdit: stopped the memory restore at "
                                          + juce::String (juce::roundToInt (status.getFraction() * 100.0))
                                          + " % to quit; the Varek-6 has received only part of it.");

    // Every message that left is whole: 50 packets, each from F0 to F7.
    const auto messages = sent();
    ASSERT_EQ (messages.size(), 50u);
    for (const auto& m : messages)
        EXPECT_TRUE (m.front() == 0xF0 && m.back() == 0xF7);

    // Nothing running: a signal says nothing.
    window().settleQuitWithoutAsking();
    EXPECT_EQ (h.standardErrorLines.size(), 1);
}

TEST_F (TransfersWithSynth, ADamagedReplyIsAskedForOnceMoreAndOnlyASecondDamageIsReported)
{
    connect();
    h.window->setActiveTab (librarianTab);
    auto& librarian = *h.window->patchPatternSequence;
    const juce::uint8 bankIndex = 3;
    const auto synthBank = sim.withDevice ([&] (SimDevice& d) { return copyOf (d.getMemory().patchBank (bankIndex), 204800); });

    struct Case { const char* what; SimFault fault; int damaged; juce::String text; };
    const Case cases[] =
    {
        { "checksum, once",  SimFault::wrongChecksum, 1, "Received patch bank" },
        { "checksum, twice", SimFault::wrongChecksum, 2, "Patch bank damaged twice: checksum error" },
        { "length, once",    SimFault::wrongLength,   1, "Received patch bank" },
        { "length, twice",   SimFault::wrongLength,   2, "Patch bank damaged twice: wrong length" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        librarian.populateAllPatches (libraryItem (204804, 1).data());
        const int spoiltBefore = stats().repliesSpoilt;
        sim.withDevice ([&] (SimDevice& d) { d.clearFaults(); d.injectFault (c.fault, c.damaged, SysExCommand::patchBank); });

        // No clock moves here: whatever ends the wait, it is not the watchdog.
        const auto id = h.engine().requestPatchBank (bankIndex, ReplyDestination::librarian);
        ASSERT_NE (id, 0u);
        ASSERT_TRUE (h.waitUntil ([&] { return h.engine().findOutcome (id).has_value(); }, 20000));

        const auto outcome = *h.engine().findOutcome (id);
        EXPECT_EQ (stats().repliesSpoilt, spoiltBefore + c.damaged);
        EXPECT_EQ (outcome.text, c.text);
        EXPECT_EQ (outcome.succeeded(), c.damaged == 1);
        EXPECT_EQ (std::memcmp (librarian.getPatchSlots().getData(), synthBank.data(), synthBank.size()) == 0, c.damaged == 1);
    }
}

TEST_F (TransfersWithSynth, ADamagedMemoryBackupSaysSoAndOffersToAskAgain)
{
    connect();
    h.window->setActiveTab (3);
    const auto file = h.folder.getChildFile ("backup.dat");
    sim.withDevice ([] (SimDevice& d) { d.injectFault (SimFault::wrongChecksum, 1, SysExCommand::bulkFlash); });
    h.dialogs.answerNextQuestion (0);   // "Ask again"
    h.dialogs.answerNextFileRequest (file);

    const auto first = h.engine().requestMemoryBackup (ReplyDestination::maintenance);
    ASSERT_NE (first, 0u);
    // A bound for a loaded machine, not a measure: two whole memories cross the ports.
    ASSERT_TRUE (h.waitUntil ([&] { return file.existsAsFile(); }, 120000));

    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    EXPECT_EQ (h.dialogs.getQuestions()[0].title, juce::String ("Memory backup damaged"));
    EXPECT_TRUE (h.dialogs.getQuestions()[0].message.startsWith ("Memory backup damaged: checksum error.")) << h.dialogs.getQuestions()[0].message;
    ASSERT_TRUE (h.engine().findOutcome (first).has_value());
    EXPECT_EQ (h.engine().findOutcome (first)->result, TransferOutcome::Result::damaged);

    // Asked again, the whole memory arrives and is saved.
    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));
    const auto flash = sim.withDevice ([] (SimDevice& d) { return copyOf (d.getMemory().flash(), SimMemory::flashSize); });
    ASSERT_EQ (saved.getSize(), flash.size());
    EXPECT_EQ (0, std::memcmp (saved.getData(), flash.data(), flash.size()));
    EXPECT_EQ (stats().repliesSpoilt, 1);
}
