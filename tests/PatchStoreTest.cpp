/*
 * Checks the store that holds a bank of 50 presets in two copies, the stored one and the edited
 * one, plus a snapshot for the panel. Parameter writes change the edited copy of the active
 * preset, storeEditedPatch commits it, restoreEditedPatch discards it, and savePresets and
 * loadPresets move the stored copies to and from the bank file. Refused operations are tested by
 * comparing the store's state before and after, file failures through a subclass that replaces the
 * file access, and locking with two threads at once.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "app/ApplicationCommon.h"
#include "app/ScriptedDialogs.h"
#include "tools/factory/FactoryBankBuilder.h"
#include "model/PatchLayout.h"
#include "model/PatchStore.h"
#include "model/RecordName.h"
#include "TemporaryFolder.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    // The main values of these two pages serve as markers: they are easy to set and read back, and
    // values from 0 to 4095 pass through unclamped.
    constexpr int lpf1Page = 24, hpfPage = 27;

    juce::MemoryBlock factoryBank (const char* resourceName)
    {
        int size = 0;
        // The resource's own size is not used: a full bank of bytes is copied, so the name must
        // exist and the resource must hold at least that much.
        const char* data = VarekEditResources::getNamedResource (resourceName, size);
        return juce::MemoryBlock (data, (size_t) PATCH_BANK_SIZE);
    }

    // Returns a view into the bank's memory and not a copy, so the block must outlive the
    // reference and must not be resized meanwhile.
    const tAllParams& slotOf (const juce::MemoryBlock& bank, int slot)
    {
        return *reinterpret_cast<const tAllParams*> (static_cast<const uint8_t*> (bank.getData()) + slot * PATCH_SIZE);
    }

    tAllParams makePatch (const juce::String& name, int cutoff)
    {
        auto p = FactoryBankBuilder::initPatch();
        p.setMainValue (lpf1Page, cutoff);
        RecordName::setName (name, p.bytes);
        // Without this the record would carry a checksum from before the two writes, and the store
        // would refuse it.
        p.reseal();
        return p;
    }

    bool same (const tAllParams& a, const tAllParams& b)   { return std::memcmp (a.bytes, b.bytes, PATCH_SIZE) == 0; }

    /** Everything a refused operation must leave alone. */
    struct StoreState
    {
        // Kept as MemoryBlock because its == compares contents, which lets operator== compare
        // whole vectors at once.
        std::vector<juce::MemoryBlock> stored, edited;
        int number;
        juce::MemoryBlock gui;

        explicit StoreState (const PatchStore& s) : number (s.getPatchNumber())
        {
            for (int i = 0; i < PATCHES_PER_BANK; ++i)
            {
                tAllParams a, b;
                s.getStoredPatch (i, a);
                s.getEditedPatch (i, b);
                stored.emplace_back (a.bytes, PATCH_SIZE);
                edited.emplace_back (b.bytes, PATCH_SIZE);
            }

            const auto g = s.getGUIPatch();
            gui = juce::MemoryBlock (g.bytes, PATCH_SIZE);
        }

        // A pending refresh report is not part of the comparison, since asking for it would clear
        // it.
        bool operator== (const StoreState& o) const
        {
            return stored == o.stored && edited == o.edited && number == o.number && gui == o.gui;
        }
    };

    /** A store whose file access a test can make fail. */
    struct FaultyStore : PatchStore
    {
        // An empty function means normal behaviour, so a test sets just the step it wants to fail.
        std::function<juce::File (const juce::File&)> temporaryFile;
        std::function<std::unique_ptr<juce::InputStream> (const juce::File&)> reader;

        juce::File makeTemporaryFileFor (const juce::File& target) override
        {
            return temporaryFile ? temporaryFile (target) : PatchStore::makeTemporaryFileFor (target);
        }

        std::unique_ptr<juce::InputStream> openForReading (const juce::File& file) override
        {
            return reader ? reader (file) : PatchStore::openForReading (file);
        }
    };

    // Joins the stored copies in slot order, which is the layout of the bank file, so the result
    // can be compared with the file directly. Unsaved edits do not appear in it.
    juce::MemoryBlock bankOf (const PatchStore& s)
    {
        juce::MemoryBlock bank;
        for (int i = 0; i < PATCHES_PER_BANK; ++i)
        {
            tAllParams p;
            s.getStoredPatch (i, p);
            bank.append (p.bytes, PATCH_SIZE);
        }
        return bank;
    }
}

