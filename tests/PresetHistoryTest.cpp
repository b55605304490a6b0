/*
 * Follows a preset that is overwritten from the PatchStore into the library. Once
 * keepReplacedVersions() has given it a clock, the store gathers each replaced version in memory,
 * with its preset number, the reason and the time; takeReplacedVersions() hands them over and
 * empties the list. The first test checks that half, the second checks how PatchLibrary lists
 * versions and returns their records, and the last runs the whole path through ApplicationCommon.
 * Whole records are compared, byte for byte.
 */
#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "app/ApplicationCommon.h"
#include "app/ScriptedDialogs.h"
#include "library/PatchLibrary.h"
#include "model/PatchStore.h"
#include "model/RecordName.h"
#include "tests/TemporaryFolder.h"

#include <cstring>
#include <functional>

namespace
{
    /** A valid patch unlike the factory presets: preset `seed`'s sound with a body byte and
        the name changed. */
    tAllParams otherPatch (const PatchStore& store, int seed, const char* name)
    {
        tAllParams patch;
        store.getStoredPatch (seed, patch);
        // XOR with a nonzero value changes the byte whatever it held: 0x00 becomes 0x5A, and 0x5A
        // becomes 0x00.
        patch.bytes[100] = (uint8_t) (patch.bytes[100] ^ 0x5A);
        RecordName::setName (juce::String (name), patch.bytes);
        // Comes after both changes, so that the seal covers the new body byte and the new name.
        patch.reseal();
        return patch;
    }

    bool samePatch (const tAllParams& a, const tAllParams& b)
    {
        return std::memcmp (a.bytes, b.bytes, sizeof (a.bytes)) == 0;
    }

    using Replacement = PatchStore::Replacement;
}

