/*
 * Checks what the librarian page writes to disk and reads back when its Save and Load buttons are
 * clicked. The file choosers and message boxes are scripted: a test queues a file, clicks, then
 * compares the bytes on disk, the bytes in the slots and the recorded requests. Answers are used
 * in the order they were queued, so they have to be in place before the click that opens the
 * chooser. One table of file kinds drives both the round trip and the size checks. The later tests
 * hand received data straight to saveData, try FileReplacer by itself, and let a second reply
 * arrive while a chooser is open.
 */
#include "tests/LibrarianTestSupport.h"
#include "model/FileReplacer.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int patchKind = 0, patternKind = 1, sequenceKind = 2;

    // One row describes a record kind in single or bank mode, with the chooser texts and the exact
    // file length that the page accepts for it.
    struct FileKindCase
    {
        int kind;
        bool bank;
        const char* title;        // of the save chooser; the load chooser says "Load ..."
        const char* wildcard;
        const char* description;
        // Bank sizes are the record size times the number of slots: 50 * 4096 = 204800 for
        // patches, 8 * 2048 = 16384 for patterns and 8 * 53248 = 425984 for sequences.
        int size;
        const char* sizeError;
    };

    const FileKindCase fileKinds[] =
    {
        { patchKind,    false, "Save patch",         "*.patch", "Patch file",             4096,   "Patch file size error" },
        { patchKind,    true,  "Save patch bank",    "*.bpatch", "Bank of patches file",  204800, "Patch bank file size error" },
        { patternKind,  false, "Save pattern",       "*.patt",  "Pattern file",           2048,   "Pattern file size error" },
        { patternKind,  true,  "Save pattern bank",  "*.bpatt", "Bank of patterns file",  16384,  "Pattern bank file size error" },
        { sequenceKind, false, "Save sequence",      "*.seq",   "Sequence file",          53248,  "Sequence file size error" },
        { sequenceKind, true,  "Save sequence bank", "*.bseq",  "Bank of sequences file", 425984, "Sequence bank file size error" },
    };

    // The result of the load is not checked: a file that does not exist gives an empty vector,
    // which then fails the comparison with the expected bytes.
    std::vector<juce::uint8> fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return bytesOf (block);
    }

    // For an empty vector JUCE deletes the target instead of writing an empty file, so a size of 0
    // leaves no file at that path.
    void writeBytes (const juce::File& file, const std::vector<juce::uint8>& bytes)
    {
        file.replaceWithData (bytes.data(), bytes.size());
    }
}

class LibrarianFiles : public ::testing::Test, public LibrarianFixture
{
protected:
    ScriptedDialogs& dialogs()   { return h.dialogs; }
    juce::File file (const juce::String& name)   { return h.folder.getChildFile (name); }
};

TEST_F (LibrarianFiles, EveryKindSavesAndLoadsBackByteForByteWithItsChooserTexts)
{
    for (const auto& c : fileKinds)
    {
        SCOPED_TRACE (c.title);
        showKind (c.kind, c.bank);
        // The seed differs by kind, 40 to 42, so the three kinds are filled from different seeds.
        fillSlots (c.kind, namedBank (c.kind, "Kept", 40 + c.kind));

        // The third row is current: single saves and loads act on it.
        page().bankList.selectRow (2);
        ASSERT_EQ (page().getCurrentIndex(), 2);
        // Taken as a copy before saving, because the slots are cleared and refilled further down.
        const auto before = bytesOf (slots (c.kind));
        const auto expected = c.bank ? before : slot (c.kind, 2);

        // Dropping the asterisk from the wildcard leaves the extension: "*.bpatt" gives
        // "saved.bpatt".
        const auto target = file ("saved" + juce::String (c.wildcard).substring (1));
        dialogs().clearHistory();
        dialogs().answerNextFileRequest (target);
        click (page().saveButton);

        EXPECT_EQ (fileBytes (target), expected);
        // The remembered path is that of the file itself, not of its folder.
        EXPECT_EQ (h.window->getDefaultPath(), target.getFullPathName());

        // Clearing between the save and the load proves that the bytes compared afterwards came
        // from the file. It empties the whole bank of this kind even in single mode.
        click (page().clearButton);
        EXPECT_EQ (bytesOf (slots (c.kind)), std::vector<juce::uint8> ((size_t) LibraryRecord::info (c.kind).bankSize(), 0));

        dialogs().answerNextFileRequest (target);
        click (page().loadButton);

        // After a single load the other rows are still zero from the clearing, so only row 2 can
        // be compared with what was there before.
        if (c.bank)
            EXPECT_EQ (bytesOf (slots (c.kind)), before);
        else
            EXPECT_EQ (slot (c.kind, 2), expected);

        const auto requests = dialogs().getFileRequests();
        // The requests are read by index below, so a wrong count has to end the test here.
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_TRUE (requests[0].save);
        EXPECT_EQ (requests[0].title, juce::String (c.title));
        EXPECT_EQ (requests[0].instructions, juce::String ("Please choose the filename and location..."));
        EXPECT_FALSE (requests[1].save);
        // The title without its first four characters is joined to "Load": "Save patch bank"
        // becomes "Load patch bank".
        EXPECT_EQ (requests[1].title, "Load" + juce::String (c.title).substring (4));
        EXPECT_EQ (requests[1].instructions, juce::String ("Please choose the file that you want to load..."));

        for (const auto& r : requests)
        {
            EXPECT_EQ (r.wildcard, juce::String (c.wildcard));
            EXPECT_EQ (r.description, juce::String (c.description));
        }

        EXPECT_TRUE (dialogs().getMessages().empty());
    }
}