//==============================================================================
TEST (PatchStore, StartsWithFactoryBankZeroInBothCopies)
{
    PatchStore store;
    const auto factory = factoryBank ("FACTORY_BANK0_FINAL_rev1_bpatch");

    EXPECT_EQ (store.getPatchNumber(), 0);
    EXPECT_TRUE (same (store.getGUIPatch(), slotOf (factory, 0)));
    EXPECT_TRUE (same (store.getActivePatch(), slotOf (factory, 0)));

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        tAllParams stored, edited;
        ASSERT_TRUE (store.getStoredPatch (i, stored));
        ASSERT_TRUE (store.getEditedPatch (i, edited));
        EXPECT_TRUE (same (stored, slotOf (factory, i))) << i;
        EXPECT_TRUE (same (edited, stored)) << i;
        EXPECT_EQ (store.getPatchName (i), RecordName::getName (slotOf (factory, i).bytes)) << i;
        // A single space is the name reported for a record that is not valid, so this also shows
        // that the factory presets are valid.
        EXPECT_NE (store.getPatchName (i), juce::String (" ")) << i;
    }

    // The first call returns true although nothing was edited, and asking clears the report. Later
    // tests therefore call it once beforehand to start from a quiet state.
    EXPECT_TRUE (store.isActivePatchEdited()) << "the preset list is built once at start";
    EXPECT_FALSE (store.isActivePatchEdited());
}

TEST (PatchStore, IndicesOutsideTheBankAreRefusedEverywhere)
{
    PatchStore store;
    // Neither a preset index nor one of the bad values, so a call of the listener would show.
    int notified = -100;
    store.setPresetNumberListener ([&] (int n) { notified = n; });
    const auto valid = makePatch ("Valid", 1000);
    const uint8_t rawName[16] = { 'R', 'a', 'w' };

    const StoreState before (store);

    // 50 is the first index past the end. The extremes would overflow if an offset were computed
    // from the index before it was checked.
    for (int bad : { -1, 50, 51, INT_MIN, INT_MAX })
    {
        store.setPatchNumber (bad);
        store.storeEditedPatch (bad);
        store.restoreEditedPatch (bad);
        EXPECT_FALSE (store.updatePatch (bad, valid.bytes));
        store.changePatchName (bad, juce::String ("Bad"));
        store.changePatchName (bad, rawName);

        tAllParams copy;
        EXPECT_FALSE (store.getStoredPatch (bad, copy));
        EXPECT_FALSE (store.getEditedPatch (bad, copy));
        EXPECT_FALSE (store.isPresetEdited (bad));
        EXPECT_EQ (store.getPatchName (bad), juce::String ("?")) << bad;
    }

    EXPECT_TRUE (StoreState (store) == before);
    EXPECT_EQ (notified, -100) << "no setting written for a refused selection";

    store.setPatchNumber (49);
    EXPECT_EQ (store.getPatchNumber(), 49);
    // The listener has already run when setPatchNumber returns, so the number can be checked at
    // once.
    EXPECT_EQ (notified, 49);
    tAllParams edited49;
    store.getEditedPatch (49, edited49);
    // Selecting a preset takes the snapshot itself, without a call to setGUIPatch.
    EXPECT_TRUE (same (store.getGUIPatch(), edited49));
    EXPECT_TRUE (same (store.getActivePatch(), edited49));
    EXPECT_EQ (store.getCurrentPatchName(), store.getPatchName (49));
}

