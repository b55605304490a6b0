#include "tests/MIDIProcessorProbe.h"
#include "tests/EngineTestSupport.h"
#include "app/PageRequests.h"
#include "tests/LibrarianTestSupport.h"
#include "edit/MainComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "maintenance/Firmware.h"
#include "model/PatchRecord.h"
#include "protocol/crcCalculator.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int editTab = 0, settingsTab = 1, librarianTab = 2, firmwareTab = 3;

    /** A valid patch record with a name. */
    std::vector<juce::uint8> namedPatch (const juce::String& name, int seed)
    {
        auto bytes = patternedItem (4096, seed);
        tAllParams patch;
        std::memcpy (patch.bytes, bytes.data(), 4096);
        RecordName::setName (name, patch.bytes);
        patch.reseal();
        return { patch.bytes, patch.bytes + 4096 };
    }

    /** A run-length stream of zero bytes: `fullRuns` runs of 16 (code 8, count 15, one byte
        0xF8 holding both nibbles), then, when lastRun is 1..16, one run of that many. */
    std::vector<juce::uint8> zeroRuns (int fullRuns, int lastRun = 0)
    {
        std::vector<juce::uint8> stream ((size_t) fullRuns, 0xF8);

        if (lastRun > 0)
            stream.push_back ((juce::uint8) (((lastRun - 1) << 4) | 0x08));

        return stream;
    }

    bool sameBytes (const juce::MemoryBlock& block, size_t offset, const std::vector<juce::uint8>& bytes)
    {
        return offset + bytes.size() <= block.getSize()
            && std::memcmp (static_cast<const juce::uint8*> (block.getData()) + offset, bytes.data(), bytes.size()) == 0;
    }
}

/** Replies fed into the synthesizer input queue of an engine whose worker the test runs. */
class ReplyProcessing : public ::testing::Test
{
protected:
    EngineHarness h;

    void SetUp() override
    {
        h.open();
        h.stopWorker();
        h.pass();   // the empty reply the assembler starts with
    }

    MIDIProcessor& engine()    { return h.engine(); }

    std::shared_ptr<VirtualMidiDevice> synth;

    /** A synthesizer output to send requests to, once the editor's patch has gone to it. */
    void connectSynth()
    {
        if (synth != nullptr)
            return;

        synth = h.ports.plugIn ("Varek-6 test");
        h.secondTick();
        h.pass();
        ASSERT_TRUE (h.waitUntilSent());
        h.pass();
    }

    /** Places a request as `place` does and runs the pass that sends it: its reply is awaited. */
    void ask (const std::function<TransferId (MIDIProcessor&)>& place)
    {
        connectSynth();
        ASSERT_NE (place (engine()), 0u);
        h.pass();
        ASSERT_FALSE (probe (engine()).requestInFlight.load()) << "sent";
        ASSERT_TRUE (engine().isAwaitingWatchedReply());
    }

    /** The same for request `request` as the page that offers it places it. */
    void ask (int request, int bank = 0)
    {
        ask ([=] (MIDIProcessor& e) { return PageRequests::place (e, request, bank); });
    }

    /** Feeds a reply and runs the pass that processes it. */
    void receive (juce::uint8 command, const std::vector<juce::uint8>& item)
    {
        h.feedFromSynth (replyPackets (command, item));
        h.pass();
    }

    juce::String synthInputText()   { return engine().getInfoMessage (synthInputMessage); }
};

