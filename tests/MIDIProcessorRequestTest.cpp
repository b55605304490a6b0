#include "tests/MIDIProcessorProbe.h"
#include "app/PageRequests.h"
#include "tests/EngineTestSupport.h"
#include "edit/MainComponent.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchRecord.h"
#include "model/RecordName.h"
#include "protocol/crcCalculator.h"
#include <gtest/gtest.h>

namespace
{
    std::vector<juce::uint8> bytesOf (size_t count, juce::uint8 value = 0x11)
    {
        return std::vector<juce::uint8> (count, value);
    }

    /** The packets of one transfer, cut at each F7. */
    std::vector<std::vector<juce::uint8>> sysExMessagesWithCommand (const VirtualMidiDevice& device, juce::uint8 command)
    {
        std::vector<std::vector<juce::uint8>> found;

        for (auto& m : receivedBytes (device))
            if (m.size() > 8 && m[0] == 0xF0 && m[7] == command)
                found.push_back (m);

        return found;
    }
}

/** The engine with its worker stopped and its pacing by hand: the test runs every pass and
    emits every paced packet itself. */
class EngineRequests : public ::testing::Test
{
protected:
    EngineHarness h;
    std::shared_ptr<VirtualMidiDevice> synth;

    void SetUp() override
    {
        h.open ({}, true);
        h.stopWorker();
    }

    /** Plugs a synthesizer in and lets the once-a-second tick connect to it: the editor's
        patch goes to the output that opened, then the status request that tick placed;
        both are forgotten. */
    void connectSynth()
    {
        synth = h.ports.plugIn ("Varek-6 test");
        h.secondTick();
        ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());
        h.pass();
        h.emitAll();
        h.pass();
        ASSERT_FALSE (probe (h.engine()).requestInFlight.load());
        ASSERT_FALSE (h.engine().isSendTransferRunning());
        synth->clearReceived();
    }

    /** Stops waiting for the data reply the last request asked for (none comes here). */
    void forgetAwaitedReply()
    {
        if (h.engine().cancelTransfer (h.engine().getTransferStatus().id))
            h.pass();
        ASSERT_FALSE (h.engine().isAwaitingWatchedReply());
    }
};