TEST (PatchStore, PresetListRefreshIsReportedOncePerChange)
{
    PatchStore store;
    auto changeCutoff = [&] (int v) { store.modifyActivePatch ([v] (tAllParams& p) { p.setMainValue (lpf1Page, v); }); };

    struct Step { const char* what; std::function<void()> action; bool expected; };
    // The steps share one store, so each starts from what the ones before left behind. A parameter
    // change reports when the edited state turns over, so 222 after 111 reports nothing because
    // the preset was already edited. Storing and renaming report once, and the snapshot taken
    // after the store reports again.
    const Step steps[] =
    {
        { "start",                          [] {},                                                  true },
        { "nothing changed",                [] {},                                                  false },
        { "parameter change, snapshot",     [&] { changeCutoff (111); store.setGUIPatch(); },       true },
        { "asked again",                    [] {},                                                  false },
        { "another change, still edited",   [&] { changeCutoff (222); store.setGUIPatch(); },       false },
        { "store",                          [&] { store.storeEditedPatch (0); },                    true },
        { "asked again after store",        [] {},                                                  false },
        { "snapshot now equals stored",     [&] { store.setGUIPatch(); },                           true },
        { "rename another preset",          [&] { store.changePatchName (7, juce::String ("X")); }, true },
        { "asked again after rename",       [] {},                                                  false },
        { "select an unedited preset",      [&] { store.setPatchNumber (3); },                      false },
        { "edit it",                        [&] { changeCutoff (333); store.setGUIPatch(); },       true },
        { "restore it",                     [&] { store.restoreEditedPatch (3); },                  true },
        { "quiet again",                    [] {},                                                  false },
    };

    for (const auto& step : steps)
    {
        step.action();
        // Asking consumes the report, which is why a repeated question with no action in between
        // expects false.
        EXPECT_EQ (store.isActivePatchEdited(), step.expected) << step.what;
    }
}

TEST (PatchStore, StoreAndRestoreMarkAndClearEdits)
{
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    PatchStore store;
    store.setPresetFile (folder.getChildFile ("presetPatches.bpatch"), dialogs.errorReporter());
    store.setPatchNumber (5);

    const int original = store.getActivePatch().getMainValue (lpf1Page);
    // The new value must differ from the factory one, or the checks below could not tell the two
    // copies apart.
    const int edited = original == 4000 ? 3000 : 4000;

    EXPECT_FALSE (store.isPresetEdited (5));
    store.modifyActivePatch ([edited] (tAllParams& p) { p.setMainValue (lpf1Page, edited); });
    EXPECT_TRUE (store.isPresetEdited (5));
    EXPECT_TRUE (store.getActivePatch().isValid()) << "a parameter write reseals the working copy";
    // The original is the stored copy, which a parameter write leaves alone until the edit is
    // stored.
    EXPECT_EQ (store.getOriginalPatch().getMainValue (lpf1Page), original);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        if (i != 5)
        {
            EXPECT_FALSE (store.isPresetEdited (i)) << i;
        }

    // "store": commit and write the bank file
    store.storeEditedPatch (5);
    EXPECT_FALSE (store.isPresetEdited (5));
    EXPECT_EQ (store.getOriginalPatch().getMainValue (lpf1Page), edited);
    ASSERT_TRUE (store.savePresets());
    juce::MemoryBlock file;
    ASSERT_TRUE (store.getPresetFile().loadFileAsData (file));
    EXPECT_TRUE (file == bankOf (store));
    EXPECT_EQ (slotOf (file, 5).getMainValue (lpf1Page), edited);

    // "restore": the edit is discarded, the stored version comes back
    store.modifyActivePatch ([] (tAllParams& p) { p.setMainValue (lpf1Page, 17); });
    EXPECT_TRUE (store.isPresetEdited (5));
    store.restoreEditedPatch (5);
    EXPECT_FALSE (store.isPresetEdited (5));
    // The value committed above comes back, neither 17 nor the factory one, since the commit
    // replaced the stored copy.
    EXPECT_EQ (store.getActivePatch().getMainValue (lpf1Page), edited);

    // Edits survive switching away and back.
    store.modifyActivePatch ([] (tAllParams& p) { p.setMainValue (lpf1Page, 42); });
    store.setPatchNumber (6);
    store.setPatchNumber (5);
    // The snapshot taken by the selection shows the unsaved edit, so switching presets works on
    // the edited copies.
    EXPECT_EQ (store.getGUIPatch().getMainValue (lpf1Page), 42);
    EXPECT_TRUE (dialogs.getMessages().empty());
}