TEST_F (ReplyProcessing, EachDataReplyIsReportedAndHandedToItsPage)
{
    auto& librarian = *h.window->patchPatternSequence;

    struct Case
    {
        juce::uint8 command;
        size_t size;
        int tab;
        const char* text;
        int kind;
        int request;
    };

    const Case cases[] =
    {
        { 50, 4096,   librarianTab, "Received patch",        MIDIProcessor::replyPatch,        MIDIProcessor::getPatch },
        { 51, 204800, librarianTab, "Received patch bank",   MIDIProcessor::replyPatchBank,    MIDIProcessor::getPatchBank },
        { 55, 2048,   settingsTab,  "Received pattern",      MIDIProcessor::replyPattern,      MIDIProcessor::getPattern },
        { 56, 16384,  firmwareTab,  "Received pattern bank", MIDIProcessor::replyPatternBank,  MIDIProcessor::getPatternBank },
        { 60, 53248,  editTab,      "Received sequence",     MIDIProcessor::replySequence,     MIDIProcessor::getSequence },
        { 61, 425984, librarianTab, "Received sequence bank", MIDIProcessor::replySequenceBank, MIDIProcessor::getSequenceBank },
        { 42, 256,    firmwareTab,  "Received Varek info",   MIDIProcessor::replyDeviceInfo,   MIDIProcessor::deviceInfo },
    };

    int seed = 1;
    for (const auto& c : cases)
    {
        h.window->setActiveTab (c.tab);
        const auto item = libraryItem (c.size, ++seed);

        ask (c.request);
        receive (c.command, item);

        EXPECT_EQ (synthInputText(), juce::String (c.text));
        EXPECT_FALSE (probe (engine()).awaitingReply.load()) << c.text;
        ASSERT_TRUE (probe (engine()).replyForGui.load()) << c.text;
        EXPECT_EQ (probe (engine()).replyKind, c.kind) << c.text;

        h.tick();
        EXPECT_FALSE (probe (engine()).replyForGui.load()) << "taken by the tick: " << c.text;

        switch (c.command)
        {
            case 50: EXPECT_TRUE (sameBytes (librarian.getPatchSlots(), 0, item)); break;
            case 51: EXPECT_TRUE (sameBytes (librarian.getPatchSlots(), 0, item)); break;
            case 55: EXPECT_TRUE (sameBytes (librarian.getPatternSlots(), 0, item)); break;
            case 56: EXPECT_TRUE (sameBytes (librarian.getPatternSlots(), 0, item)); break;
            case 60: EXPECT_TRUE (sameBytes (librarian.getSequenceSlots(), 0, item)); break;
            case 61: EXPECT_TRUE (sameBytes (librarian.getSequenceSlots(), 0, item)); break;
            case 42: EXPECT_TRUE (h.window->firmware->getInfoText().contains ("Power cycles : ")); break;
            default: break;
        }
    }
}

TEST_F (ReplyProcessing, BackupAndSetupRepliesAreSavedToTheFileTheUserChooses)
{
    const auto backupFile = h.folder.getChildFile ("backup.dat");
    const auto setupFile = h.folder.getChildFile ("global.setup");
    h.dialogs.answerNextFileRequest (backupFile);
    h.dialogs.answerNextFileRequest (setupFile);
    h.window->setActiveTab (firmwareTab);

    const auto backup = patternedItem (3145728, 5);
    ask (MIDIProcessor::memoryBackup);
    receive (12, backup);
    EXPECT_EQ (synthInputText(), juce::String ("Received bulk data"));
    EXPECT_EQ (probe (engine()).replyKind, MIDIProcessor::replyMemoryBackup);
    h.tick();

    const auto setup = patternedItem (256, 6);
    ask (MIDIProcessor::getSetupData);
    receive (45, setup);
    EXPECT_EQ (synthInputText(), juce::String ("Received setup data"));
    EXPECT_EQ (probe (engine()).replyKind, MIDIProcessor::replySetupData);
    h.tick();

    juce::MemoryBlock writtenBackup, writtenSetup;
    ASSERT_TRUE (backupFile.loadFileAsData (writtenBackup));
    EXPECT_EQ (writtenBackup.getSize(), backup.size());
    EXPECT_TRUE (sameBytes (writtenBackup, 0, backup));
    ASSERT_TRUE (setupFile.loadFileAsData (writtenSetup));
    EXPECT_EQ (writtenSetup.getSize(), setup.size());
    EXPECT_TRUE (sameBytes (writtenSetup, 0, setup));

    const auto requests = h.dialogs.getFileRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].title, juce::String ("Save bulk data"));
    EXPECT_EQ (requests[1].title, juce::String ("Save setup data"));
    EXPECT_EQ (h.window->getDefaultPath(), setupFile.getFullPathName());
}