TEST_F (EngineRequests, PlacingChecksTheParametersOfEachRequest)
{
    auto& engine = h.engine();
    using Place = std::function<bool (MIDIProcessor&)>;
    const auto lib = ReplyDestination::librarian, maint = ReplyDestination::maintenance;

    struct Case
    {
        const char* what;
        int number;          // the kind the pending request names; 0 for the local actions
        Place place;
        bool placed;
    };

    auto firmwareWithHighByte = bytesOf (300, 0x7F);
    firmwareWithHighByte[200] = 0x80;
    const auto firmware = bytesOf (300, 0x7F), image = bytesOf (3145728), imageShort = bytesOf (3145727),
               imageLong = bytesOf (3145729), setupData = bytesOf (256), setupShort = bytesOf (255);

    auto bytes = [] (const std::vector<juce::uint8>& v) { return v.data(); };
    auto size = [] (const std::vector<juce::uint8>& v) { return (int) v.size(); };

    const Case cases[] =
    {
        { "firmware of 7-bit bytes",     1,  [&] (MIDIProcessor& e) { return e.uploadFirmware (bytes (firmware), size (firmware)) != 0; }, true },
        { "firmware with a byte 0x80",   1,  [&] (MIDIProcessor& e) { return e.uploadFirmware (bytes (firmwareWithHighByte), size (firmwareWithHighByte)) != 0; }, false },
        { "backup",                      2,  [&] (MIDIProcessor& e) { return e.requestMemoryBackup (maint) != 0; }, true },
        { "restore of a whole image",    3,  [&] (MIDIProcessor& e) { return e.restoreMemory (bytes (image), size (image)) != 0; }, true },
        { "restore one byte short",      3,  [&] (MIDIProcessor& e) { return e.restoreMemory (bytes (imageShort), size (imageShort)) != 0; }, false },
        { "restore one byte long",       3,  [&] (MIDIProcessor& e) { return e.restoreMemory (bytes (imageLong), size (imageLong)) != 0; }, false },
        { "restore of nothing",          3,  [&] (MIDIProcessor& e) { return e.restoreMemory (nullptr, 0) != 0; }, false },
        { "setup data of 256 bytes",     6,  [&] (MIDIProcessor& e) { return e.sendSetupData (bytes (setupData), size (setupData)) != 0; }, true },
        { "setup data of 255 bytes",     6,  [&] (MIDIProcessor& e) { return e.sendSetupData (bytes (setupShort), size (setupShort)) != 0; }, false },
        { "patch bank 4",                9,  [&] (MIDIProcessor& e) { return e.requestPatchBank (4, lib) != 0; }, true },
        { "patch bank -1",               9,  [&] (MIDIProcessor& e) { return e.requestPatchBank (-1, lib) != 0; }, false },
        { "sequence bank 128",           13, [&] (MIDIProcessor& e) { return e.requestSequenceBank (128, lib) != 0; }, false },
        { "program change",              0,  [&] (MIDIProcessor& e) { return e.changeProgram (12); }, true },
        { "page reset",                  0,  [&] (MIDIProcessor& e) { return e.resetPage (3); }, true },
        { "preset -1",                   0,  [&] (MIDIProcessor& e) { return e.selectPreset (-1); }, false },
        { "preset 49",                   0,  [&] (MIDIProcessor& e) { return e.selectPreset (49); }, true },
        { "preset 50",                   0,  [&] (MIDIProcessor& e) { return e.selectPreset (50); }, false },
        { "rename",                      0,  [&] (MIDIProcessor& e) { return e.renameActivePatch ("AAAAAAAAAAAAAAAA"); }, true },
        { "patch resend",                0,  [&] (MIDIProcessor& e) { return e.resendActivePatch(); }, true },
    };

    for (const auto& c : cases)
    {
        probe (engine).requestInFlight = false;
        const bool placed = c.place (engine);

        EXPECT_EQ (placed, c.placed) << c.what;
        EXPECT_EQ (probe (engine).requestInFlight.load(), c.placed && c.number != 0) << c.what;

        if (placed && c.number != 0)
        {
            EXPECT_EQ (probe (engine).requestNumber, c.number) << c.what;
        }
    }

    probe (engine).requestInFlight = false;

    const auto setup = patternedItem (256);
    ASSERT_TRUE (engine.sendSetupData (setup.data(), 256));
    ASSERT_EQ (probe (engine).requestParameters.size(), 354);
    EXPECT_EQ (probe (engine).requestParameters[7], SysExCommand::setupData);
    EXPECT_EQ (probe (engine).requestParameters[8], SysExPacketType::first);
}

TEST_F (EngineRequests, ASecondRequestIsRefusedWhileQueueOperationsStillGoThrough)
{
    auto& engine = h.engine();

    ASSERT_TRUE (engine.requestPatchBank (7, ReplyDestination::librarian));
    EXPECT_FALSE (engine.requestPattern (ReplyDestination::librarian));

    // Local actions never wait for a pending request.
    EXPECT_TRUE (engine.changeProgram (3));
    EXPECT_TRUE (engine.selectPreset (4));
    EXPECT_EQ (h.common().getPatchNumber(), 4);

    EXPECT_EQ (probe (engine).requestNumber, MIDIProcessor::getPatchBank);
    ASSERT_EQ (probe (engine).requestParameters.size(), 1);
    EXPECT_EQ (probe (engine).requestParameters[0], 7);

    const juce::uint8 note[] = { 0x90, 0x3C, 0x40 };
    EXPECT_TRUE (engine.playMessage (juce::MidiMessage (note, 3)));
    EXPECT_TRUE (engine.queueParameterEdit (NRPNmessage_t { 3, 30, 64, 0 }));
    engine.requestPanelRedraw();
    EXPECT_TRUE (probe (engine).guiPatchPending.load());

    // Queue records must be whole: a non-channel message, or an edit for a preset that does
    // not exist, would put a record there that nothing can play or apply.
    EXPECT_FALSE (engine.playMessage (juce::MidiMessage (0xF8)));
    EXPECT_FALSE (engine.queueParameterEdit (NRPNmessage_t { 3, 30, 64, 0 }, 50));

    EXPECT_EQ (probe (engine).requestNumber, MIDIProcessor::getPatchBank) << "the pending request is untouched";
}