TEST (PatchStore, EveryParameterChangeLeavesTheChecksumOfTheWholeRecord)
{
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    PatchStore store;
    store.setPresetFile (folder.getChildFile ("presetPatches.bpatch"), dialogs.errorReporter());

    // A bank whose preset 3 carries a checksum that does not match its bytes, as a bank file
    // from anywhere may.
    auto bank = factoryBank ("FACTORY_BANK1_FINAL_rev1_bpatch");
    // Byte 4 lies in the checksum, so the preset's contents are intact and only its header is
    // wrong.
    static_cast<uint8_t*> (bank.getData())[3 * PATCH_SIZE + 4] ^= 0x5A;
    ASSERT_TRUE (store.getPresetFile().replaceWithData (bank.getData(), bank.getSize()));
    // Loading checks the size of the bank and does not refuse it for a bad record, so the damaged
    // preset gets in.
    ASSERT_TRUE (store.loadPresets());

    // After each step the working copy must equal itself resealed over all its bytes.
    auto expectWhollySealed = [&] (const char* step)
    {
        // Reseals a copy and leaves the store alone. If a write only adjusted the old checksum for
        // the changed bytes, the error from the file would be carried along and the two would
        // differ.
        auto resealed = store.getActivePatch();
        resealed.reseal();
        EXPECT_TRUE (same (store.getActivePatch(), resealed)) << step;
    };
    auto change = [&] (int page, int value) { store.modifyActivePatch ([=] (tAllParams& p) { p.setMainValue (page, value); }); };

    store.setPatchNumber (3);
    change (lpf1Page, 100);                 expectWhollySealed ("first change to a damaged preset");
    change (lpf1Page, 101);                 expectWhollySealed ("second change");
    change (hpfPage, -7);                   expectWhollySealed ("another page");
    store.modifyActivePatch ([] (tAllParams&) {});
                                            expectWhollySealed ("a change that changes nothing");
    store.restoreEditedPatch (3);           // back to the damaged stored version
    change (lpf1Page, 102);                 expectWhollySealed ("a change after the edits were discarded");
    // Going to another preset and back shows that nothing remembered about one preset's checksum
    // is applied to another.
    store.setPatchNumber (4);
    change (lpf1Page, 103);                 expectWhollySealed ("another preset");
    store.setPatchNumber (3);
    change (lpf1Page, 104);                 expectWhollySealed ("back to the first preset");
    store.changePatchName (3, "Renamed");
    change (hpfPage, 5);                    expectWhollySealed ("a change after a rename");
    store.modifyActivePatch ([] (tAllParams& p) { p.bytes[PATCH_SIZE - 1] ^= 1; p.bytes[9] ^= 0x80; });
                                            expectWhollySealed ("a change of the first and last checked bytes");
}

TEST (PatchStore, WholePatchesAreTakenOnlyWhenValid)
{
    PatchStore store;
    store.setPatchNumber (2);
    const StoreState before (store);

    // Each patch fails in its own way: the body no longer matches its checksum, the magic has one
    // wrong letter, or the whole record is zero.
    auto badChecksum = makePatch ("Bad Sum", 500);
    badChecksum.bytes[3000] ^= 0x55;
    auto badMagic = makePatch ("Bad Magic", 500);
    badMagic.bytes[0] = 'M';
    tAllParams zeros;
    zeros.clear();

    for (const auto* p : { &badChecksum, &badMagic, &zeros })
    {
        // Preset 9 is not the active one and updateCurrentPatch goes to preset 2, so both ways in
        // are covered.
        EXPECT_FALSE (store.updatePatch (9, p->bytes));
        EXPECT_FALSE (store.updateCurrentPatch (p->bytes));
    }
    EXPECT_FALSE (store.updatePatch (9, nullptr));
    EXPECT_TRUE (StoreState (store) == before);

    const auto good = makePatch ("Received", 2500);
    // Clears the report left from the start, so that the one seen below can come only from the
    // received patch.
    store.isActivePatchEdited();
    EXPECT_TRUE (store.updateCurrentPatch (good.bytes));
    EXPECT_TRUE (store.isActivePatchEdited());
    tAllParams s, e;
    // A received patch replaces the stored copy as well as the edited one, so it does not count as
    // an unsaved edit.
    store.getStoredPatch (2, s);
    store.getEditedPatch (2, e);
    EXPECT_TRUE (same (s, good));
    EXPECT_TRUE (same (e, good));
    EXPECT_EQ (store.getCurrentPatchName(), juce::String ("Received        "));
}