TEST_F (ReplyProcessing, APatchGoesToWhoeverAskedForItWhateverTabIsShownWhenItArrives)
{
    auto& common = h.common();
    auto& librarian = *h.window->patchPatternSequence;
    const auto original = common.getActivePatch();
    const auto forLibrarian = namedPatch ("For the librarian", 7);
    const auto forEditing = namedPatch ("From the synth", 9);
    h.tick();   // the Edit tab asks for a panel refresh when it is built; it is taken first

    // Nobody asked: checked, the wait ends, nothing else - on any tab.
    h.window->setActiveTab (settingsTab);
    probe (engine()).awaitingReply = true;
    receive (50, forEditing);
    EXPECT_FALSE (probe (engine()).awaitingReply.load());
    EXPECT_FALSE (probe (engine()).replyForGui.load());
    EXPECT_EQ (0, std::memcmp (common.getActivePatch().bytes, original.bytes, 4096));

    // Asked for by the librarian; the user goes to the Edit tab before it comes: the librarian
    // still gets it, and the patch being edited stays as it was.
    h.window->setActiveTab (librarianTab);
    ask (MIDIProcessor::getPatch);
    h.window->setActiveTab (editTab);
    receive (50, forLibrarian);
    EXPECT_EQ (synthInputText(), juce::String ("Received patch"));
    EXPECT_EQ (probe (engine()).replyKind, MIDIProcessor::replyPatch);
    h.tick();
    EXPECT_TRUE (sameBytes (librarian.getPatchSlots(), 0, forLibrarian));
    EXPECT_EQ (0, std::memcmp (common.getActivePatch().bytes, original.bytes, 4096));

    // Asked for by the Edit tab; the user goes to the librarian before it comes: it becomes the
    // active patch on the worker, the panel follows on the next tick, the librarian is untouched.
    const auto slotsBefore = librarian.getPatchSlots();
    h.window->setActiveTab (editTab);
    ask ([] (MIDIProcessor& e) { return e.requestPatch (ReplyDestination::editedSound); });
    h.window->setActiveTab (librarianTab);
    receive (50, forEditing);
    EXPECT_EQ (synthInputText(), juce::String ("Received patch"));
    EXPECT_FALSE (probe (engine()).replyForGui.load());
    EXPECT_EQ (0, std::memcmp (common.getActivePatch().bytes, forEditing.data(), 4096));
    EXPECT_EQ (0, std::memcmp (common.getGUIPatch().bytes, forEditing.data(), 4096)) << "snapshot of the same pass";
    h.tick();
    EXPECT_EQ (h.window->mainComponent->getPatchNameText(), juce::String ("From the synth"));
    EXPECT_EQ (librarian.getPatchSlots(), slotsBefore);

    // A patch bank the Edit tab asks for is checked and dropped: the tab takes single patches.
    ask ([] (MIDIProcessor& e) { return e.requestPatchBank (3, ReplyDestination::editedSound); });
    receive (51, patternedItem (204800, 3));
    EXPECT_FALSE (probe (engine()).replyForGui.load());
    EXPECT_EQ (librarian.getPatchSlots(), slotsBefore);
}

