/*
 * Runs the store, the main window and scripted dialogs on real files in temporary folders, and
 * compares the bytes on disk with those in memory. Stored presets go to the bank file; edits not
 * yet stored, and stores the bank file did not get, go to the recovery file. The window starts
 * keeping the recovery file only when offerToBringBackEdits() has run, so that call comes before
 * any edit is expected there. Answers are queued before the call that asks, and the questions are
 * read back afterwards. Saves left to the message loop are awaited with pumpUntil().
 */
#include "tests/LibrarianTestSupport.h"
#include "edit/MainComponent.h"
#include "model/PresetRecovery.h"
#include "tests/MessageLoopWait.h"
#include <gtest/gtest.h>

// The musician's presets are never lost: every change of the bank is on disk at once, edits
// not stored are asked about at quit, and a crash or a kill leaves them in a recovery file
// that the next start offers back.

namespace
{
    juce::MemoryBlock fileContents (const juce::File& file)
    {
        // A missing file leaves the block empty, which PresetRecovery::decode() reads as no edits,
        // so a polling caller simply goes on waiting.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** The stored presets as the bank file must hold them. */
    juce::MemoryBlock storedBank (PatchStore& store)
    {
        // The presets lie end to end with no header: preset 3 starts at 3 * PATCH_SIZE. Only
        // stored sounds are taken, so an edit that is not stored makes no difference here.
        juce::MemoryBlock bank ((size_t) PATCH_BANK_SIZE);

        for (int i = 0; i < PATCHES_PER_BANK; ++i)
        {
            tAllParams p;
            store.getStoredPatch (i, p);
            bank.copyFrom (p.bytes, i * PATCH_SIZE, PATCH_SIZE);
        }

        return bank;
    }

    /** Changes one byte of preset i's working copy (made active for it), as an edit does. */
    void edit (PatchStore& store, int i, int delta = 1)
    {
        // The preset that was active is made active again, so editing another one does not move
        // the user's selection.
        const int previous = store.getPatchNumber();
        store.setPatchNumber (i);
        // The sum wraps within a byte: 250 + 9 = 259 becomes 3. A delta from 1 to 255 thus always
        // changes the value.
        store.modifyActivePatch ([delta] (tAllParams& p) { p.writeU8 (300, (p.readU8 (300) + delta) & 0xFF); });
        store.setPatchNumber (previous);
    }
}

//==============================================================================
class KeptPresets : public ::testing::Test, public LibrarianFixture
{
protected:
    ApplicationCommon& common()     { return h.common(); }
    juce::File bankFile()           { return common().getPresetFile(); }
    juce::File recoveryFile()       { return common().getRecoveryFile(); }
};

TEST_F (KeptPresets, EveryDeliberateChangeOfTheBankIsWrittenAtOnce)
{
    // With no bank file at the start, the one read below can only come from the changes made here.
    ASSERT_FALSE (bankFile().existsAsFile());

    // A patch dropped from the librarian onto preset 4.
    showKind (0, false);
    fillSlots (0, namedBank (0, "Dropped", 11));
    // Presets are counted from 0 in the code, so 3 is the preset shown as 4.
    page().copyPatchToPresets (0, 3);
    EXPECT_EQ (common().getPatchName (3).trimEnd(), juce::String ("Dropped 1"));
    EXPECT_EQ (fileContents (bankFile()), storedBank (common())) << "written at once, no message loop needed";

    // "Copy all -->": the whole bank, one write.
    fillSlots (0, namedBank (0, "Copied", 40));
    click (page().copyToPresetsButton);
    EXPECT_EQ (common().getPatchName (49).trimEnd(), juce::String ("Copied 50"));
    EXPECT_EQ (fileContents (bankFile()), storedBank (common()));

    // "store" on the Edit tab.
    edit (common(), 0);
    ASSERT_TRUE (common().isPresetEdited (0));
    // Calling the handler directly does the store before the next line, with no message loop
    // involved.
    h.window->mainComponent->storeButton.onClick();
    EXPECT_FALSE (common().isPresetEdited (0));
    EXPECT_EQ (fileContents (bankFile()), storedBank (common()));

    // A rename carried out on the engine's thread (how the synthesizer's request works) reaches
    // the file through the message loop, without anyone asking for a save.
    std::thread worker ([this] { common().changePatchName (7, juce::String ("From Elsewhere")); });
    worker.join();
    EXPECT_TRUE (common().hasUnsavedBank());
    EXPECT_TRUE (pumpUntil ([this] { return ! common().hasUnsavedBank(); }));
    EXPECT_EQ (fileContents (bankFile()), storedBank (common()));

    // Edits that are not stored are not in the bank.
    edit (common(), 9);
    EXPECT_FALSE (common().hasUnsavedBank());
    EXPECT_EQ (fileContents (bankFile()), storedBank (common()));
}

TEST_F (KeptPresets, QuittingAsksAboutTheEditedPresetsAndDoesWhatTheAnswerSays)
{
    // Nothing edited: nothing asked.
    EXPECT_TRUE (h.window->confirmQuit());
    EXPECT_TRUE (h.dialogs.getQuestions().empty());

    // The first three are the positions of the buttons. `dismissed` is not a button: it only tells
    // the loop to queue no answer, so that the question ends with its dismissAnswer.
    enum { store = 0, discard = 1, cancel = 2, dismissed = 3 };
    struct Case { const char* what; int answer; bool quits; bool editsKept; bool stored; };
    const Case cases[] =
    {
        { "Store",     store,     true,  false, true },
        { "Discard",   discard,   true,  false, false },
        { "Cancel",    cancel,    false, true,  false },
        { "Escape",    dismissed, false, true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        h.dialogs.clearHistory();
        // Cancel and Escape leave their edits standing, so each case first drops what the one
        // before it left.
        common().restoreAllEditedPatches();
        edit (common(), 2, 7);
        edit (common(), 6, 9);

        // Read before the question, because both Store and Discard end the edited state of the
        // preset.
        tAllParams edited2;
        common().getEditedPatch (2, edited2);

        if (c.answer != dismissed)
            h.dialogs.answerNextQuestion (c.answer);

        EXPECT_EQ (h.window->confirmQuit(), c.quits);

        const auto questions = h.dialogs.getQuestions();
        ASSERT_EQ (questions.size(), 1u);
        // The message counts presets from 1 with two digits, so 2 and 6 appear as 03 and 07.
        EXPECT_EQ (questions[0].message, juce::String ("Store the edited presets 03, 07?"));
        EXPECT_EQ (questions[0].buttons, juce::StringArray ({ "Store", "Discard", "Cancel" }));
        EXPECT_EQ (questions[0].dismissAnswer, cancel) << "a dismissed question never loses anything";

        EXPECT_EQ (common().isPresetEdited (2), c.editsKept);
        EXPECT_EQ (common().isPresetEdited (6), c.editsKept);

        tAllParams stored2;
        common().getStoredPatch (2, stored2);
        // Both Store and Discard leave the preset unedited; only the stored bytes tell them apart.
        // Each round adds 7 to whatever is stored, so the edit differs from the stored sound even
        // after the Store case has written it.
        EXPECT_EQ (std::memcmp (stored2.bytes, edited2.bytes, PATCH_SIZE) == 0, c.stored);

        if (c.stored)
        {
            EXPECT_EQ (fileContents (bankFile()), storedBank (common()));
        }
    }
}

TEST_F (KeptPresets, ABankThatCannotBeWrittenKeepsTheProgramOpen)
{
    edit (common(), 4);

    // The bank's place is taken by a folder: nothing can replace it.
    bankFile().createDirectory();
    h.dialogs.answerNextQuestion (0);   // Store

    // The answer was Store, but the write fails, so quitting is called off and the user gets one
    // message instead.
    EXPECT_FALSE (h.window->confirmQuit());
    const auto messages = h.dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].message, juce::String ("Problem opening file"));
    bankFile().deleteRecursively();
}