TEST_F (EngineRequests, EachRequestGoesOutAsItsShortRequestWithItsText)
{
    connectSynth();
    auto& engine = h.engine();

    struct Case
    {
        int number;
        juce::uint8 parameter;
        juce::uint8 command;
        juce::uint8 value;
        const char* name;
        bool awaitsReply;
    };

    // The engine's own status request is placed by its timer, not by a call (see
    // ThePendingRequestWaitsForASynthOutputAndGoesOutWhenOneOpens).
    const Case cases[] =
    {
        { 2,  0, 12, 0, "bulk FLASH data cmd",   true  },
        { 4,  0, 14, 0, "Info request",          true  },
        { 7,  0, 15, 0, "global setup data cmd", true  },
        { 8,  0, 20, 0, "get patch cmd",         true  },
        { 9,  3, 21, 3, "get bank patches cmd",  true  },
        { 10, 0, 25, 0, "get pattern cmd",       true  },
        { 11, 6, 26, 6, "get patterns bank cmd", true  },
        { 12, 0, 30, 0, "get sequence cmd",      true  },
        { 13, 1, 31, 1, "get sequence bank cmd", true  },
    };

    for (const auto& c : cases)
    {
        synth->clearReceived();
        probe (engine).awaitingReply = false;

        ASSERT_NE (PageRequests::place (engine, c.number, c.parameter), 0u) << c.name;
        EXPECT_TRUE (probe (engine).requestInFlight.load());
        h.pass();
        EXPECT_FALSE (probe (engine).requestInFlight.load()) << c.name;

        ASSERT_TRUE (synth->waitForReceived (1, 10000)) << c.name;
        const auto sent = receivedBytes (*synth);
        ASSERT_EQ (sent.size(), 1u) << c.name;
        EXPECT_EQ (sent[0], shortRequest (c.command, c.value)) << c.name;
        EXPECT_EQ (engine.getInfoMessage (synthOutputMessage), "SysEx: " + juce::String (c.name));
        EXPECT_EQ (probe (engine).awaitingReply.load(), c.awaitsReply) << c.name;
        EXPECT_EQ (engine.isAwaitingWatchedReply(), c.awaitsReply) << c.name;

        forgetAwaitedReply();
    }
}

TEST_F (EngineRequests, ThePendingRequestWaitsForASynthOutputAndGoesOutWhenOneOpens)
{
    auto& engine = h.engine();

    ASSERT_TRUE (engine.requestPatch (ReplyDestination::librarian));
    h.pass();
    h.pass();
    EXPECT_TRUE (probe (engine).requestInFlight.load()) << "no synth output is open";

    // With it pending, the once-a-second status request is skipped for that second.
    h.secondTick();
    EXPECT_EQ (probe (engine).requestNumber, MIDIProcessor::getPatch);

    synth = h.ports.plugIn ("Varek-6 test");
    h.secondTick();
    ASSERT_TRUE (probe (engine).synthOutputOpen.load());
    EXPECT_EQ (probe (engine).requestNumber, MIDIProcessor::getPatch) << "still the first request";

    // The request goes first: asked for the synthesizer's patch, it must get that one, not
    // the editor's, which the output that opened is also due.
    h.pass();
    EXPECT_FALSE (probe (engine).requestInFlight.load());
    ASSERT_EQ (synth->getNumReceived(), 1u);
    EXPECT_EQ (receivedBytes (*synth)[0], shortRequest (SysExCommand::getPatch, 0));
    EXPECT_TRUE (engine.isActivePatchSendPending());

    // No status request while the reply is awaited.
    h.secondTick();
    EXPECT_FALSE (probe (engine).requestInFlight.load());

    // The editor's patch follows once the reply is in (here, once the wait for it ends).
    forgetAwaitedReply();
    h.emitAll();
    EXPECT_EQ (sysExMessagesWithCommand (*synth, SysExCommand::patch).size(), 65u);
    EXPECT_FALSE (engine.isActivePatchSendPending());

    // Idle again: the next second asks for the status, without taking the place of a request
    // the user may place meanwhile.
    synth->clearReceived();
    h.secondTick();
    EXPECT_FALSE (probe (engine).requestInFlight.load());
    h.pass();
    ASSERT_EQ (synth->getNumReceived(), 1u);
    EXPECT_EQ (receivedBytes (*synth)[0], shortRequest (SysExCommand::statusRequest, 0));
}

