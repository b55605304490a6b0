/*
 * Drives the librarian and Firmware pages with .syx files and compares the files, the pages'
 * memory and the bytes a virtual synthesizer receives. The fixture builds a window with its engine
 * and keeps the sending in its own hands, so a test collects the bytes by calling sentToSynth.
 * Dialog answers are queued before a click, because the click runs the whole load, save or send
 * and takes its answers from the queue. The steps of one test share the page, the dialogs and the
 * device, so the dialog history is cleared where messages or requests are counted per case.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/LibrarianTestSupport.h"
#include "app/DataFileOpener.h"
#include "maintenance/Firmware.h"
#include "protocol/SyxFile.h"
#include "sim/SimMemory.h"
#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    using Kind = SyxFile::Kind;

    constexpr int librarianTab = 2, firmwareTab = 3;

    Bytes fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return bytesOf (block);
    }

    void writeBytes (const juce::File& file, const Bytes& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    Bytes syxOf (Kind kind, const Bytes& item, int slot = 0)
    {
        return bytesOf (SyxFile::write (kind, item.data(), item.size(), slot));
    }

    Bytes joined (const std::vector<Bytes>& messages)
    {
        Bytes all;
        for (const auto& m : messages)
            all.insert (all.end(), m.begin(), m.end());
        return all;
    }

    /** Every file request offers the editor's own kind first and .syx beside it. */
    void expectSysExOffered (const Dialogs::FileRequest& request)
    {
        // Leaves this helper before otherTypes[0] is read from an empty list. The calling test is
        // marked as failed but goes on.
        ASSERT_EQ (request.otherTypes.size(), 1u) << request.title;
        EXPECT_EQ (request.otherTypes[0].wildcard, juce::String ("*.syx"));
        EXPECT_EQ (request.otherTypes[0].description, juce::String ("SysEx files (*.syx)"));
    }
}

/**
    .syx files through the pages that save and load them, against what the editor puts on
    the wire: the engine's worker is stopped and its pacing run by hand, and a virtual device
    stands in for the synthesizer and records every byte it is sent.
*/
class SyxInterchange : public ::testing::Test
{
protected:
    EngineHarness h;
    std::shared_ptr<VirtualMidiDevice> synth;

    void SetUp() override
    {
        // The worker is stopped before the device is plugged in, so it cannot send on its own
        // thread. secondTick lets the engine find the device, and the passes after it bring the
        // engine to rest with no request in flight. Clearing the record comes last, so that the
        // first sentToSynth returns only what the test itself caused. A failed assertion here
        // skips the test body.
        h.open ({}, true);
        h.stopWorker();
        page().setSize (1280, 720);

        synth = h.ports.plugIn ("Varek-6 test");
        h.secondTick();
        ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());
        h.pass();
        h.emitAll();
        h.pass();
        ASSERT_FALSE (probe (h.engine()).requestInFlight.load());
        synth->clearReceived();
    }

    PatchPatternSequence& page()     { return *h.window->patchPatternSequence; }
    Firmware& firmware()             { return *h.window->firmware; }
    ScriptedDialogs& dialogs()       { return h.dialogs; }
    juce::File file (const juce::String& name)   { return h.folder.getChildFile (name); }

    /** Everything the synthesizer has been sent since the last look, back to back. */
    Bytes sentToSynth()
    {
        // pass and emitAll do the work of the stopped worker. The record is emptied after it is
        // copied, so a second call in a row returns nothing unless something new was sent.
        h.pass();
        h.emitAll();
        const auto all = joined (receivedBytes (*synth));
        synth->clearReceived();
        return all;
    }

    void showKind (int kind, bool bank)
    {
        // Throughout these helpers kind is 0 for patches, 1 for patterns and 2 for sequences, the
        // numbers LibraryRecord::info is given too. The notification makes the page's own handlers
        // run, as a user's click would.
        auto& mode = kind == 0 ? page().patchModeButton : kind == 1 ? page().patternModeButton : page().sequenceModeButton;
        mode.setToggleState (true, juce::sendNotification);
        (bank ? page().bankButton : page().singleButton).setToggleState (true, juce::sendNotification);
    }

    const juce::MemoryBlock& slots (int kind)
    {
        return kind == 0 ? page().getPatchSlots() : kind == 1 ? page().getPatternSlots() : page().getSequenceSlots();
    }

    Bytes slot (int kind, int index)
    {
        // The slots lie one after another in one block, so slot 2 starts two records in.
        const auto size = (size_t) LibraryRecord::info (kind).recordSize;
        return bytesOf (slots (kind), (size_t) index * size, size);
    }

    void fillSlots (int kind, const Bytes& bank)
    {
        // The page gets a bare pointer and no length, so bank must hold a full bank of this kind.
        if (kind == 0) page().populateAllPatches (bank.data());
        else if (kind == 1) page().populateAllPatterns (bank.data());
        else page().populateAllSequences (bank.data());
    }

    // Calls the handler directly, without the message loop, so a test can check the result on the
    // next line. A button without a handler would throw here, and a disabled one would still act.
    void click (juce::Button& button)          { button.onClick(); }
    void clickFirmware (juce::Button& button)  { button.onClick(); }
};