TEST_F (KeptPresets, AStoreTheBankFileNeverGotIsKeptForTheNextStartAndQuittingAsksAboutIt)
{
    h.window->offerToBringBackEdits();   // the recovery file follows the presets from here
    bankFile().createDirectory();

    // The store itself fails: "Problem opening file", and the preset is no longer "edited".
    edit (common(), 4, 5);
    // The edited sound is copied before the store, to be compared with what the recovery file
    // holds.
    tAllParams wanted;
    common().getEditedPatch (4, wanted);
    common().storeEditedPatch (4);
    // From here on isPresetEdited() no longer tells that preset 4 is missing on disk; only the
    // failed save does.
    EXPECT_FALSE (common().savePresets());
    EXPECT_FALSE (common().isPresetEdited (4));

    // Still, what the bank file lacks is in the recovery file.
    ASSERT_TRUE (h.window->getPresetRecovery().writeNow());
    juce::MemoryBlock kept;
    ASSERT_TRUE (recoveryFile().loadFileAsData (kept));
    const auto edits = PresetRecovery::decode (kept);
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits[0].index, 4);
    EXPECT_EQ (std::memcmp (edits[0].patch.bytes, wanted.bytes, PATCH_SIZE), 0);

    enum { saveElsewhere = 0, quitAnyway = 1, cancel = 2 };
    const auto elsewhere = h.folder.get().getChildFile ("kept.bpatch");
    struct Case { const char* what; std::function<void()> script; bool quits; };
    // The four cases share one state, and their order matters: "Quit anyway" comes after "Save
    // elsewhere" and is still asked, so a copy saved in another place does not count as the bank
    // file being written.
    const Case cases[] =
    {
        { "Cancel",         [&] { h.dialogs.answerNextQuestion (cancel); },                   false },
        { "Escape",         [] {},                                                             false },
        { "Save elsewhere", [&] { h.dialogs.answerNextQuestion (saveElsewhere);
                                  // Choosing this button leads to a second dialog asking for the
                                  // file, so that answer is queued too.
                                  h.dialogs.answerNextFileRequest (elsewhere); },              true },
        { "Quit anyway",    [&] { h.dialogs.answerNextQuestion (quitAnyway); },               true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        h.dialogs.clearHistory();
        c.script();

        EXPECT_EQ (h.window->confirmQuit(), c.quits);

        const auto questions = h.dialogs.getQuestions();
        ASSERT_EQ (questions.size(), 1u) << "nothing is unstored: only the bank is asked about";
        EXPECT_TRUE (questions[0].message.startsWith ("The preset bank could not be written to " + bankFile().getFullPathName()));
        juce::StringArray answers;
        // The label ends in an ellipsis, which is three bytes in UTF-8. CharPointer_UTF8 is needed
        // because a plain char string is taken as ASCII by juce::String.
        answers.add (juce::String (juce::CharPointer_UTF8 ("Save elsewhere\xe2\x80\xa6")));
        answers.add ("Quit anyway");
        answers.add ("Cancel");
        EXPECT_EQ (questions[0].buttons, answers);
        EXPECT_EQ (questions[0].dismissAnswer, cancel);
        EXPECT_TRUE (recoveryFile().existsAsFile()) << "whatever the answer, the recovery file keeps preset 05";
    }

    // The copy saved elsewhere has to be the complete bank, with the store that the bank file did
    // not get.
    juce::MemoryBlock saved;
    ASSERT_TRUE (elsewhere.loadFileAsData (saved));
    EXPECT_EQ (saved, storedBank (common()));
    bankFile().deleteRecursively();
}