TEST_F (ReplyProcessing, FaultyRepliesAreReportedAndChangeNothingElse)
{
    h.window->setActiveTab (librarianTab);
    auto& librarian = *h.window->patchPatternSequence;
    const auto slotsBefore = librarian.getPatchSlots();

    struct Case
    {
        const char* what;
        std::vector<juce::uint8> packets;
        juce::String text;        // empty: no text at all
        bool waitEnds;
    };

    auto badChecksum = replyPackets (50, patternedItem (4096, 2));
    badChecksum[badChecksum.size() - 3] ^= 0x01;   // a payload bit of the trailer

    auto badStatusChecksum = replyPackets (62, patternedItem (16, 2));
    badStatusChecksum[badStatusChecksum.size() - 3] ^= 0x01;

    const Case cases[] =
    {
        { "patch one word long",   replyPackets (50, patternedItem (4100, 2)),  "Incorrect sysex length: 4104 Expected: 4100", false },
        { "bank one word short",   replyPackets (51, patternedItem (204796, 2)), "Incorrect sysex length: 204800 Expected: 204804", false },
        { "patch checksum",        badChecksum,                                  "CRC error!", true },
        { "status checksum",       badStatusChecksum,                            "CRC error!", false },
        { "unknown command",       replyPackets (33, patternedItem (64, 2)),    {}, false },
        { "shorter than a header", { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 0x32, 0x49, 0xF7 }, {}, false },
    };

    for (const auto& c : cases)
    {
        engine().sendMessageToHw ("before", synthInputMessage);
        probe (engine()).awaitingReply = true;
        h.feedFromSynth (c.packets);
        h.pass();

        if (c.text.isEmpty())
            EXPECT_EQ (synthInputText().upToFirstOccurrenceOf ("...", false, false),
                       juce::String ("Received SysEx")) << c.what;   // the progress text only
        else
            EXPECT_EQ (synthInputText(), c.text) << c.what;

        EXPECT_EQ (probe (engine()).awaitingReply.load(), ! c.waitEnds) << c.what;
        EXPECT_FALSE (probe (engine()).replyForGui.load()) << c.what;
        h.tick();
    }

    EXPECT_EQ (librarian.getPatchSlots(), slotsBefore);
}

TEST_F (ReplyProcessing, ScreenshotsDecodeOnlyToAWholeImage)
{
    h.window->setActiveTab (editTab);

    // Plain: the 4096 bytes are the image.
    auto plain = patternedItem (4096, 4);
    receive (40, plain);
    EXPECT_EQ (synthInputText(), juce::String ("Received screenshot (uncompressed)"));
    ASSERT_EQ (probe (engine()).replyKind, MIDIProcessor::replyScreenshot);
    EXPECT_EQ (0, std::memcmp (probe (engine()).screenshotBuffer, plain.data(), 4096));
    h.tick();

    // Compressed: 256 runs of 16 zero bytes are the whole dark image.
    receive (43, zeroRuns (256));
    EXPECT_EQ (synthInputText(), juce::String ("Received screenshot"));
    ASSERT_EQ (probe (engine()).replyKind, MIDIProcessor::replyScreenshot);
    EXPECT_EQ (std::count (probe (engine()).screenshotBuffer, probe (engine()).screenshotBuffer + 4096, 0), 4096);
    h.tick();
    EXPECT_EQ (h.window->mainComponent->displayCopy.getImage().getPixelAt (5, 5).getBrightness(), 0.0f);

    // One byte short of the image: reported with the count, the previous image stays.
    receive (40, plain);
    h.tick();
    receive (43, zeroRuns (255, 15));
    EXPECT_EQ (synthInputText(), juce::String ("bitmap - incorrect number of bytes decoded: 4095"));
    EXPECT_FALSE (probe (engine()).replyForGui.load());
    EXPECT_EQ (0, std::memcmp (probe (engine()).screenshotBuffer, plain.data(), 4096));

    // A compressed reply too short to hold its own trailer is a length error, not a read
    // before its buffer.
    const std::vector<juce::uint8> tiny { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 43, 0x49, 0, 0, 0,
                                          0x00, 0x01, 0x02, 0x03, 0xF7 };
    h.feedFromSynth (tiny);
    h.pass();
    EXPECT_EQ (synthInputText(), juce::String ("Incorrect sysex length: 3 Expected: 4"));
    EXPECT_FALSE (probe (engine()).replyForGui.load());
}