TEST_F (LibrarianFiles, SaveProposesTheBankNumberOrTheTrimmedNameLoadOnlyTheLastFolder)
{
    // The remembered file need not exist. Its folder is what the proposals below are built on.
    h.window->updatePath (file ("earlier.bpatch").getFullPathName());

    showKind (patchKind, true);
    // Item ids start at 1 because JUCE keeps 0 for no selection, so bank 7 has id 8.
    page().destinationChooser.setSelectedId (8);   // "FLASH bank: 7"
    ASSERT_EQ (page().destinationChooser.getText(), juce::String ("FLASH bank: 7"));
    click (page().saveButton);                     // cancelled: nothing is written

    showKind (patchKind, false);
    // The blanks around the name must not reach the file name: the proposal is "Lead One.patch".
    typeName ("  Lead One  ");
    click (page().saveButton);

    showKind (patternKind, true);
    page().destinationChooser.setSelectedId (1);
    click (page().loadButton);

    const auto requests = dialogs().getFileRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].startLocation, file ("bank_7.bpatch"));
    EXPECT_EQ (requests[1].startLocation, file ("Lead One.patch"));
    EXPECT_EQ (requests[2].startLocation, h.folder.get()) << "a load proposes no name, only where the last file was";
    EXPECT_TRUE (requests[2].startLocation.isDirectory());
    EXPECT_EQ (h.folder.get().getNumberOfChildFiles (juce::File::findFiles, "*.bpatch;*.patch;*.bpatt"), 0) << "nothing saved";
}

TEST_F (LibrarianFiles, ItemNamesAreProposedAsLegalFileNamesInTheRememberedFolder)
{
    const auto remembered = h.folder.getChildFile ("sounds");
    remembered.createDirectory();
    h.window->updatePath (remembered.getChildFile ("earlier.patch").getFullPathName());

    struct Case { int kind; const char* itemName; const char* proposed; };
    // Separators and characters such as the colon are dropped, leading dots go, and a double dot
    // inside becomes one: "a..b\c" is proposed as "a.bc". When nothing usable remains, as with
    // ".." or " . /", the word for the kind is used instead.
    const Case cases[] =
    {
        { patchKind,    "../../x",       "x.patch" },
        { patchKind,    "/tmp/a",        "tmpa.patch" },
        { patchKind,    "..",            "patch.patch" },
        { patchKind,    "",              "patch.patch" },
        { patchKind,    ".hidden",       "hidden.patch" },
        { patchKind,    "a..b\\c",       "a.bc.patch" },
        { patchKind,    "Lead: One?",    "Lead One.patch" },
        { patternKind,  "..//",          "pattern.patt" },
        { sequenceKind, " . /",          "sequence.seq" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.itemName);
        dialogs().clearHistory();
        showKind (c.kind, false);
        typeName (c.itemName);
        click (page().saveButton);   // cancelled

        const auto requests = dialogs().getFileRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].startLocation.getFileName(), juce::String (c.proposed));
        // A name holding "../" or a leading slash must not move the proposal out of the remembered
        // folder.
        EXPECT_EQ (requests[0].startLocation.getParentDirectory(), remembered);
    }
}