TEST (PresetBankFile, AFileThatCannotBeReadIsSetAsideBeforeAnythingIsWritten)
{
    // An empty `reader` leaves the real file to be read, so the first two cases fail by size
    // alone. The third has the right size, but its stream ends after one byte, so the failure
    // comes while reading.
    struct Case { const char* what; int size; std::function<std::unique_ptr<juce::InputStream> (const juce::File&)> reader; const char* problem; };
    const Case cases[] =
    {
        { "too short",    PATCH_BANK_SIZE - 1, {},                                                            "Patch bank file size error" },
        { "too long",     PATCH_BANK_SIZE + 7, {},                                                            "Patch bank file size error" },
        { "cut short",    PATCH_BANK_SIZE,     [] (const juce::File&) { return std::make_unique<juce::MemoryInputStream> ("x", 1, true); },
                                                                                                              "The preset bank file could not be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder;
        const auto file = folder.getChildFile ("presetPatches.bpatch");
        juce::MemoryBlock users ((size_t) c.size);
        // The fixed seed gives the same bytes in each run. Their content does not matter, only
        // that they can be recognised afterwards.
        juce::Random (5).fillBitsRandomly (users.getData(), users.getSize());
        ASSERT_TRUE (file.replaceWithData (users.getData(), users.getSize()));

        // Replaces just the opening of the file, so a read can fail although the file on disk has
        // the correct size.
        struct Store : PatchStore
        {
            std::function<std::unique_ptr<juce::InputStream> (const juce::File&)> reader;
            std::unique_ptr<juce::InputStream> openForReading (const juce::File& f) override
            {
                return reader ? reader (f) : PatchStore::openForReading (f);
            }
        } store;
        store.reader = c.reader;
        ScriptedDialogs dialogs;
        store.setPresetFile (file, dialogs.errorReporter());

        EXPECT_FALSE (store.loadPresets());

        const auto aside = store.getSetAsideFile();
        EXPECT_TRUE (aside.getFileName().startsWith ("presetPatches.bpatch.set-aside-")) << aside.getFullPathName();
        // The file stays in its own folder under a longer name, where the user can find it.
        EXPECT_EQ (aside.getParentDirectory(), file.getParentDirectory());
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept));
        EXPECT_EQ (kept, users) << "the user's file is kept whole";

        const auto messages = dialogs.getMessages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, juce::String ("Error"));
        EXPECT_TRUE (messages[0].message.startsWith (c.problem));
        EXPECT_TRUE (messages[0].message.contains (aside.getFullPathName())) << "the message says where it went";

        // The first store writes a new bank file; the one set aside stays as it was.
        store.setPatchNumber (2);
        store.modifyActivePatch ([] (tAllParams& p) { p.writeU8 (300, 9); });
        store.storeEditedPatch (2);
        EXPECT_TRUE (store.savePresets());
        EXPECT_EQ (file.getSize(), (juce::int64) PATCH_BANK_SIZE);
        juce::MemoryBlock keptAfter;
        ASSERT_TRUE (aside.loadFileAsData (keptAfter));
        EXPECT_EQ (keptAfter, users);
    }
}