TEST_F (ReplyProcessing, StatusMismatchesResendThePatchFiveTimesThenLetOnePass)
{
    auto& e = engine();

    auto statusWith = [] (juce::uint32 crc)
    {
        auto item = patternedItem (16, 1);
        SysExCodec::write32 (crc, 4, item.data());
        return item;
    };

    // While the editor's patch is still to go out, the synthesizer cannot hold it yet: a status
    // reply is not compared at all.
    ASSERT_TRUE (e.resendActivePatch());
    receive (62, statusWith (e.getExpectedSynthPatchCRC() + 1));
    EXPECT_EQ (synthInputText(), juce::String ("Received status"));
    EXPECT_EQ (probe (e).statusMismatchCount, 0);

    // With a synthesizer to send to, the patch goes; every resend below is sent by a pass.
    auto plugged = h.ports.plugIn ("Varek-6 test");
    h.secondTick();
    h.pass();
    ASSERT_TRUE (h.waitUntilSent());
    h.pass();
    ASSERT_FALSE (e.isActivePatchSendPending());

    // Matching: the count is reset and nothing is sent.
    probe (e).statusMismatchCount = 3;
    receive (62, statusWith (e.getExpectedSynthPatchCRC()));
    EXPECT_EQ (probe (e).statusMismatchCount, 0);
    EXPECT_FALSE (e.isActivePatchSendPending());

    // Seven in a row that do not match: resends on 1..5, none on 6, again on 7.
    const bool resendExpected[] = { true, true, true, true, true, false, true };

    for (int i = 0; i < 7; ++i)
    {
        receive (62, statusWith (e.getExpectedSynthPatchCRC() + 1));
        EXPECT_EQ (e.isActivePatchSendPending(), resendExpected[i]) << "status reply " << i + 1;

        plugged->clearReceived();
        h.pass();
        ASSERT_TRUE (h.waitUntilSent());
        EXPECT_EQ (plugged->getNumReceived(), resendExpected[i] ? 65u : 0u) << "status reply " << i + 1;
    }
}

TEST_F (ReplyProcessing, NoGoodReplyIsLostWhileThePageHasNotTakenThePreviousOne)
{
    h.window->setActiveTab (librarianTab);
    auto& librarian = *h.window->patchPatternSequence;

    // A status reply and the end of a bank reply arriving together in one drain.
    auto status = patternedItem (16, 3);
    SysExCodec::write32 (probe (engine()).lastSentPatchCRC.load(), 4, status.data());
    const auto bank = libraryItem (204800, 8);
    auto both = replyPackets (62, status);
    const auto bankPackets = replyPackets (51, bank);
    both.insert (both.end(), bankPackets.begin(), bankPackets.end());

    ask (MIDIProcessor::getPatchBank);
    h.feedFromSynth (both);
    h.pass();
    h.tick();
    EXPECT_TRUE (sameBytes (librarian.getPatchSlots(), 0, bank));

    // A pattern reply not yet taken by the timer, then a sequence bank and a screenshot, then
    // a newer screenshot: the data replies come out in order, the older screenshot is skipped.
    const auto pattern = libraryItem (2048, 10);
    const auto sequences = libraryItem (425984, 11);
    const auto olderImage = patternedItem (4096, 12);
    const auto newerImage = patternedItem (4096, 13);

    ask (MIDIProcessor::getPattern);
    receive (55, pattern);
    ask (MIDIProcessor::getSequenceBank);
    receive (61, sequences);
    receive (40, olderImage);
    receive (40, newerImage);
    EXPECT_EQ (engine().getNumRepliesHeldForGui(), 2) << "the sequence bank and the newer screenshot";

    h.tick();   // hands over the pattern
    EXPECT_TRUE (sameBytes (librarian.getPatternSlots(), 0, pattern));
    h.pass();
    h.tick();   // the sequence bank
    EXPECT_TRUE (sameBytes (librarian.getSequenceSlots(), 0, sequences));
    h.pass();
    ASSERT_EQ (probe (engine()).replyKind, MIDIProcessor::replyScreenshot);
    EXPECT_EQ (0, std::memcmp (probe (engine()).screenshotBuffer, newerImage.data(), 4096));
    h.tick();
    h.pass();
    EXPECT_FALSE (probe (engine()).replyForGui.load());
    EXPECT_EQ (engine().getNumRepliesHeldForGui(), 0);
}