TEST_F (SyxInterchange, EveryLibrarianKindSavedAsSysExIsWhatSendSendsAndLoadsBackByteForByte)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        for (const bool bank : { false, true })
        {
            const auto& info = LibraryRecord::info (kind);
            SCOPED_TRACE (bank ? info.bankName : info.singleName);

            showKind (kind, bank);
            fillSlots (kind, namedBank (kind, "Syx", 70 + kind));
            page().bankList.selectRow (kind == 2 ? 0 : 2);

            // The name given to the file dialog decides the format: the same Save button writes
            // the editor's own format to native and again, and SysEx to syx.
            const auto native = file (juce::String ("first") + (bank ? info.bankExtension : info.singleExtension));
            const auto syx = file ("item.syx");
            const auto again = file (juce::String ("again") + (bank ? info.bankExtension : info.singleExtension));

            dialogs().clearHistory();
            dialogs().answerNextFileRequest (native);
            click (page().saveButton);

            // A destination other than the first (every rebuild goes back to the first), so the
            // file shows it carries the slot.
            const int destination = page().destinationChooser.getNumItems() > 1 ? 1 : 0;
            page().destinationChooser.setSelectedItemIndex (destination, juce::sendNotificationSync);
            dialogs().answerNextFileRequest (syx);
            click (page().saveButton);
            EXPECT_EQ (SyxFile::read (syx).slot, destination);

            // Chosen again because saving may have rebuilt the list and put it back to the first
            // entry. The file was written for this destination, so Send must aim at the same one
            // for the bytes to agree.
            page().destinationChooser.setSelectedItemIndex (destination, juce::sendNotificationSync);
            click (page().sendButton);
            const auto sent = sentToSynth();
            // Two empty results would compare equal and hide a failure.
            ASSERT_FALSE (sent.empty());
            EXPECT_TRUE (fileBytes (syx) == sent) << "the file is exactly what Send sends to the chosen destination";

            // Copied before Clear empties the slots, so a match after loading has to come from the
            // file. The same row is selected again because a single item is loaded into the
            // current slot.
            const auto before = bank ? bytesOf (slots (kind)) : slot (kind, page().getCurrentIndex());
            click (page().clearButton);
            page().bankList.selectRow (kind == 2 ? 0 : 2);
            dialogs().answerNextFileRequest (syx);
            click (page().loadButton);
            EXPECT_TRUE ((bank ? bytesOf (slots (kind)) : slot (kind, page().getCurrentIndex())) == before);

            dialogs().answerNextFileRequest (again);
            click (page().saveButton);
            EXPECT_TRUE (fileBytes (again) == fileBytes (native)) << "the editor's file, to .syx and back, is byte-identical";

            EXPECT_TRUE (dialogs().getMessages().empty());
            for (const auto& r : dialogs().getFileRequests())
                expectSysExOffered (r);
        }
    }
}