//==============================================================================
TEST (PresetRecoveryFile, OnlyAWholeValidFileIsRead)
{
    PatchStore store;
    std::vector<PatchStore::EditedPreset> edits;

    for (int i : { 2, 40 })
    {
        PatchStore::EditedPreset e { i, {} };
        store.getStoredPatch (i, e.patch);
        e.patch.writeU8 (400, 77);
        // decode() drops a patch that is damaged, so a changed byte has to be sealed in before the
        // patch is encoded.
        e.patch.reseal();
        edits.push_back (e);
    }

    const auto good = PresetRecovery::encode (edits);
    // A header of 12 bytes, then for each preset a number of 4 bytes and the patch. With patches
    // of 4096 bytes that is 12 + 2 * 4100 = 8212.
    ASSERT_EQ (good.getSize(), 12u + 2u * (4u + (size_t) PATCH_SIZE));

    auto decoded = PresetRecovery::decode (good);
    ASSERT_EQ (decoded.size(), 2u);
    EXPECT_EQ (decoded[1].index, 40);
    EXPECT_EQ (0, std::memcmp (decoded[1].patch.bytes, edits[1].patch.bytes, PATCH_SIZE));

    // Every damage is done to a new copy of the good file, so the cases do not add up.
    auto damaged = [&] (std::function<void (juce::MemoryBlock&)> damage)
    {
        auto block = good;
        damage (block);
        return PresetRecovery::decode (block);
    };

    auto bytes = [] (juce::MemoryBlock& b) { return static_cast<uint8_t*> (b.getData()); };

    EXPECT_TRUE (damaged ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 1); }).empty()) << "cut short";
    EXPECT_TRUE (damaged ([] (juce::MemoryBlock& b) { b.append ("x", 1); }).empty()) << "too long";
    // The header is three fields of 4 bytes, low byte first: the mark of the file type at 0, the
    // version at 4 and the number of presets at 8. A fault in any of them rejects the file as a
    // whole.
    EXPECT_TRUE (damaged ([&] (juce::MemoryBlock& b) { bytes (b)[0] ^= 1; }).empty()) << "not a recovery file";
    EXPECT_TRUE (damaged ([&] (juce::MemoryBlock& b) { bytes (b)[4] = 2; }).empty()) << "a version this program does not know";
    EXPECT_TRUE (damaged ([&] (juce::MemoryBlock& b) { bytes (b)[8] = 60; }).empty()) << "more presets than a bank has";
    EXPECT_TRUE (PresetRecovery::decode ({}).empty());

    // One bad entry costs only itself: a number outside the bank, a repeated number, a damaged patch.
    EXPECT_EQ (damaged ([&] (juce::MemoryBlock& b) { bytes (b)[12] = 50; }).size(), 1u);
    // The second entry starts 4100 bytes after the first. Its number changes from 40 to 2, which
    // the first entry already has, so one of the two is dropped.
    EXPECT_EQ (damaged ([&] (juce::MemoryBlock& b) { bytes (b)[12 + 4100] = 2; }).size(), 1u);
    // Skips the header and the entry's number to reach byte 1000 of the first patch. Flipping all
    // its bits is sure to change it.
    EXPECT_EQ (damaged ([&] (juce::MemoryBlock& b) { bytes (b)[12 + 4 + 1000] ^= 0xFF; }).size(), 1u);
}