TEST (PatchStore, RenamesReachBothCopiesAndKeepThemValid)
{
    PatchStore store;
    store.setPatchNumber (4);

    char requestBuffer[17];
    juce::String requested ("From Request");
    // Leaves a zero after the 12 characters and spaces behind it. The raw rename turns that zero
    // into a space, which gives the full 16-character name expected below.
    RecordName::populateNameBuffer (requested, requestBuffer);
    const uint8_t rawWithControls[16] = { 'A', 7, 'B', 0, 'C', 200, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' };

    struct Case { const char* what; std::function<void()> rename; int preset; const char* expected; };
    const Case cases[] =
    {
        { "three letters",      [&] { store.changePatchName (10, juce::String ("Abc")); },               10, "Abc             " },
        { "twenty characters",  [&] { store.changePatchName (11, juce::String ("ABCDEFGHIJKLMNOPQRST")); }, 11, "ABCDEFGHIJKLMNOP" },
        { "non-ASCII",          [&] { store.changePatchName (12, juce::String::fromUTF8 ("B\xc3\xa4ss")); }, 12, "B  ss           " },
        { "raw with controls",  [&] { store.changePatchName (13, rawWithControls); },                     13, "A B C           " },
        { "active, request",    [&] { store.changeActivePatchName (reinterpret_cast<uint8_t*> (requestBuffer)); }, 4, "From Request    " },
        { "active, text",       [&] { store.changeCurrentPatchName ("Current"); },                        4, "Current         " },
    };

    for (const auto& c : cases)
    {
        // Uses up earlier reports, including one left by the previous case.
        store.isActivePatchEdited();
        c.rename();
        EXPECT_TRUE (store.isActivePatchEdited()) << c.what;
        EXPECT_EQ (store.getPatchName (c.preset), juce::String (c.expected)) << c.what;

        tAllParams s, e;
        store.getStoredPatch (c.preset, s);
        store.getEditedPatch (c.preset, e);
        // The name is covered by the checksum, so both copies must be resealed after the rename.
        EXPECT_TRUE (s.isValid() && e.isValid()) << c.what;
        EXPECT_EQ (RecordName::getName (e.bytes), juce::String (c.expected)) << c.what;
    }
}

//==============================================================================
TEST (PatchStore, BankFileLoadingKeepsThePresetsOnBadInput)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("presetPatches.bpatch");
    const auto userBank = factoryBank ("FACTORY_BANK1_FINAL_rev1_bpatch");

    // A bank of the right size holding garbage, with one real patch in slot 3.
    juce::MemoryBlock garbage ((size_t) PATCH_BANK_SIZE);
    juce::Random random (1234);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());
    const auto real = makePatch ("Survivor", 900);
    garbage.copyFrom (real.bytes, 3 * PATCH_SIZE, PATCH_SIZE);

    struct Case
    {
        const char* what;
        // Runs after setPresetFile and before the state is captured, and sets up the file or makes
        // reading it fail.
        std::function<void (FaultyStore&)> prepare;
        bool loads;
        const char* message;   // the error shown, or null
    };
    // The bank must be exactly 50 * 4096 = 204800 bytes, so one byte less or more is refused. A
    // missing file also fails but shows no error. Garbage of the right size loads, because a bad
    // record affects only its own slot.
    const Case cases[] =
    {
        { "no file",        [&] (FaultyStore&) { file.deleteFile(); },                                   false, nullptr },
        { "user bank",      [&] (FaultyStore&) { file.replaceWithData (userBank.getData(), userBank.getSize()); }, true, nullptr },
        { "204799 bytes",   [&] (FaultyStore&) { file.replaceWithData (userBank.getData(), PATCH_BANK_SIZE - 1); }, false, "Patch bank file size error" },
        { "204801 bytes",   [&] (FaultyStore&) { auto b = userBank; b.append ("x", 1); file.replaceWithData (b.getData(), b.getSize()); },
                            false, "Patch bank file size error" },
        { "cannot open",    [&] (FaultyStore& s) { file.replaceWithData (userBank.getData(), userBank.getSize());
                                                    // The file on disk is whole here; the null stream
                                                    // alone causes the failure.
                                                    s.reader = [] (const juce::File&) { return nullptr; }; }, false,
                            "The preset bank file could not be read" },
        { "read cut short", [&] (FaultyStore& s) { file.replaceWithData (userBank.getData(), userBank.getSize());
                                                    s.reader = [&] (const juce::File&) -> std::unique_ptr<juce::InputStream> {
                                                        // The size on disk is right but the stream ends
                                                        // after 100000 bytes. It reads from userBank without
                                                        // copying it, and userBank outlives the store.
                                                        return std::make_unique<juce::MemoryInputStream> (userBank.getData(), 100000, false); }; },
                            false, "The preset bank file could not be read" },
        { "garbage",        [&] (FaultyStore&) { file.replaceWithData (garbage.getData(), garbage.getSize()); }, true, nullptr },
    };

    for (const auto& c : cases)
    {
        ScriptedDialogs dialogs;
        FaultyStore store;
        store.setPresetFile (file, dialogs.errorReporter());
        c.prepare (store);
        const StoreState before (store);

        EXPECT_EQ (store.loadPresets(), c.loads) << c.what;

        const auto messages = dialogs.getMessages();
        if (c.message == nullptr)
        {
            EXPECT_TRUE (messages.empty()) << c.what;
        }
        else
        {
            ASSERT_EQ (messages.size(), 1u) << c.what;
            EXPECT_EQ (messages[0].title, juce::String ("Error"));
            // The problem, then where the unreadable file was set aside.
            EXPECT_TRUE (messages[0].message.startsWith (juce::String (c.message) + "\n")) << messages[0].message;
            EXPECT_TRUE (messages[0].message.contains (store.getSetAsideFile().getFullPathName())) << c.what;
            EXPECT_EQ (messages[0].buttonText, juce::String ("OK"));
        }

        if (! c.loads)
        {
            EXPECT_TRUE (StoreState (store) == before) << c.what << ": the presets in memory stay";
            continue;
        }

        juce::MemoryBlock onDisk;
        file.loadFileAsData (onDisk);
        // Records that are not valid are taken over byte for byte as well, not repaired or
        // blanked.
        EXPECT_TRUE (bankOf (store) == onDisk) << c.what;

        for (int i = 0; i < PATCHES_PER_BANK; ++i)
        {
            EXPECT_FALSE (store.isPresetEdited (i)) << c.what << " " << i;
            // In the garbage bank only the real patch in slot 3 shows its name; the other slots
            // show a single space.
            const bool valid = slotOf (onDisk, i).isValid();
            EXPECT_EQ (store.getPatchName (i), valid ? RecordName::getName (slotOf (onDisk, i).bytes) : juce::String (" "))
                << c.what << " " << i;
        }

        EXPECT_TRUE (same (store.getGUIPatch(), slotOf (onDisk, 0))) << "the snapshot shows the loaded preset";
    }
}