TEST_F (SyxInterchange, BackupsAndSetupDataSavedAsSysExAreWhatTheFirmwarePageSendsFromThem)
{
    struct Case { int command; juce::Button* send; Kind kind; size_t size; const char* name; };
    // A backup arrives under bulkFlash, yet its file holds the restore packets that put it back,
    // so the command here is not the one found in the saved file.
    const Case cases[] = {
        { SysExCommand::setupData, &firmware().sendSetupButton, Kind::setupData, 256, "setup.syx" },
        { SysExCommand::bulkFlash, &firmware().sendBulkButton, Kind::memoryBackup, 3145728, "backup.syx" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A backup's banks are the synthesizer's own: they pass the check before a restore.
        SimMemory memory;
        const auto received = c.kind == Kind::memoryBackup ? std::vector<juce::uint8> (memory.flash(), memory.flash() + c.size)
                                                           : patternedItem (c.size, c.command);
        const auto saved = file (c.name);

        dialogs().clearHistory();
        dialogs().answerNextFileRequest (saved);
        // Called directly with the bytes a dump would have brought. The pointer comes without a
        // length, so received must have the command's full size, 256 or 3145728 bytes.
        page().saveData (c.command, received.data());

        const auto contents = SyxFile::read (saved);
        ASSERT_TRUE (contents.ok()) << contents.error;
        EXPECT_EQ (contents.kind, c.kind);
        EXPECT_TRUE (bytesOf (contents.data) == received);

        // Sent back from the Firmware page: the synthesizer gets exactly the file's bytes.
        dialogs().answerNextFileRequest (saved);
        dialogs().answerNextQuestion (0);   // "Send", asked first
        clickFirmware (*c.send);
        // Checked before sentToSynth runs the engine, so it shows that the click alone started the
        // request. The bytes compared next number 354 for setup data and 8 * 516114 = 4128912 for
        // a backup.
        ASSERT_TRUE (probe (h.engine()).requestInFlight.load());
        EXPECT_TRUE (sentToSynth() == fileBytes (saved));

        const auto requests = dialogs().getFileRequests();
        ASSERT_EQ (requests.size(), 2u);
        expectSysExOffered (requests[0]);
        expectSysExOffered (requests[1]);
        EXPECT_TRUE (dialogs().getMessages().empty());
    }
}

TEST_F (SyxInterchange, ARecordersCaptureOfRepliesLoadsAsTheKindItHoldsAskingBeforeABankIsReplaced)
{
    showKind (0, false);
    const auto patches = bytesOf (page().getPatchSlots());

    // A pattern bank as the synthesizer sent it, with its request and the clock around it.
    const auto bank = namedBank (1, "Groove", 12);
    Bytes capture = shortRequest (SysExCommand::getPatternBank, 2);
    // The lambda is called on the spot and splits the reply run after each F7, so that a clock
    // byte can go before each packet, 257 in all for a pattern bank. The vector it returns lives
    // until the loop ends.
    for (const auto& packet : [&] { std::vector<Bytes> m; const auto r = replyPackets (SysExCommand::patternBank, bank);
                                    size_t s = 0; for (size_t i = 0; i < r.size(); ++i) if (r[i] == 0xF7) { m.emplace_back (r.begin() + (long) s, r.begin() + (long) i + 1); s = i + 1; }
                                    return m; }())
    {
        capture.push_back (0xF8);
        capture.insert (capture.end(), packet.begin(), packet.end());
    }
    writeBytes (file ("groove.syx"), capture);

    // Cancelled: nothing changes, the page stays where it was.
    dialogs().answerNextQuestion (1);
    // Answer 1 cancels and answer 0, used below, goes ahead. Questions and file requests are
    // answered separately, so it does not matter which of the two is queued first.
    dialogs().answerNextFileRequest (file ("groove.syx"));
    click (page().loadButton);
    EXPECT_EQ (page().getMode(), 0);
    EXPECT_FALSE (page().isBankMode());
    EXPECT_TRUE (bytesOf (page().getPatternSlots()) == Bytes ((size_t) PATTERN_BANK_SIZE, 0));

    dialogs().answerNextQuestion (0);
    dialogs().answerNextFileRequest (file ("groove.syx"));
    click (page().loadButton);
    EXPECT_EQ (page().getMode(), 1);
    EXPECT_TRUE (page().isBankMode());
    EXPECT_TRUE (bytesOf (page().getPatternSlots()) == bank);
    // Row 0 is shown as 01, and the name keeps the spaces that pad it to 16 characters.
    EXPECT_EQ (page().getListRowLabel (0, 0), juce::String ("[01] Groove 1        "));
    EXPECT_TRUE (bytesOf (page().getPatchSlots()) == patches);

    const auto questions = dialogs().getQuestions();
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_EQ (questions[0].message, "groove.syx holds a pattern bank.\nLoading it replaces all 8 pattern slots.");

    // A single sequence goes into the current sequence slot without a question.
    const auto sequence = namedRecord (2, "Long Walk", 3);
    writeBytes (file ("walk.syx"), replyPackets (SysExCommand::sequence, sequence));
    dialogs().answerNextFileRequest (file ("walk.syx"));
    click (page().loadButton);
    EXPECT_EQ (page().getMode(), 2);
    EXPECT_FALSE (page().isBankMode());
    EXPECT_TRUE (slot (2, page().getCurrentIndex()) == sequence);
    // Still the two questions from the bank loads: a single item replaces one slot and is not
    // asked about.
    EXPECT_EQ (dialogs().getQuestions().size(), 2u);
    EXPECT_TRUE (dialogs().getMessages().empty());
}

TEST_F (SyxInterchange, RefusedFilesSayWhatWasWrongAndChangeNothing)
{
    const auto patch = namedRecord (0, "Good", 5);
    auto damaged = syxOf (Kind::patch, patch);
    // Byte 200 lies among the data of the third packet. Flipping its lowest bit leaves the packets
    // well formed, so only the checksum fails.
    damaged[200] ^= 0x01;
    writeBytes (file ("damaged.syx"), damaged);
    writeBytes (file ("backup.syx"), syxOf (Kind::memoryBackup, patternedItem (3145728, 2)));
    writeBytes (file ("patch.syx"), syxOf (Kind::patch, patch));
    writeBytes (file ("nothing.syx"), { 0xF0, 0x43, 0x10, 0xF7, 0x90, 0x3C, 0x40 });
    auto cutSetup = syxOf (Kind::setupData, patternedItem (256, 9));
    // Taking off 20 bytes removes the closing packet and the end of the fourth. The refusal names
    // the cut packet, not the number of packets left.
    cutSetup.resize (cutSetup.size() - 20);
    writeBytes (file ("cut.syx"), cutSetup);

    struct Case { const char* file; juce::Button* button; const char* message; };
    // damaged.syx goes to two buttons to show the order of the checks: the setup button refuses it
    // for its checksum, as a patch, before the wrong kind is mentioned. patch.syx is intact, so
    // there the kind itself is the fault.
    const Case cases[] = {
        { "damaged.syx", &page().loadButton, "Not a Varek-6 patch: checksum does not match" },
        { "nothing.syx", &page().loadButton, "Not a Varek-6 SysEx file: it holds no patch, pattern, sequence, memory backup or setup data" },
        { "backup.syx",  &page().loadButton, "Not a Varek-6 patch: it holds a memory backup. It is sent from the Firmware/Backup/Info tab." },
        { "patch.syx",   &firmware().sendBulkButton, "Not a Varek-6 memory backup: it holds a patch" },
        { "cut.syx",     &firmware().sendSetupButton, "Not Varek-6 setup data: packet 4 of 5 is cut short" },
        { "damaged.syx", &firmware().sendSetupButton, "Not a Varek-6 patch: checksum does not match" },
    };

    showKind (0, false);
    const auto before = bytesOf (page().getPatchSlots());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        dialogs().clearHistory();
        dialogs().answerNextFileRequest (file (c.file));

        if (c.button == &page().loadButton)
            click (*c.button);
        else
            clickFirmware (*c.button);

        const auto messages = dialogs().getMessages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, juce::String ("Error"));
        EXPECT_EQ (messages[0].message, juce::String (c.message));
        EXPECT_EQ (page().getMode(), 0);
        EXPECT_TRUE (bytesOf (page().getPatchSlots()) == before);
        EXPECT_FALSE (probe (h.engine()).requestInFlight.load()) << "nothing is sent from a refused file";
    }

    // Runs the engine once more after the cases, so anything a refused file had queued would show
    // up here.
    EXPECT_TRUE (sentToSynth().empty());
}