TEST_F (EngineRequests, QueuedEditsAreSentAndAppliedInOrderWithoutRedrawingThePanel)
{
    connectSynth();
    auto& engine = h.engine();
    const auto before = h.common().getActivePatch();

    // Three edits queued before the worker's next pass: LFO waveform on page 5, then two
    // values of the page-3 main value.
    const NRPNmessage_t edits[] = { { 5, 32, 0x40, 60 }, { 3, 1, 0x41, 0 }, { 3, 1, 0x42, 5 } };

    for (const auto& e : edits)
        ASSERT_TRUE (engine.queueParameterEdit (e));

    h.pass();

    ASSERT_TRUE (synth->waitForReceived (10, 10000));
    const auto sent = receivedBytes (*synth);
    const std::vector<std::vector<juce::uint8>> expected =
    {
        { 0xB0, 99, 5 }, { 0xB0, 98, 32 }, { 0xB0, 6, 0x40 }, { 0xB0, 38, 60 },
        { 0xB0, 99, 3 }, { 0xB0, 98, 1 },  { 0xB0, 6, 0x41 }, { 0xB0, 38, 0 },
                                           { 0xB0, 6, 0x42 }, { 0xB0, 38, 5 },
    };
    EXPECT_EQ (sent, expected);

    auto changed = before;
    PatchParameterWriter::applyParameterChange (changed, edits[0]);
    PatchParameterWriter::applyParameterChange (changed, edits[1]);
    PatchParameterWriter::applyParameterChange (changed, edits[2]);
    const auto active = h.common().getActivePatch();
    EXPECT_EQ (0, std::memcmp (active.bytes, changed.bytes, sizeof (active.bytes)));
    EXPECT_TRUE (active.isValid());

    // The snapshot followed, and the panel, which already shows what it sent, is not redrawn.
    const auto snapshot = h.common().getGUIPatch();
    EXPECT_EQ (0, std::memcmp (snapshot.bytes, active.bytes, sizeof (active.bytes)));
    EXPECT_FALSE (probe (engine).panelUpdatePending.load());

    // The same change arriving from the synthesizer's knob is redrawn.
    const juce::uint8 knob[] = { 0xB0, 99, 3, 0xB0, 98, 1, 0xB0, 6, 0x30, 0xB0, 38, 0 };
    h.feedFromSynth (knob, sizeof (knob));
    h.pass();
    EXPECT_TRUE (probe (engine).panelUpdatePending.load());
    EXPECT_TRUE (probe (engine).takePanelUpdate());
}

TEST_F (EngineRequests, AnOnScreenNoteGoesToTheDawAndTheSynthOnTheEditorsChannel)
{
    connectSynth();
    auto daw = h.ports.plugIn ("Loopback DAW", false, true);
    h.secondTick();
    h.engine().openDevice (false, false, 0);

    const juce::uint8 note[] = { 0x9F, 0x3C, 0x40 };
    ASSERT_TRUE (h.engine().playMessage (juce::MidiMessage (note, 3)));
    h.pass();

    const std::vector<juce::uint8> onChannelOne { 0x90, 0x3C, 0x40 };
    ASSERT_TRUE (synth->waitForReceived (1, 10000));
    ASSERT_TRUE (daw->waitForReceived (1, 10000));
    EXPECT_EQ (receivedBytes (*synth).front(), onChannelOne);
    EXPECT_EQ (receivedBytes (*daw), (std::vector<std::vector<juce::uint8>> { onChannelOne }));
}