TEST (PatchStore, SaveReplacesTheBankOnlyWhenWrittenWhole)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("presetPatches.bpatch");

    // The old bank on disk differs from the one in memory, so a partial or
    // misplaced write would show.
    const auto oldBank = factoryBank ("VAREK_BANK_ORBIT_LANE_bpatch");
    // Tells whether path is on the same file system as the test folder. If either cannot be
    // examined it returns false.
    auto sameDevice = [&] (const char* path)
    {
        struct stat a {}, b {};
        return ::stat (folder.get().getFullPathName().toRawUTF8(), &a) == 0 && ::stat (path, &b) == 0 && a.st_dev == b.st_dev;
    };

    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File&)> temporaryFile;
    };
    // Each case breaks a different step of the save: creating the temporary file, writing it, and
    // moving it over the old bank. The error shown is the same for all three.
    const Case failures[] =
    {
        { "temporary file cannot be created", [&] (const juce::File&) { return folder.getChildFile ("missing/folder/tmp"); } },
        { "disk full while writing",          [&] (const juce::File&)
            {
                auto link = folder.getChildFile (".presetPatches_full.bpatch");
                link.deleteFile();
                // Writing to /dev/full fails with a no-space error, so a link to it acts as a
                // temporary file on a full disk.
                EXPECT_EQ (::symlink ("/dev/full", link.getFullPathName().toRawUTF8()), 0);
                return link;
            } },
        { "rename across file systems",       [&] (const juce::File&)
            {
                // A rename cannot cross file systems, and /dev/shm is usually a memory file system
                // apart from the test folder.
                return juce::File ("/dev/shm").getNonexistentChildFile ("varekTestBank", ".tmp", false);
            } },
    };

    for (const auto& c : failures)
    {
        // Without a second file system the rename would succeed and the case would fail for the
        // wrong reason, so it is skipped.
        if (juce::String (c.what).startsWith ("rename") && (! juce::File ("/dev/shm").isDirectory() || sameDevice ("/dev/shm")))
        {
            std::cout << "[ skipped  ] " << c.what << ": no second file system here\n";
            continue;
        }

        // Written anew for each case, so that every failure is judged against an intact old bank.
        ASSERT_TRUE (file.replaceWithData (oldBank.getData(), oldBank.getSize()));
        ScriptedDialogs dialogs;
        FaultyStore store;
        store.setPresetFile (file, dialogs.errorReporter());
        juce::File usedTemporary;
        // Remembers the path handed out, which is needed at the end to check that the file was
        // removed.
        store.temporaryFile = [&] (const juce::File& target) { return usedTemporary = c.temporaryFile (target); };

        EXPECT_FALSE (store.savePresets()) << c.what;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after)) << c.what;
        EXPECT_TRUE (after == oldBank) << c.what << ": the old bank must survive byte for byte";

        const auto messages = dialogs.getMessages();
        ASSERT_EQ (messages.size(), 1u) << c.what;
        EXPECT_EQ (messages[0].title, juce::String ("Error"));
        EXPECT_EQ (messages[0].message, juce::String ("Problem opening file"));
        // exists() follows links, so isSymbolicLink() is asked too in order to find one that is
        // left pointing nowhere.
        EXPECT_FALSE (usedTemporary.exists() || usedTemporary.isSymbolicLink()) << c.what << ": temporary file left behind";
    }

    // The working path: the file is the stored bank, and nothing else is left in the folder.
    ScriptedDialogs dialogs;
    PatchStore store;
    store.setPresetFile (file, dialogs.errorReporter());
    store.changePatchName (0, juce::String ("Saved"));
    ASSERT_TRUE (store.savePresets());

    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));
    EXPECT_TRUE (saved == bankOf (store));
    EXPECT_EQ (std::memcmp (saved.getData(), "mpa5", 4), 0);
    // Two listings are needed: the first counts visible entries and must find the bank alone, the
    // second looks for names beginning with a dot.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no hidden temporary file";
    EXPECT_TRUE (dialogs.getMessages().empty());
}