class RecoveryAfterAKill : public ::testing::Test
{
protected:
    TemporaryFolder later;   // where the program starts again after the kill

    /** A window on a folder, its recovery keeping started as the application does. */
    struct Run
    {
        EngineHarness h;

        // An empty juce::File means a first start with nothing on disk. Otherwise the earlier
        // run's files are copied in before h.open(), so that the program finds them as it starts.
        explicit Run (const juce::File& folder)
        {
            if (folder != juce::File())
                folder.copyDirectoryTo (h.folder.get());

            h.open();
            h.stopWorker();
        }

        ApplicationCommon& common()   { return h.common(); }
    };
};

TEST_F (RecoveryAfterAKill, EditsOnDiskWithinASecondAreOfferedBackAtTheNextStart)
{
    // Declared outside the block, since the first run is gone by the time its edits are compared.
    std::vector<PatchStore::EditedPreset> before;

    {
        Run first ({});
        first.h.window->offerToBringBackEdits();
        EXPECT_TRUE (first.h.dialogs.getQuestions().empty()) << "nothing to offer on a first start";
        ASSERT_TRUE (first.h.window->getPresetRecovery().isKeeping());

        const auto file = first.common().getRecoveryFile();
        EXPECT_FALSE (file.exists());

        edit (first.common(), 2, 5);
        edit (first.common(), 5, 3);
        // Taken from the running program, this is exactly what the next start must give back.
        before = first.common().getUnstoredEdits();
        ASSERT_EQ (before.size(), 2u);

        // The writer keeps the file within about a second of the edits; polled generously.
        ASSERT_TRUE (pumpUntil ([&] { return PresetRecovery::decode (fileContents (file)).size() == 2; }));

        // The kill: what is on disk now is all a next start will find. (The window below goes
        // later, by a path no killed program takes.)
        file.getParentDirectory().copyDirectoryTo (later.get());
    }

    for (int answer : { 0, 1 })   // "Bring back", "Discard"
    {
        SCOPED_TRACE (answer == 0 ? "bring back" : "discard");
        // Each answer starts from its own copy of the killed run's folder, so discarding in one
        // pass takes nothing from the other.
        TemporaryFolder copy;
        later.get().copyDirectoryTo (copy.get());
        Run next (copy.get());

        // Starting alone brings nothing back; the edits return only through the question.
        EXPECT_FALSE (next.common().isPresetEdited (2));
        next.h.dialogs.answerNextQuestion (answer);
        next.h.window->offerToBringBackEdits();

        const auto questions = next.h.dialogs.getQuestions();
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_TRUE (questions[0].message.contains ("presets 03, 06")) << questions[0].message;
        EXPECT_EQ (questions[0].buttons, juce::StringArray ({ "Bring back", "Discard" }));
        EXPECT_EQ (questions[0].dismissAnswer, 0) << "dismissing keeps the edits";

        if (answer == 0)
        {
            // The presets come back as edits not yet stored, in the same order and with the same
            // bytes, so the user can still choose to store or drop them.
            const auto after = next.common().getUnstoredEdits();
            ASSERT_EQ (after.size(), 2u);

            for (size_t i = 0; i < 2; ++i)
            {
                EXPECT_EQ (after[i].index, before[i].index);
                EXPECT_EQ (0, std::memcmp (after[i].patch.bytes, before[i].patch.bytes, PATCH_SIZE));
            }

            // The asterisk in the list marks a preset that has unstored edits.
            EXPECT_TRUE (next.h.window->mainComponent->presetCombo.getItemText (2).startsWith ("*[03]"));
            EXPECT_TRUE (next.common().getRecoveryFile().existsAsFile()) << "kept until stored or discarded";
        }
        else
        {
            EXPECT_TRUE (next.common().getUnstoredEdits().empty());
            EXPECT_FALSE (next.common().getRecoveryFile().exists());
        }
    }
}