TEST_F (EngineRequests, LocalActionsChangeThePresetOrItsNameAtOnceAndSendTheActivePatch)
{
    connectSynth();
    auto& engine = h.engine();
    auto& common = h.common();

    // Program change: remembered as the slot of every patch sent afterwards.
    ASSERT_TRUE (engine.changeProgram (9));
    EXPECT_EQ (probe (engine).programNumber.load(), 9);
    h.pass();
    ASSERT_TRUE (synth->waitForReceived (1, 10000));
    EXPECT_EQ (receivedBytes (*synth)[0], (std::vector<juce::uint8> { 0xC0, 9 }));

    // Preset 7 becomes active at once and goes out whole: 65 packets of command 50 for slot 9.
    synth->clearReceived();
    ASSERT_TRUE (engine.selectPreset (7));
    EXPECT_EQ (common.getPatchNumber(), 7);
    h.pass();
    h.emitAll();
    auto packets = sysExMessagesWithCommand (*synth, SysExCommand::patch);
    ASSERT_EQ (packets.size(), 65u);
    EXPECT_EQ (packets[0][8], SysExPacketType::first);
    EXPECT_EQ (packets[0][9], 126);
    EXPECT_EQ (packets[0][10], 9);
    EXPECT_EQ (probe (engine).lastSentPatchCRC.load(), crcCalculator::crcFastSTMF4Patch (common.getActivePatch().bytes));

    // The snapshot is taken by the same pass, and the panel is redrawn on the next tick.
    EXPECT_EQ (0, std::memcmp (common.getGUIPatch().bytes, common.getActivePatch().bytes, 4096));
    h.tick();
    EXPECT_EQ (h.window->mainComponent->getPatchNameText(), common.getCurrentPatchName().trimEnd());

    // A rename changes both copies at once, and the renamed patch goes to the synthesizer.
    synth->clearReceived();
    char name[17];
    RecordName::populateNameBuffer ("Brass", name);
    ASSERT_TRUE (engine.renameActivePatch (juce::String (name)));
    EXPECT_EQ (common.getCurrentPatchName(), juce::String ("Brass           "));
    h.pass();
    h.emitAll();
    packets = sysExMessagesWithCommand (*synth, SysExCommand::patch);
    ASSERT_EQ (packets.size(), 65u);
    EXPECT_EQ (probe (engine).lastSentPatchCRC.load(), crcCalculator::crcFastSTMF4Patch (common.getActivePatch().bytes));

    // A page reset puts the page back to its reset values at once and sends the patch.
    ASSERT_TRUE (engine.queueParameterEdit (NRPNmessage_t { 5, 32, 0x40, 60 }));
    h.pass();
    synth->clearReceived();
    auto expected = common.getActivePatch();
    PatchParameterWriter::resetParameterInPatch (expected, NRPNmessage_t { 5, 0, 0, 0 });
    ASSERT_NE (0, std::memcmp (expected.bytes, common.getActivePatch().bytes, 4096)) << "the edit changed page 5";
    ASSERT_TRUE (engine.resetPage (5));
    EXPECT_EQ (0, std::memcmp (expected.bytes, common.getActivePatch().bytes, 4096));
    h.pass();
    h.emitAll();
    EXPECT_EQ (sysExMessagesWithCommand (*synth, SysExCommand::patch).size(), 65u);
}

TEST_F (EngineRequests, MemoryRestoreSendsEightPartsAsOneTransferAndASecondWaitsForIt)
{
    connectSynth();
    auto& engine = h.engine();

    // Each part's first packet names its start sector and the sector count.
    std::vector<juce::uint8> image (3145728);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (juce::uint8) (i / 393216 + 1);

    ASSERT_TRUE (engine.restoreMemory (image.data(), (int) image.size()));
    h.pass();
    EXPECT_FALSE (probe (engine).requestInFlight.load());

    constexpr int packetsPerPart = 6145;
    auto& scheduler = engine.getScheduler();
    ASSERT_EQ (scheduler.getNumQueued(), 8 * packetsPerPart);
    EXPECT_EQ (scheduler.getProgress().name, juce::String ("Memory restore"));
    EXPECT_EQ (scheduler.getProgress().bytesTotal, 8 * 516114);

    // While it runs, a second restore waits: a synthesizer given a mix of two memory images
    // would be worse off than with either.
    ASSERT_TRUE (engine.restoreMemory (image.data(), (int) image.size()));
    h.pass();
    EXPECT_TRUE (probe (engine).requestInFlight.load());
    EXPECT_EQ (scheduler.getNumQueued(), 8 * packetsPerPart) << "nothing of the second is queued";

    h.emitAll();
    const auto packets = sysExMessagesWithCommand (*synth, SysExCommand::restorePart);
    ASSERT_EQ (packets.size(), (size_t) (8 * packetsPerPart));

    size_t bytes = 0;
    for (int k = 0; k < 8; ++k)
    {
        const auto& first = packets[(size_t) k * packetsPerPart];
        const int sector = 96 * k;
        EXPECT_EQ (first[8], SysExPacketType::first);
        EXPECT_EQ (first[9], sector >> 7) << k;
        EXPECT_EQ (first[10], sector & 0x7F) << k;
        EXPECT_EQ (first[11], 96) << k;
        // The part's bytes are all k + 1: after the flag byte, the first data byte.
        EXPECT_EQ (first[13], k + 1) << k;
    }

    for (auto& p : packets)
        bytes += p.size();
    EXPECT_EQ (bytes, 8u * 516114u);

    // The first is out: the second goes now.
    EXPECT_FALSE (engine.isSendTransferRunning());
    h.pass();
    EXPECT_FALSE (probe (engine).requestInFlight.load());
    EXPECT_EQ (scheduler.getNumQueued(), 8 * packetsPerPart);
}