TEST_F (SyxInterchange, OpenedFromOutsideASysExFileGoesWhereItsKindGoes)
{
    const auto patch = namedRecord (0, "From Disk", 6);
    writeBytes (file ("disk.syx"), syxOf (Kind::patch, patch, 2));
    writeBytes (file ("setup.syx"), syxOf (Kind::setupData, patternedItem (256, 1)));
    auto damaged = syxOf (Kind::pattern, namedRecord (1, "Bad", 1));
    damaged[100] ^= 0x02;
    writeBytes (file ("bad.syx"), damaged);

    // The file was written as disk.syx; the name in upper case must give the same kind.
    EXPECT_EQ (DataFileOpener::kindOf (file ("disk.SYX")), DataFileOpener::Kind::sysEx);

    ASSERT_TRUE (DataFileOpener::open (*h.window, file ("disk.syx")));
    EXPECT_EQ (h.window->getActiveTabIndex(), librarianTab);
    EXPECT_EQ (page().getMode(), 0);
    EXPECT_TRUE (slot (0, page().getCurrentIndex()) == patch);

    // Opening counts as a success although nothing is sent: the window changes to the tab with the
    // send button and tells the user what to do there.
    ASSERT_TRUE (DataFileOpener::open (*h.window, file ("setup.syx")));
    EXPECT_EQ (h.window->getActiveTabIndex(), firmwareTab);
    ASSERT_EQ (dialogs().getMessages().size(), 1u);
    EXPECT_EQ (dialogs().getMessages()[0].message,
               juce::String ("setup.syx holds setup data for the Varek-6. To send it, click \"Send setup data\" on this tab and choose the file."));
    EXPECT_FALSE (probe (h.engine()).requestInFlight.load()) << "never sent without the user's click";

    dialogs().clearHistory();
    EXPECT_FALSE (DataFileOpener::open (*h.window, file ("bad.syx")));
    ASSERT_EQ (dialogs().getMessages().size(), 1u);
    EXPECT_EQ (dialogs().getMessages()[0].message, juce::String ("Not a Varek-6 pattern: checksum does not match"));
}