TEST_F (RecoveryAfterAKill, TheFileGoesOnceTheEditsAreStoredOrDiscardedAndIsLeftAloneUntilOffered)
{
    Run run ({});
    auto& common = run.common();
    const auto file = common.getRecoveryFile();

    // A file left by an earlier run stays untouched until it has been offered.
    std::vector<PatchStore::EditedPreset> leftOver { { 9, {} } };
    common.getStoredPatch (9, leftOver[0].patch);
    leftOver[0].patch.writeU8 (500, leftOver[0].patch.readU8 (500) ^ 0x10);
    leftOver[0].patch.reseal();
    const auto written = PresetRecovery::encode (leftOver);
    file.replaceWithData (written.getData(), written.getSize());

    edit (common, 1);
    // Twice the settling time gives a writer that was already running ample chance to overwrite
    // the file with the new edit of preset 1.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (PresetRecovery::settleMs * 2);
    EXPECT_EQ (fileContents (file), written);

    run.h.dialogs.answerNextQuestion (1);   // discard what the crash left
    run.h.window->offerToBringBackEdits();
    // The edit made before the question was not lost: once the old file has been dealt with, it is
    // written on its own, without preset 9.
    ASSERT_TRUE (pumpUntil ([&] { auto e = PresetRecovery::decode (fileContents (file)); return e.size() == 1 && e[0].index == 1; }));

    // Once the preset is stored, the recovery file has nothing left to hold and is removed rather
    // than written empty.
    common.storeEditedPatch (1);
    EXPECT_TRUE (pumpUntil ([&] { return ! file.exists(); })) << "stored";

    edit (common, 3);
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }));
    common.restoreEditedPatch (3);
    EXPECT_TRUE (pumpUntil ([&] { return ! file.exists(); })) << "discarded";
}

TEST_F (RecoveryAfterAKill, ClosingWithoutTheQuestionKeepsTheEditsForTheNextStart)
{
    // The quit path a signal takes: no question, the window simply goes. Its last act writes
    // the recovery file, even for an edit made a moment before.
    TemporaryFolder folder;

    {
        Run run ({});
        run.h.window->offerToBringBackEdits();
        edit (run.common(), 11);
        // No message loop runs between the edit and this line, so the timed writer has had no turn
        // and the file must come from the window's own closing. The harness still exists, so its
        // folder can be copied afterwards.
        run.h.window.reset();
        run.h.folder.get().copyDirectoryTo (folder.get());
    }

    Run next (folder.get());
    next.h.dialogs.answerNextQuestion (0);
    next.h.window->offerToBringBackEdits();
    ASSERT_EQ (next.h.dialogs.getQuestions().size(), 1u);
    EXPECT_TRUE (next.common().isPresetEdited (11));
}