TEST_F (LibrarianFiles, FilesOfAWrongSizeAreRefusedWithTheirMessageAndLeaveTheSlotsAlone)
{
    for (const auto& c : fileKinds)
    {
        SCOPED_TRACE (c.title);
        showKind (c.kind, c.bank);
        fillSlots (c.kind, namedBank (c.kind, "Before", 7));
        const auto before = bytesOf (slots (c.kind));

        // For a single patch these are 0, 4095, 4097 and 8192 bytes. The last shows that a whole
        // multiple of the record size is refused too, not cut down to the first record.
        for (const int size : { 0, c.size - 1, c.size + 1, 2 * c.size })
        {
            const auto wrong = file ("wrong" + juce::String (size) + juce::String (c.wildcard).substring (1));
            writeBytes (wrong, libraryItem ((size_t) size, 3));
            dialogs().clearHistory();
            dialogs().answerNextFileRequest (wrong);
            click (page().loadButton);

            const auto messages = dialogs().getMessages();
            ASSERT_EQ (messages.size(), 1u) << size;
            EXPECT_EQ (messages[0].title, juce::String ("Error"));
            EXPECT_EQ (messages[0].message, juce::String (c.sizeError));
            EXPECT_EQ (messages[0].buttonText, juce::String ("OK"));
            EXPECT_EQ (messages[0].icon, juce::MessageBoxIconType::WarningIcon);
            // The length has to be judged before a slot is touched, otherwise a refused file would
            // leave the bank partly overwritten.
            EXPECT_EQ (bytesOf (slots (c.kind)), before) << size;
            EXPECT_EQ (h.window->getDefaultPath(), wrong.getFullPathName()) << "the choice is kept even so";
        }
    }
}

TEST_F (LibrarianFiles, RecordsWithAWrongMagicAreClearedAndTheOthersKept)
{
    // A pattern bank whose third record carries a sequence's magic.
    auto bank = namedBank (patternKind, "Groove", 11);
    // Record 2 starts at byte 2 * 2048 = 4096. Its first four bytes are replaced and the rest
    // stays a well-formed pattern, so the magic alone decides that it is cleared.
    SysExCodec::write32 (SEQUENCE_MAGIC, 2 * PATTERN_SIZE, bank.data());
    const auto bankFile = file ("mixed.bpatt");
    writeBytes (bankFile, bank);

    showKind (patternKind, true);
    dialogs().answerNextFileRequest (bankFile);
    click (page().loadButton);

    for (int i = 0; i < 8; ++i)
    {
        // Slot i is compared with bytes i * 2048 up to (i + 1) * 2048 of the file, so slot 3 is
        // expected to hold bytes 6144 to 8191. The cleared record must not shift the ones behind
        // it.
        const std::vector<juce::uint8> expected = i == 2 ? std::vector<juce::uint8> (PATTERN_SIZE, 0)
                                                         : std::vector<juce::uint8> (bank.begin() + i * PATTERN_SIZE, bank.begin() + (i + 1) * PATTERN_SIZE);
        EXPECT_EQ (slot (patternKind, i), expected) << i;
    }

    EXPECT_EQ (page().getListRowLabel (0, 2), juce::String ("[03]  "));
    // Names are padded to 16 characters: "Groove 4" has 8, so 8 blanks follow. A cleared row shows
    // a single blank after its number instead.
    EXPECT_EQ (page().getListRowLabel (0, 3), "[04] Groove 4" + juce::String::repeatedString (" ", 8));

    // A patch file of 4096 zero bytes loads without a message and shows a blank name.
    showKind (patchKind, false);
    // The slots are filled first so that the zeros found later must have come from the file.
    fillSlots (patchKind, namedBank (patchKind, "P", 1));
    const auto zeros = file ("zeros.patch");
    writeBytes (zeros, std::vector<juce::uint8> (4096, 0));
    dialogs().answerNextFileRequest (zeros);
    click (page().loadButton);

    EXPECT_TRUE (dialogs().getMessages().empty());
    EXPECT_EQ (slot (patchKind, 0), std::vector<juce::uint8> (4096, 0));
    EXPECT_EQ (page().getListRowLabel (0, 0), juce::String ("[01]  "));
    EXPECT_EQ (page().nameEditor.getText(), juce::String (" "));
}

TEST_F (LibrarianFiles, ASavedPatchBankBeginsWithTheFirstRecordsMagicOrWithZeros)
{
    showKind (patchKind, true);
    const auto bankFile = file ("b.bpatch");

    for (const bool firstEmpty : { false, true })
    {
        // Built anew in each round, since the second round wipes the first record.
        auto bank = namedBank (patchKind, "Bank", 5);
        if (firstEmpty)
            std::fill (bank.begin(), bank.begin() + 4096, 0);

        fillSlots (patchKind, bank);
        // An answer serves one request, so it is queued again for each save. The second round
        // writes over the file of the first.
        dialogs().answerNextFileRequest (bankFile);
        click (page().saveButton);

        const auto written = fileBytes (bankFile);
        ASSERT_EQ (written.size(), 204800u);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) written.data(), 4),
                   firstEmpty ? juce::String::fromUTF8 ("\0\0\0\0", 4) : juce::String ("mpa5"));
        EXPECT_EQ (written, bank);
    }
}