//==============================================================================
TEST (PatchStore, ApplicationCommonKeepsTheBankBesideTheSettings)
{
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    const auto userBank = factoryBank ("VAREK_BANK_ORBIT_LANE_NUM2_bpatch");
    folder.getChildFile ("presetPatches.bpatch").replaceWithData (userBank.getData(), userBank.getSize());

    // The constructor loads the bank, so the file has to be in the folder before this line.
    ApplicationCommon common (folder.get(), &dialogs);

    EXPECT_EQ (common.getPresetFile(), common.getSettingsFile().getSiblingFile ("presetPatches.bpatch"));
    EXPECT_EQ (common.getPatchName (0), RecordName::getName (slotOf (userBank, 0).bytes)) << "the user's bank replaces the factory one";
    EXPECT_EQ (common.getPatchNumber(), 0);

    common.setPatchNumber (49);
    // This selection is made on the message thread, so the setting can be read back at once.
    EXPECT_EQ (common.loadAppPropertyInteger (presetPatchNumberId), 49);

    for (int bad : { 50, -1 })
    {
        common.setPatchNumber (bad);
        EXPECT_EQ (common.getPatchNumber(), 49);
        EXPECT_EQ (common.loadAppPropertyInteger (presetPatchNumberId), 49) << bad << " wrote a setting";
    }

    // A selection made on another thread reaches the setting through the message thread.
    std::thread worker ([&] { common.setPatchNumber (12); });
    // The join only proves that the selection was made; the setting may still be waiting for the
    // message thread.
    worker.join();
    // Dispatches messages in slices of 5 ms, at most 200 of them, so a setting that does not
    // arrive fails the test after about a second and does not hang it.
    for (int i = 0; i < 200 && common.loadAppPropertyInteger (presetPatchNumberId) != 12; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (common.loadAppPropertyInteger (presetPatchNumberId), 12);
    EXPECT_TRUE (dialogs.getMessages().empty());
}

TEST (PatchStore, ConcurrentUseNeverShowsATornPatch)
{
    PatchStore store;
    constexpr int rounds = 3000;
    std::atomic<int> tornSnapshots { 0 }, invalidSnapshots { 0 }, tornReads { 0 };

    // Every parameter write sets two fields to the same value: a snapshot that
    // shows them different has caught a write half done.
    auto consistent = [] (const tAllParams& p) { return p.getMainValue (lpf1Page) == p.getMainValue (hpfPage); };

    store.modifyActivePatch ([] (tAllParams& p) { p.setMainValue (lpf1Page, 0); p.setMainValue (hpfPage, 0); });

    std::thread worker ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            // Selects a preset every 50 rounds, going through 0 to 9 again and again: round 550
            // selects (550 / 50) % 10 = 1.
            if (i % 50 == 0)
                store.setPatchNumber ((i / 50) % 10);

            // Both fields are set inside one call, so the store must publish them together. i
            // stays below 3000, so the values are neither wrapped nor clamped.
            store.modifyActivePatch ([i] (tAllParams& p)
            {
                p.setMainValue (lpf1Page, i % 4096);
                p.setMainValue (hpfPage, i % 4096);
            });
            store.setGUIPatch();

            // Selecting a preset publishes one whose two fields may differ, so equality is checked
            // here, after the worker's own write and snapshot, and not in the main loop.
            const auto snapshot = store.getGUIPatch();
            if (! snapshot.isValid())                 ++invalidSnapshots;
            if (! consistent (snapshot))              ++tornSnapshots;
        }
    });

    // The worker keeps to presets 0..9; restoring one of those while it is active
    // would rightly replace the worker's write, so commits and restores go to 10..49.
    for (int i = 0; i < rounds; ++i)
    {
        // For i = 1 this gives 10 + 7 = 17, and the remainder keeps the result between 10 and 49.
        const int preset = 10 + (i * 7) % 40;

        switch (i % 4)
        {
            case 0: store.storeEditedPatch (preset); break;
            case 1: store.restoreEditedPatch (preset); break;
            // Renames may reach the worker's presets, because they change the name and the
            // checksum but not the two fields being compared.
            case 2: store.changePatchName ((i * 3) % PATCHES_PER_BANK, "Name " + juce::String (i)); break;
            case 3: store.changeCurrentPatchName ("Active " + juce::String (i)); break;
        }

        // The results are not needed; the calls only add readers that compete with the worker.
        store.isActivePatchEdited();
        store.isPresetEdited (preset);
        store.getPatchName (preset);

        const auto snapshot = store.getGUIPatch();
        if (! snapshot.isValid())
            ++invalidSnapshots;

        tAllParams edited;
        // The worker may select another preset between the two calls, but that does not matter:
        // the edited copy of either one has to be valid.
        store.getEditedPatch (store.getPatchNumber(), edited);
        if (! edited.isValid())
            ++tornReads;
    }

    // The counters are read after the join, when the worker can no longer add to them.
    worker.join();

    EXPECT_EQ (invalidSnapshots.load(), 0);
    EXPECT_EQ (tornSnapshots.load(), 0);
    EXPECT_EQ (tornReads.load(), 0);
}