TEST (PresetHistory, EveryWayAPresetIsReplacedKeepsTheVersionItReplaced)
{
    // `preset` must be the same number that the lambda in `replace` writes to, because the checks
    // read the old and the new sound from there.
    struct Case
    {
        const char* what;
        int preset;
        Replacement how;
        std::function<void (PatchStore&, const tAllParams& newPatch)> replace;
    };

    const Case cases[] = {
        { "store", 0, Replacement::stored, [] (PatchStore& s, const tAllParams& p)
          {
              // No preset is chosen first: a new store has preset 0 active, which is also why the
              // "received" case expects its patch there.
              s.modifyActivePatch ([&p] (tAllParams& working) { working = p; });
              s.storeEditedPatch (0);
          } },
        { "drop", 4, Replacement::dropped, [] (PatchStore& s, const tAllParams& p) { s.updatePatch (4, p.bytes, Replacement::dropped); } },
        { "copy all", 9, Replacement::copiedAll, [] (PatchStore& s, const tAllParams& p) { s.updatePatch (9, p.bytes, Replacement::copiedAll); } },
        { "send to preset", 12, Replacement::sentToPreset, [] (PatchStore& s, const tAllParams& p) { s.updatePatch (12, p.bytes, Replacement::sentToPreset); } },
        { "received", 0, Replacement::received, [] (PatchStore& s, const tAllParams& p) { s.updateCurrentPatch (p.bytes); } },
        { "bank file", 31, Replacement::bankFile, [] (PatchStore& s, const tAllParams& p)
          {
              // The bank repeats what is stored everywhere except in slot 31. Exactly one kept
              // version therefore also shows that presets whose bytes stay the same are passed
              // over.
              juce::HeapBlock<uint8_t> bank ((size_t) PATCH_BANK_SIZE, true);
              for (int i = 0; i < PATCHES_PER_BANK; ++i)
              {
                  tAllParams stored;
                  s.getStoredPatch (i, stored);
                  std::memcpy (bank + (size_t) i * PATCH_SIZE, stored.bytes, PATCH_SIZE);
              }
              std::memcpy (bank + (size_t) 31 * PATCH_SIZE, p.bytes, PATCH_SIZE);
              s.takePresetBank (bank, (size_t) PATCH_BANK_SIZE);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new store for each case, as the clock and the kept versions would otherwise carry over
        // into the next.
        PatchStore store;
        const auto newPatch = otherPatch (store, c.preset, "New sound");
        tAllParams old;
        store.getStoredPatch (c.preset, old);

        // Before the library asks for them, nothing is kept.
        c.replace (store, newPatch);
        EXPECT_TRUE (store.takeReplacedVersions().empty());

        // Puts the old sound back while nothing is being kept yet. After keepReplacedVersions()
        // this step would itself count as a replacement and spoil the count of one below.
        store.updatePatch (c.preset, old.bytes);
        store.takeReplacedVersions();
        // A fixed clock lets the time be compared exactly.
        store.keepReplacedVersions ([] { return (juce::int64) 1766000000000; });
        c.replace (store, newPatch);

        const auto kept = store.takeReplacedVersions();
        ASSERT_EQ (kept.size(), 1u);
        EXPECT_EQ (kept[0].preset, c.preset);
        EXPECT_EQ (kept[0].how, c.how);
        EXPECT_EQ (kept[0].replaced, 1766000000000);
        EXPECT_TRUE (samePatch (kept[0].patch, old));

        tAllParams now;
        store.getStoredPatch (c.preset, now);
        EXPECT_TRUE (samePatch (now, newPatch));

        // The same bytes again lose nothing, so keep nothing.
        c.replace (store, newPatch);
        EXPECT_TRUE (store.takeReplacedVersions().empty());
    }
}

TEST (PresetHistory, TheLibraryListsAPresetsVersionsNewestFirstAndGivesEachBackWhole)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("library.sqlite");
    PatchStore store;
    tAllParams versions[3];

    {
        // The inner scope closes the writing connection before the file is opened for reading
        // only.
        PatchLibrary library (file);
        ASSERT_TRUE (library.isOpen());

        for (int i = 0; i < 3; ++i)
        {
            // The temporary string lives until the end of this statement, so the raw pointer stays
            // valid for the whole call.
            versions[i] = otherPatch (store, i, ("Version " + juce::String (i + 1)).toRawUTF8());
            ASSERT_TRUE (library.keepPresetVersion (2, versions[i].bytes, i == 1 ? "replaced by a drop" : "stored over",
                                                    1766000000000 + i * 60000));
        }

        // The same bytes under another preset show that versions are listed by preset. Number 50
        // is one past the last preset, 49, and is refused.
        ASSERT_TRUE (library.keepPresetVersion (3, versions[0].bytes, "stored over", 1766000000000));
        EXPECT_FALSE (library.keepPresetVersion (50, versions[0].bytes, "stored over", 0));
    }

    // Kept in the file: read again by another connection, one that only reads.
    LibraryOpenOptions reading;
    reading.readingOnly = true;
    const PatchLibrary library (file, {}, reading);
    const auto listed = library.getPresetVersions (2);

    ASSERT_EQ (listed.size(), 3);
    // Newest first reverses the order of keeping: entry 0 is "Version 3" with the time 120000
    // later, made from versions[2]. The drop was the middle one, so it is at 1 either way.
    for (int i = 0; i < 3; ++i)
    {
        const auto& v = listed.getReference (i);
        SCOPED_TRACE (i);
        EXPECT_EQ (v.preset, 2);
        EXPECT_EQ (v.name, "Version " + juce::String (3 - i));
        EXPECT_EQ (v.replaced, 1766000000000 + (2 - i) * 60000);
        EXPECT_EQ (v.how, i == 1 ? "replaced by a drop" : "stored over");

        tAllParams record;
        ASSERT_TRUE (library.getPresetVersionRecord (v.id, record));
        EXPECT_TRUE (samePatch (record, versions[2 - i]));
    }

    EXPECT_EQ (library.getPresetVersions (3).size(), 1);
    EXPECT_TRUE (library.getPresetVersions (4).isEmpty());
}

TEST (PresetHistory, AStoreInTheEditorPutsTheVersionItReplacedIntoTheLibrary)
{
    // The folder and the dialogs are declared before `common`, so they outlive it.
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    ApplicationCommon common (folder.get(), &dialogs);
    auto* library = common.awaitLibrary();
    ASSERT_NE (library, nullptr);

    tAllParams old;
    common.getStoredPatch (0, old);
    const auto edited = otherPatch (common, 0, "Edited");

    common.modifyActivePatch ([&edited] (tAllParams& working) { working = edited; });
    common.storeEditedPatch (0);
    common.keepReplacedVersionsInLibrary();

    const auto listed = library->getPresetVersions (0);
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].how, PatchStore::describe (Replacement::stored));
    // The library lists the name without its trailing padding, so the record's name is trimmed to
    // match.
    EXPECT_EQ (listed[0].name, RecordName::getName (old.bytes).trimEnd());

    tAllParams record;
    ASSERT_TRUE (library->getPresetVersionRecord (listed[0].id, record));
    EXPECT_TRUE (samePatch (record, old));

    // Stored again: the version before is kept beside it, nothing is ever deleted.
    const auto again = otherPatch (common, 1, "Again");
    common.modifyActivePatch ([&again] (tAllParams& working) { working = again; });
    common.storeEditedPatch (0);
    common.keepReplacedVersionsInLibrary();
    EXPECT_EQ (library->getPresetVersions (0).size(), 2);
}