TEST_F (LibrarianFiles, AFailedSaveLeavesTheOldFileUntouchedAndSaysSo)
{
    const auto target = file ("precious.bpatch");
    const auto old = namedBank (patchKind, "Old", 90);
    writeBytes (target, old);

    // The temporary file cannot be made: its folder does not exist.
    page().setTemporaryFileMaker ([this] (const juce::File&) { return file ("missing/folder/tmp"); });

    showKind (patchKind, true);
    fillSlots (patchKind, namedBank (patchKind, "New", 1));
    dialogs().answerNextFileRequest (target);
    click (page().saveButton);

    // The same for a received memory backup and setup block saved over existing files.
    const auto backupFile = file ("backup.dat");
    const auto setupFile = file ("global.setup");
    writeBytes (backupFile, { 1, 2, 3 });
    writeBytes (setupFile, { 4, 5, 6 });
    // Two answers for two saves: the backup is saved first and takes the first file, the setup
    // block takes the second.
    dialogs().answerNextFileRequest (backupFile);
    dialogs().answerNextFileRequest (setupFile);
    // The vector behind this pointer lives only until the end of the statement, so the call cannot
    // keep the pointer for later.
    page().saveData (12, patternedItem (BULK_DATA_SIZE, 2).data());
    page().saveData (45, patternedItem (SETUP_DATA_SIZE, 3).data());

    EXPECT_EQ (fileBytes (target), old);
    EXPECT_EQ (fileBytes (backupFile), (std::vector<juce::uint8> { 1, 2, 3 }));
    EXPECT_EQ (fileBytes (setupFile), (std::vector<juce::uint8> { 4, 5, 6 }));

    const auto messages = dialogs().getMessages();
    // One message for each of the three failed saves, the button's and the two direct ones.
    ASSERT_EQ (messages.size(), 3u);
    for (const auto& m : messages)
    {
        EXPECT_EQ (m.title, juce::String ("Error"));
        EXPECT_EQ (m.message, juce::String ("Problem opening file"));
    }

    // Nothing is left behind, and with a working temporary file the same saves succeed.
    EXPECT_EQ (h.folder.get().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
    // An empty function takes the failing maker away again, and the page makes its temporary file
    // in its usual way.
    page().setTemporaryFileMaker ({});
    dialogs().answerNextFileRequest (target);
    click (page().saveButton);
    EXPECT_EQ (fileBytes (target), bytesOf (page().getPatchSlots()));
    EXPECT_EQ (h.folder.get().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
}

TEST (FileReplacer, WritesWholeOrNotAtAll)
{
    TemporaryFolder folder;
    const auto target = folder.getChildFile ("t.bin");
    // Round brackets mean count and value: 1000 bytes of 7, then 10 bytes of 9. In braces each
    // would be a list of two bytes.
    const std::vector<juce::uint8> first (1000, 7), second (10, 9);

    ASSERT_TRUE (FileReplacer::replaceFileContent (target, first.data(), first.size()));
    EXPECT_EQ (fileBytes (target), first);
    ASSERT_TRUE (FileReplacer::replaceFileContent (target, second.data(), second.size()));
    EXPECT_EQ (fileBytes (target), second) << "shorter contents leave nothing of the old file";

    // A target that is a folder, and a temporary file that cannot be written.
    EXPECT_FALSE (FileReplacer::replaceFileContent (folder.get(), first.data(), first.size()));
    // The optional last argument supplies the temporary file. When that cannot be written the call
    // returns false, and the 10 bytes from the second write must still be in the target.
    EXPECT_FALSE (FileReplacer::replaceFileContent (target, first.data(), first.size(),
                                                    [&] (const juce::File&) { return folder.getChildFile ("no/such/file"); }));
    EXPECT_EQ (fileBytes (target), second);
}

TEST_F (LibrarianFiles, ReceivedBackupsAndSetupDataAreSavedOrDroppedOnCancel)
{
    const auto setupFile = file ("mine.setup");
    // An empty file is the scripted way of pressing Cancel. It meets the first request, the
    // backup.
    dialogs().answerNextFileRequest ({});
    dialogs().answerNextFileRequest (setupFile);

    page().saveData (12, patternedItem (BULK_DATA_SIZE, 4).data());    // cancelled
    const auto setup = patternedItem (SETUP_DATA_SIZE + 4, 5);          // the trailer follows the data
    page().saveData (45, setup.data());
    page().saveData (13, setup.data());                                 // not something to save

    // Of the 260 bytes handed over, the first 256 are saved and the 4 trailer bytes are left out.
    EXPECT_EQ (fileBytes (setupFile), std::vector<juce::uint8> (setup.begin(), setup.begin() + 256));
    EXPECT_EQ (h.folder.get().getNumberOfChildFiles (juce::File::findFiles, "*.dat"), 0);

    const auto requests = dialogs().getFileRequests();
    // Code 12 and code 45 each open a chooser, code 13 opens none.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].title, juce::String ("Save bulk data"));
    EXPECT_EQ (requests[0].wildcard, juce::String ("*.dat"));
    EXPECT_EQ (requests[0].description, juce::String ("Varek bulk data file"));
    EXPECT_EQ (requests[1].title, juce::String ("Save setup data"));
    EXPECT_EQ (requests[1].wildcard, juce::String ("*.setup"));
    EXPECT_EQ (requests[1].description, juce::String ("Varek setup data file"));
    EXPECT_EQ (requests[1].instructions, juce::String ("Please choose the file that you want to save..."));
}

namespace
{
    /** Dialogs that let something happen while a file chooser is open, as a modal loop does. */
    struct DialogsWithWork : public ScriptedDialogs
    {
        std::function<void()> whileChooserOpen;

        juce::File chooseFile (const FileRequest& request) override
        {
            // The work is taken out of the member before it runs, so a chooser opened from within
            // the work does not start it a second time.
            if (auto work = std::exchange (whileChooserOpen, {}))
                work();

            // The queued answer is fetched after the work has run. A chooser opened by the work
            // would therefore take the first answer and this one the next.
            return ScriptedDialogs::chooseFile (request);
        }
    };
}

TEST (LibrarianBackup, ABackupNotYetSavedSurvivesAnotherReplyArrivingWhileItsDialogIsOpen)
{
    EngineHarness h;
    DialogsWithWork dialogs;
    // The harness window is replaced by one that uses these dialogs, while folder, ports and clock
    // stay those of the harness.
    h.window = std::make_unique<HoldingWindowComponent> (
        HoldingWindowComponent::Environment { h.folder.get(), &dialogs, &h.ports, [&h] { return h.now.load(); } });
    // With the worker stopped its passes run only where the test calls pass(), which fixes the
    // order of request, reply and dialog.
    h.stopWorker();
    h.pass();

    // A synthesizer to ask, once the editor's patch has gone to it.
    const auto synth = h.ports.plugIn ("Varek-6 test");
    h.secondTick();
    h.pass();
    ASSERT_TRUE (h.waitUntilSent());
    h.pass();

    // The request is placed, sent out by a pass, and must be awaited before reply packets are fed
    // in. A failed ASSERT here leaves the lambda but not the test.
    auto askForBackup = [&]
    {
        ASSERT_NE (h.engine().requestMemoryBackup (ReplyDestination::maintenance), 0u);
        h.pass();
        ASSERT_TRUE (h.engine().isAwaitingWatchedReply());
    };

    const auto first = patternedItem (BULK_DATA_SIZE, 1);
    const auto second = patternedItem (BULK_DATA_SIZE, 2);
    const auto firstFile = h.folder.getChildFile ("first.dat");
    const auto secondFile = h.folder.getChildFile ("second.dat");
    dialogs.answerNextFileRequest (firstFile);
    dialogs.answerNextFileRequest (secondFile);

    askForBackup();
    h.feedFromSynth (replyPackets (12, first));
    h.pass();

    // While the first backup's dialog is open, a second backup is asked for, arrives and is
    // processed.
    dialogs.whileChooserOpen = [&]
    {
        // Runs inside the tick that opened the first chooser, so the first backup has been
        // received but not written yet. Were both replies kept in one buffer, first.dat would end
        // up with the second one's bytes.
        askForBackup();
        h.feedFromSynth (replyPackets (12, second));
        h.pass();
        h.pass();
    };

    h.tick();
    EXPECT_EQ (fileBytes (firstFile), first);

    // The second backup gets its own chooser on this tick, after the first dialog has closed, and
    // takes the second queued file.
    h.pass();
    h.tick();
    EXPECT_EQ (fileBytes (secondFile), second);
    EXPECT_TRUE (dialogs.getMessages().empty());
}
