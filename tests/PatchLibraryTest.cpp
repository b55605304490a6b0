/*
 * Exercises a patch library kept in an SQLite file, both directly through PatchLibrary and through
 * ApplicationCommon, which opens the library behind the window and reports trouble through the
 * dialogs it is given. Helpers cut single records out of the built-in factory banks, change a
 * parameter or a name, and import them with a place that says where they were seen. Identity rests
 * on PatchLibrary::contentKey, so the tests count distinct keys and expect the library to hold as
 * many entries. Tests that check what reached the disk close the library and open the same path
 * again, or look at the file through a plain SqliteDatabase. The tests of damage, locking and a
 * full disk first prepare the file and only then start the application on its folder.
 */
#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "app/ApplicationCommon.h"
#include "app/ScriptedDialogs.h"
#include "library/PatchCategoryGuess.h"
#include "library/PatchLibrary.h"
#include "library/SqliteDatabase.h"
#include "library/SqliteStatement.h"
#include "model/RecordName.h"
#include "tests/LibraryFileDamage.h"
#include "tests/TemporaryFolder.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include <sys/resource.h>

namespace
{
    // The bank number indexes the table of names directly, so it must be 0 to 3. The copy is cut
    // at PATCH_BANK_SIZE, so resource data beyond one bank is left out.
    juce::MemoryBlock factoryBank (int bank)
    {
        static const char* const names[] = { "FACTORY_BANK0_FINAL_rev1_bpatch", "FACTORY_BANK1_FINAL_rev1_bpatch",
                                             "VAREK_BANK_ORBIT_LANE_bpatch", "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" };
        int size = 0;
        const auto* data = VarekEditResources::getNamedResource (names[bank], size);
        return juce::MemoryBlock (data, (size_t) juce::jmin (size, PATCH_BANK_SIZE));
    }

    // Slot n is read from byte n * PATCH_SIZE, without a range check, so the slot must lie inside
    // the bank. The result is a copy: tests rename or change it and the bank stays as it was.
    tAllParams patchOf (const juce::MemoryBlock& bank, int slot)
    {
        tAllParams patch;
        std::memcpy (patch.bytes, static_cast<const uint8_t*> (bank.getData()) + slot * PATCH_SIZE, PATCH_SIZE);
        return patch;
    }

    // The slot is not set here and keeps the default of LibraryPlace; callers that need one set it
    // on the result. Bank -1 and an empty file name are used for places that have neither.
    LibraryPlace placeIn (const char* source, int bank = -1, const juce::String& file = {})
    {
        LibraryPlace place;
        place.source = source;
        place.bank = bank;
        place.file = file;
        return place;
    }

    // Counts the entries that importing the whole bank into an empty library should make. The set
    // drops repeated keys, so a sound that sits in two slots of the bank counts once.
    int distinctPatches (const juce::MemoryBlock& bank)
    {
        std::set<juce::String> keys;

        for (int i = 0; i < PATCHES_PER_BANK; ++i)
            keys.insert (PatchLibrary::contentKey (patchOf (bank, i).bytes));

        return (int) keys.size();
    }

    /** A library whose clock the test moves. */
    struct LibraryFixture
    {
        TemporaryFolder folder;
        // Milliseconds: adding 60000 moves the clock by a minute. The library reads this through
        // the lambda made in reopen(), so a change counts from the next time it asks.
        juce::int64 time = 1700000000000;
        std::unique_ptr<PatchLibrary> library;

        LibraryFixture()   { reopen(); }

        // The old library is destroyed before the new one is built; make_unique alone would open
        // the file a second time while the first was still open. The lambda holds this fixture's
        // address, so the fixture must not move while the library lives.
        void reopen()
        {
            library.reset();
            library = std::make_unique<PatchLibrary> (folder.getChildFile ("library.sqlite"), [this] { return time; });
        }

        // A result of 0 from the import is accepted, since a patch already present adds no entry;
        // only a negative count is a failure. The id is then looked up by content, so a known
        // sound gives the id of its existing entry.
        juce::int64 add (const tAllParams& patch, const char* source = PatchLibrary::fileSource, int slot = -1)
        {
            auto place = placeIn (source);
            place.slot = slot;
            EXPECT_GE (library->importRecords (patch.bytes, 1, place), 0);
            return idOf (patch);
        }

        // Compares content keys and not bytes, so an entry is also found when its stored record
        // carries another name. Reads the record of one entry after another until a key matches; 0
        // means that none did.
        juce::int64 idOf (const tAllParams& patch) const
        {
            for (const auto& e : library->search ({}))
            {
                tAllParams stored;
                library->getRecord (e.id, stored);

                if (PatchLibrary::contentKey (stored.bytes) == PatchLibrary::contentKey (patch.bytes))
                    return e.id;
            }

            return 0;
        }
    };
}

//==============================================================================
TEST (PatchLibrary, PatchesSeenInSeveralSourcesAreOneEntryThatKeepsEveryPlace)
{
    LibraryFixture f;
    // This reference is valid only until f.reopen(), which destroys the library it refers to.
    // After that call the test goes through f.library.
    auto& lib = *f.library;
    ASSERT_TRUE (lib.isOpen());

    const auto bank = factoryBank (0);
    const int distinct = distinctPatches (bank);

    // The import returns the number of new entries, not of records read, hence the comparison with
    // the distinct count and not with PATCHES_PER_BANK.
    EXPECT_EQ (lib.importRecords (static_cast<const uint8_t*> (bank.getData()), PATCHES_PER_BANK,
                                  placeIn (PatchLibrary::factorySource, 0), 0), distinct);
    EXPECT_EQ (lib.size(), distinct);

    // The same bank loaded from a file and fetched from the synthesizer adds no entry.
    f.time += 1000;
    EXPECT_EQ (lib.importRecords (static_cast<const uint8_t*> (bank.getData()), PATCHES_PER_BANK,
                                  placeIn (PatchLibrary::fileSource, -1, "/home/u/banks/mine.bpatch"), 0), 0);
    f.time += 1000;

    // Renamed on the synthesizer: a new name and checksum, the same sound.
    auto renamed = patchOf (bank, 3);
    // Writing the name changes bytes of the record, so reseal() has to follow to make the checksum
    // fit again.
    RecordName::setName ("My Bass", renamed.bytes);
    renamed.reseal();
    LibraryPlace synthPlace = placeIn (PatchLibrary::synthSource, 2);
    synthPlace.slot = 17;
    EXPECT_EQ (lib.importRecords (renamed.bytes, 1, synthPlace), 0);
    EXPECT_EQ (lib.size(), distinct);

    // The unchanged patch finds the entry that the renamed one also joined, because the name is
    // not part of the content key.
    const auto id = f.idOf (patchOf (bank, 3));
    ASSERT_NE (id, 0);
    const auto places = lib.getPlaces (id);
    // The checks below read places[0] and places[1], so a shorter list has to end the test here.
    ASSERT_GE (places.size(), 3);

    // Places are expected in the order they were seen: the factory bank at the starting time, the
    // file 1000 ms later, the synthesizer last.
    EXPECT_EQ (places[0].source, "factory");
    EXPECT_EQ (places[0].bank, 0);
    EXPECT_EQ (places[0].slot, 3);
    EXPECT_EQ (places[0].seen, 1700000000000);
    EXPECT_EQ (places[1].source, "file");
    EXPECT_EQ (places[1].file, "/home/u/banks/mine.bpatch");
    EXPECT_EQ (places[1].slot, 3);
    EXPECT_EQ (places[1].seen, 1700000001000);
    EXPECT_EQ (places.getLast().source, "synth");
    EXPECT_EQ (places.getLast().bank, 2);
    EXPECT_EQ (places.getLast().slot, 17);

    // The entry keeps the name it was first seen with.
    EXPECT_EQ (lib.getEntry (id).name, RecordName::getName (patchOf (bank, 3).bytes).trimEnd());

    // Seeing the same place again adds nothing.
    EXPECT_EQ (lib.importRecords (renamed.bytes, 1, synthPlace), 0);
    EXPECT_EQ (lib.getPlaces (id).size(), places.size());

    // One parameter changed is another sound.
    auto changed = patchOf (bank, 3);
    // Unlike the name, a parameter value is part of the content key, so this import returns 1
    // where the renamed patch returned 0.
    changed.setMainValue (2, changed.getMainValue (2) + 1);
    changed.reseal();
    EXPECT_EQ (lib.importRecords (changed.bytes, 1, placeIn (PatchLibrary::presetSource)), 1);
    EXPECT_EQ (lib.size(), distinct + 1);

    // Empty slots are not patches.
    tAllParams empty;
    // A cleared record is skipped and not treated as an error: the import returns 0, not a
    // negative number.
    empty.clear();
    EXPECT_EQ (lib.importRecords (empty.bytes, 1, placeIn (PatchLibrary::fileSource)), 0);
    EXPECT_EQ (lib.size(), distinct + 1);

    // All of it is still there after the file is closed and opened again.
    f.reopen();
    EXPECT_EQ (f.library->size(), distinct + 1);
    EXPECT_EQ (f.library->getPlaces (id).size(), places.size());

    tAllParams stored;
    ASSERT_TRUE (f.library->getRecord (id, stored));
    // All bytes are compared, name and checksum included, which shows that the renamed copy seen
    // later did not replace the record stored first.
    EXPECT_EQ (std::memcmp (stored.bytes, patchOf (bank, 3).bytes, PATCH_SIZE), 0);
}

TEST (PatchLibrary, TheFourFactoryBanksAndThePresetsGoInAtStartOnce)
{
    // The folder and the dialogs are declared before the application object so that they outlive
    // it: it works in the one and is given a pointer to the other.
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    ApplicationCommon common (folder.get(), &dialogs);

    common.addStartingPatchesToLibrary();
    auto* lib = common.awaitLibrary();
    ASSERT_NE (lib, nullptr);
    const int first = lib->size();

    // One set over all four banks, because a sound found in two banks is still one entry. Adding
    // up the distinct counts of the single banks could give too many.
    std::set<juce::String> keys;

    for (int b = 0; b < 4; ++b)
    {
        const auto bank = factoryBank (b);

        for (int i = 0; i < PATCHES_PER_BANK; ++i)
            keys.insert (PatchLibrary::contentKey (patchOf (bank, i).bytes));
    }

    // The presets start as factory bank 0, so they add nothing new.
    EXPECT_EQ (first, (int) keys.size());

    LibraryQuery presets;
    presets.source = PatchLibrary::presetSource;
    // These entries also have a factory place. The source filter finds an entry if one of its
    // places matches, not only the first.
    EXPECT_EQ (lib->search (presets).size(), distinctPatches (factoryBank (0)));

    // The second call sees the same patches in the same places, so the size must stay as it was.
    common.addStartingPatchesToLibrary();
    EXPECT_EQ (lib->size(), first);
    EXPECT_TRUE (dialogs.getMessages().empty());
    EXPECT_TRUE (folder.getChildFile ("library.sqlite").existsAsFile());
}

//==============================================================================
namespace
{
    // One row per patch of the search test. The tags are a comma-separated list that goes through
    // PatchLibrary::parseTags before it is stored.
    struct Sample { const char* name; const char* tags; bool favourite; int rating; const char* comment; };

    // The order of the rows matters: row i is given to the patch added i-th, so sorting by date,
    // newest first, must return them from last to first. The ratings all differ, which leaves only
    // one right order when sorting by them.
    const Sample samples[] =
    {
        { "Bright Pad",  "pad",        true,  4, "from last spring" },
        { "Dark Bass",   "bass",       false, 5, "" },
        { "Acid Line",   "bass, sequence", true, 2, "303-ish 100%" },
        { "Soft Keys",   "keys",       false, 0, "bright bell on top" },
        { "Noise Sweep", "fx",         false, 3, "" },
    };

    // An empty text, tag or source means that this filter is off. The expected names are compared
    // as a vector, so their order is checked along with the selection.
    struct SearchCase
    {
        const char* what;
        const char* text;
        const char* tag;
        bool favouritesOnly;
        const char* source;
        LibraryQuery::Sort sort;
        std::vector<juce::String> expected;
    };
}

TEST (PatchLibrary, SearchFiltersAndSortFindWhatTheyShould)
{
    LibraryFixture f;
    auto bank = factoryBank (1);

    // Five distinct patches added a minute apart: the first from a file, the rest from presets.
    for (int i = 0; i < 5; ++i)
    {
        auto patch = patchOf (bank, 0);
        // Gives the values 0, 10, 20, 30 and 40 to the same base patch. Without this the five
        // imports would be one sound and so one entry.
        patch.setMainValue (2, i * 10);
        patch.reseal();
        // The clock moves before each import, so no two entries share a date and the date order is
        // fixed.
        f.time += 60000;
        const auto id = f.add (patch, i == 0 ? PatchLibrary::fileSource : PatchLibrary::presetSource, i);
        ASSERT_NE (id, 0);

        // The entry is read back, changed and handed in again, so its id stays and updateEntry
        // knows which one to write.
        auto entry = f.library->getEntry (id);
        entry.name = samples[i].name;
        entry.tags = PatchLibrary::parseTags (samples[i].tags);
        entry.favourite = samples[i].favourite;
        entry.rating = samples[i].rating;
        entry.comment = samples[i].comment;
        ASSERT_TRUE (f.library->updateEntry (entry));
    }

    using S = LibraryQuery::Sort;
    // "bright bell" leaves out Bright Pad, which has only the first word, and finds Soft Keys,
    // whose comment has both. An underscore passed to LIKE unescaped would match any character and
    // return all five rows; the right answer is none. In the last case the tag "bass" leaves Acid
    // Line and Dark Bass, and the favourites filter then drops Dark Bass.
    const SearchCase cases[] =
    {
        { "everything by name",            "",            "",     false, "",       S::name,   { "Acid Line", "Bright Pad", "Dark Bass", "Noise Sweep", "Soft Keys" } },
        { "by date, newest first",         "",            "",     false, "",       S::date,   { "Noise Sweep", "Soft Keys", "Acid Line", "Dark Bass", "Bright Pad" } },
        { "by rating, best first",         "",            "",     false, "",       S::rating, { "Dark Bass", "Bright Pad", "Noise Sweep", "Acid Line", "Soft Keys" } },
        { "a word of a name, any case",    "PAD",         "",     false, "",       S::name,   { "Bright Pad" } },
        { "part of a word",                "brig",        "",     false, "",       S::name,   { "Bright Pad", "Soft Keys" } },
        { "a tag as text",                 "sequence",    "",     false, "",       S::name,   { "Acid Line" } },
        { "a comment",                     "spring",      "",     false, "",       S::name,   { "Bright Pad" } },
        { "every word must appear",        "bright bell", "",     false, "",       S::name,   { "Soft Keys" } },
        { "percent is a character",        "100%",        "",     false, "",       S::name,   { "Acid Line" } },
        { "underscore is a character",     "_",           "",     false, "",       S::name,   {} },
        { "quotes and SQL are text",       "'; DROP TABLE entries; --", "", false, "", S::name, {} },
        { "tag filter",                    "",            "bass", false, "",       S::name,   { "Acid Line", "Dark Bass" } },
        { "tag filter is a whole tag",     "",            "bas",  false, "",       S::name,   {} },
        { "favourites",                    "",            "",     true,  "",       S::name,   { "Acid Line", "Bright Pad" } },
        { "source",                        "",            "",     false, "file",   S::name,   { "Bright Pad" } },
        { "all together",                  "a",           "bass", true,  "preset", S::rating, { "Acid Line" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new query for each case, so no filter is carried over from the one before.
        LibraryQuery query;
        query.text = c.text;
        query.tag = c.tag;
        query.favouritesOnly = c.favouritesOnly;
        query.source = c.source;
        query.sort = c.sort;

        std::vector<juce::String> names;

        for (const auto& e : f.library->search (query))
            names.push_back (e.name);

        EXPECT_EQ (names, c.expected);
    }

    // Still five entries after the search text that holds a DROP TABLE statement: it was looked
    // for, not run.
    EXPECT_EQ (f.library->size(), 5);
    // The tags come back sorted and without repeats: "bass" belongs to two entries and is listed
    // once.
    EXPECT_EQ (f.library->allTags(), juce::StringArray ({ "bass", "fx", "keys", "pad", "sequence" }));
}

TEST (PatchLibrary, EditedFieldsAreKeptAndANewNameGoesIntoTheRecord)
{
    LibraryFixture f;
    const auto id = f.add (patchOf (factoryBank (0), 0));

    auto entry = f.library->getEntry (id);
    // A name is cut to 16 characters. Here the sixteenth is the space after "2026", so the entry
    // shows the 15 characters before it, while the record keeps all 16.
    entry.name = "Spring Pad 2026 and more";
    // The text must come back as "pad" and "bright": commas and spaces both separate, letters
    // become lower case, the second "pad" is dropped and the empty parts vanish.
    entry.tags = PatchLibrary::parseTags ("Pad,  BRIGHT pad,,");
    // A rating above the range is limited to 5, not refused, so updateEntry still succeeds.
    entry.rating = 9;
    entry.favourite = true;
    entry.comment = "keep";
    ASSERT_TRUE (f.library->updateEntry (entry));

    f.reopen();
    const auto kept = f.library->getEntry (id);
    EXPECT_EQ (kept.name, "Spring Pad 2026");
    EXPECT_EQ (kept.tags, juce::StringArray ({ "pad", "bright" }));
    EXPECT_EQ (kept.rating, 5);
    EXPECT_TRUE (kept.favourite);
    EXPECT_EQ (kept.comment, "keep");

    tAllParams record;
    ASSERT_TRUE (f.library->getRecord (id, record));
    EXPECT_EQ (RecordName::getName (record.bytes), "Spring Pad 2026 ");
    // The name was written into the stored record, so the checksum must have been renewed with it.
    EXPECT_TRUE (record.isValid());

    // Still the same sound: seeing the original again adds no entry.
    f.add (patchOf (factoryBank (0), 0));
    EXPECT_EQ (f.library->size(), 1);
}

//==============================================================================
namespace
{
    // Reads the whole file, so that a test can compare it byte for byte before and after the
    // application ran.
    juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** A library with patches in it whose header is whole and whose tables are not: only a
        check that reads the pages finds it. */
    void makeLibraryWithDamagedTables (const juce::File& file)
    {
        {
            // The inner scope closes the library before the damage is done. When the last
            // connection closes, SQLite moves the write-ahead log into the main file; until then
            // the pages may still be in the log, and the damage could miss them or be overwritten.
            PatchLibrary lib (file);
            const auto bank = factoryBank (1);
            ASSERT_GT (lib.importRecords (static_cast<const uint8_t*> (bank.getData()), PATCHES_PER_BANK,
                                          placeIn (PatchLibrary::factorySource, 1), 0), 0);
        }

        damagePageOf (file, "entries");
    }

    // Makes a sound SQLite file without any of the library's tables, so opening it as a database
    // succeeds and only its contents show that it is not a library. ASSERT_TRUE returns from the
    // function it stands in, which is why this helper returns void.
    void makeForeignDatabase (const juce::File& file)
    {
        SqliteDatabase other (file);
        ASSERT_TRUE (other.execute ("CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL);"
                                    "INSERT INTO invoices (total) VALUES (12.5);"));
    }
}

TEST (PatchLibrary, ADamagedOrForeignFileIsSetAsideWithAMessageAndANewLibraryStarts)
{
    struct Case { const char* what; std::function<void (const juce::File&)> make; };

    const Case cases[] =
    {
        { "garbage", [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("not a database ", 500)); } },
        { "a damaged header", [] (const juce::File& f)
          {
              // The 16 bytes copied are the 15 characters of the SQLite signature and its closing
              // zero, so the file passes for a database at first sight. The rest stays zero.
              juce::MemoryBlock block (8192, true);
              block.copyFrom ("SQLite format 3", 0, 16);
              // The format stores the page size in bytes 16 and 17, high byte first. This gives
              // 0x7f00, or 32512, which is not a power of two.
              block[16] = 0x7f;   // an impossible page size
              f.replaceWithData (block.getData(), block.getSize());
          } },
        { "another program's database", [] (const juce::File& f) { makeForeignDatabase (f); } },
        { "a whole header over damaged tables", [] (const juce::File& f) { makeLibraryWithDamagedTables (f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder;
        ScriptedDialogs dialogs;
        const auto libraryFile = folder.getChildFile ("library.sqlite");
        const auto userBank = folder.getChildFile ("presetPatches.bpatch");
        const auto bank = factoryBank (2);
        // The user's preset bank is made from factory bank 2, so the new library must end up with
        // exactly the distinct sounds of that bank.
        userBank.replaceWithData (bank.getData(), bank.getSize());

        c.make (libraryFile);
        // Taken before the application starts, since opening the library renames this file and
        // puts a new one in its place.
        const auto before = fileBytes (libraryFile);

        ApplicationCommon common (folder.get(), &dialogs);
        // Asked for before the library has been waited for; the size checked below shows that the
        // presets still go in.
        common.addPresetsToLibrary();
        auto* lib = common.awaitLibrary();

        ASSERT_NE (lib, nullptr);
        EXPECT_TRUE (lib->isOpen());
        EXPECT_EQ (lib->size(), distinctPatches (bank));

        // Told once, with where the old file went.
        const auto messages = dialogs.getMessages();
        // ASSERT and not EXPECT, because messages[0] is read next.
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, "Sound library");
        EXPECT_TRUE (messages[0].message.contains (lib->getSetAsideFile().getFullPathName()));

        // The old file is kept whole under its new name; the user's bank is untouched.
        EXPECT_TRUE (lib->getSetAsideFile().getFileName().startsWith ("library.sqlite.set-aside-"));
        EXPECT_EQ (fileBytes (lib->getSetAsideFile()), before);
        EXPECT_EQ (fileBytes (userBank), bank);

        // The next start opens the new library without a word.
        ScriptedDialogs quiet;
        // The first application object is still alive and has the new library open, so this one
        // opens the same file beside it. It adds no presets itself; the size shows what the first
        // one stored.
        ApplicationCommon again (folder.get(), &quiet);
        ASSERT_NE (again.awaitLibrary(), nullptr);
        EXPECT_EQ (again.getLibrary()->size(), distinctPatches (bank));
        EXPECT_TRUE (quiet.getMessages().empty());
    }
}

TEST (PatchLibrary, TwoEditorsWritingAtOnceLoseNothingAndLeaveTheFileWhole)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("library.sqlite");
    const auto base = patchOf (factoryBank (0), 0);
    constexpr int perWriter = 60;
    std::atomic<int> failures { 0 };

    // Each thread opens a PatchLibrary of its own, so the two writers meet only in the file, as
    // two programs would. Between them they share just the unchanging base patch and the atomic
    // counter, which adds up the failures of both.
    auto writer = [&] (int who)
    {
        PatchLibrary lib (file);

        if (! lib.isOpen())
        {
            ++failures;
            return;
        }

        // Each round writes three times: a sound of this writer's own, the shared base patch with
        // i as its file name, which makes a new place every time, and a rating. Both writers may
        // pick the same entry for the rating, so that value can be either's and is not checked.
        for (int i = 0; i < perWriter; ++i)
        {
            auto patch = base;
            // Writer 1 uses the values 1000 to 1059 and writer 2 uses 2000 to 2059. The ranges
            // stay apart as long as perWriter is not above 1000.
            patch.setMainValue (2, who * 1000 + i);   // a sound only this writer makes
            patch.reseal();

            // Each also sees a patch the other sees: one entry for both.
            if (lib.importRecords (patch.bytes, 1, placeIn (PatchLibrary::fileSource, who)) < 0
                 || lib.importRecords (base.bytes, 1, placeIn (PatchLibrary::presetSource, who, juce::String (i))) < 0)
                ++failures;

            auto entries = lib.search ({});

            if (! entries.isEmpty())
            {
                auto entry = entries.getFirst();
                // Stays within 0 to 5, the range a rating can hold.
                entry.rating = i % 6;

                if (! lib.updateEntry (entry))
                    ++failures;
            }
        }
    };

    { PatchLibrary create (file); }   // both start from an existing library
    std::thread a (writer, 1), b (writer, 2);
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0);

    PatchLibrary check (file);
    // 60 sounds from each writer and the shared one make 121 entries. A lost import would lower
    // the number, and a shared patch stored twice would raise it.
    EXPECT_EQ (check.size(), 2 * perWriter + 1);
    EXPECT_EQ (check.getPlaces (check.search ({}).getFirst().id).size() > 0, true);

    // A plain connection asks SQLite itself to check the pages and indexes; a whole file gives the
    // single row "ok".
    SqliteDatabase raw (file);
    SqliteStatement integrity (raw, "PRAGMA integrity_check");
    ASSERT_TRUE (integrity.step());
    EXPECT_EQ (integrity.columnText (0), "ok");

    // Write-ahead logging is recorded in the file, so a connection that never asked for it still
    // reports "wal".
    SqliteStatement mode (raw, "PRAGMA journal_mode");
    ASSERT_TRUE (mode.step());
    EXPECT_EQ (mode.columnText (0), "wal");
}

//==============================================================================
namespace
{
    /** A library file holding factory bank 0 with a tag, a rating and a comment of the user's. */
    juce::int64 makeUsersLibrary (const juce::File& file)
    {
        // The library is closed on return, so the caller can lock, alter or read the file. The id
        // returned is that of the first entry in the default search order, which is the one that
        // gets the user's fields.
        PatchLibrary lib (file);
        const auto bank = factoryBank (0);
        lib.importRecords (static_cast<const uint8_t*> (bank.getData()), PATCHES_PER_BANK, placeIn (PatchLibrary::factorySource, 0), 0);

        auto entry = lib.search ({}).getFirst();
        entry.tags = { "mine" };
        entry.rating = 4;
        entry.comment = "keep this";
        EXPECT_TRUE (lib.updateEntry (entry));
        return entry.id;
    }

    /** Sets RLIMIT_FSIZE for the life of this object: no file of the process grows past it, as
        on a full disk. SIGXFSZ is ignored meanwhile, so the write fails instead. */
    struct FileSizeLimit
    {
        rlimit before {};
        void (*handler) (int) = nullptr;

        // The signal is ignored before the limit is lowered, since the default action of SIGXFSZ
        // ends the process. Only the soft limit changes; the hard limit stays, so the destructor
        // can raise the soft one again without special rights.
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &before);
            handler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limited = before;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        // Undone in the reverse order: the limit goes back up first, so no write can meet it once
        // the old handler is in place.
        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, handler);
        }
    };

    // Looks at file names directly in the folder, not in subfolders. The pattern fits the
    // "library.sqlite.set-aside-" names given to files that were moved away.
    bool anySetAside (const TemporaryFolder& folder)
    {
        return ! folder.get().findChildFiles (juce::File::findFiles, false, "*set-aside*").isEmpty();
    }
}

TEST (PatchLibrary, AHealthyLibraryIsNeverSetAsideAndTheUserIsToldWhyItCannotBeWritten)
{
    // Locked by another editor that keeps writing: opening waits off the message thread, then
    // opens read-only; the user's entries stay in view.
    {
        TemporaryFolder folder;
        ScriptedDialogs dialogs;
        const auto file = folder.getChildFile ("library.sqlite");
        const auto id = makeUsersLibrary (file);

        SqliteDatabase otherEditor (file);
        // BEGIN IMMEDIATE takes the write lock at once, before anything is written. Other
        // connections can still read the file but cannot write to it until the ROLLBACK.
        ASSERT_TRUE (otherEditor.execute ("BEGIN IMMEDIATE"));

        ApplicationCommon common (folder.get(), &dialogs);
        LibraryOpenOptions options;
        // A minute is far longer than the few lines up to the ROLLBACK need, so the opening is
        // still waiting when the lock is released.
        options.lockWaitMs = 60000;
        common.setLibraryOpenOptions (options);

        // The window does not wait: nothing is there yet, and the opening goes on behind it.
        common.addPresetsToLibrary();
        // A null pointer here means that the library is not open yet, not that it failed;
        // isLibraryOpening() tells the two apart.
        EXPECT_EQ (common.getLibrary(), nullptr);
        EXPECT_TRUE (common.isLibraryOpening());

        // The other editor lets go within the wait: the library opens for writing, silently,
        // and the presets seen meanwhile go in.
        ASSERT_TRUE (otherEditor.execute ("ROLLBACK"));
        auto* lib = common.awaitLibrary();
        ASSERT_NE (lib, nullptr);
        EXPECT_FALSE (lib->isReadOnly());
        EXPECT_TRUE (dialogs.getMessages().empty());
        EXPECT_EQ (lib->getEntry (id).comment, "keep this");
        LibraryQuery presets;
        presets.source = PatchLibrary::presetSource;
        EXPECT_FALSE (lib->search (presets).isEmpty());

        // Held past the wait: read-only, and said so.
        common.closeLibrary();
        ASSERT_TRUE (otherEditor.execute ("BEGIN IMMEDIATE"));
        // The lock is held by this same thread, which is about to wait in awaitLibrary(), so it
        // cannot be released in time and the 100 ms must run out.
        options.lockWaitMs = 100;
        common.setLibraryOpenOptions (options);
        lib = common.awaitLibrary();
        ASSERT_NE (lib, nullptr);
        EXPECT_TRUE (lib->isReadOnly());
        EXPECT_EQ (lib->getEntry (id).rating, 4);
        ASSERT_EQ (dialogs.getMessages().size(), 1u);
        EXPECT_TRUE (dialogs.getMessages()[0].message.contains ("another program is writing to it"));
        EXPECT_TRUE (dialogs.getMessages()[0].message.contains ("read-only"));

        auto entry = lib->getEntry (id);
        entry.comment = "changed";
        // A read-only library refuses the change by returning false; it still answers getEntry()
        // and adds no place or entry.
        EXPECT_FALSE (lib->updateEntry (entry));
        EXPECT_FALSE (anySetAside (folder));
        otherEditor.execute ("ROLLBACK");
    }

    // Written by a later version: refused, named, left exactly as it is.
    {
        TemporaryFolder folder;
        ScriptedDialogs dialogs;
        const auto file = folder.getChildFile ("library.sqlite");
        makeUsersLibrary (file);
        {
            SqliteDatabase later (file);
            // Leaving write-ahead logging puts all the contents into the main file, so the bytes
            // read next are the whole library and can be compared with those after the refusal.
            ASSERT_TRUE (later.execute ("PRAGMA user_version=7; PRAGMA journal_mode=DELETE"));
        }
        const auto before = fileBytes (file);

        ApplicationCommon common (folder.get(), &dialogs);
        common.addPresetsToLibrary();
        // Unlike a locked library, one of a later version is not opened at all, not even for
        // reading.
        EXPECT_EQ (common.awaitLibrary(), nullptr);
        ASSERT_EQ (dialogs.getMessages().size(), 1u);
        EXPECT_TRUE (dialogs.getMessages()[0].message.contains ("library version 7")) << dialogs.getMessages()[0].message;
        EXPECT_TRUE (dialogs.getMessages()[0].message.contains ("newer version"));
        EXPECT_EQ (fileBytes (file), before);
        EXPECT_FALSE (anySetAside (folder));
    }

    // A full disk: the first write that fails makes it read-only with one message; the entries
    // stay, and what was kept before is all there once the disk has room again.
    {
        TemporaryFolder folder;
        ScriptedDialogs dialogs;
        const auto file = folder.getChildFile ("library.sqlite");
        const auto id = makeUsersLibrary (file);

        ApplicationCommon common (folder.get(), &dialogs);
        auto* lib = common.awaitLibrary();
        ASSERT_NE (lib, nullptr);
        // Counted after the library has opened and before the limit is set, so the failure to come
        // is one of writing and not of opening.
        const int entries = lib->size();

        {
            // A write that would take a file past 16384 bytes now fails. The limit ends with this
            // block, before the library is opened again below.
            const FileSizeLimit full (16 * 1024);

            for (int n = 0; n < 3; ++n)
            {
                // The rounds use banks 2, 3 and 2 again. Each call returns a new copy, so changes
                // made in one round do not reach the next.
                auto bank = factoryBank (2 + n % 2);
                auto* records = static_cast<uint8_t*> (bank.getData());

                for (int i = 0; i < PATCHES_PER_BANK; ++i)
                {
                    auto* patch = reinterpret_cast<tAllParams*> (records + (size_t) i * PATCH_SIZE);
                    // Adds 1, 2 and 3 in the three rounds, so the two passes over bank 2 bring
                    // different sounds and the later calls also have something new to write.
                    patch->setMainValue (2, patch->getMainValue (2) + 1 + n);
                    patch->reseal();
                }

                common.addToLibrary (records, PATCHES_PER_BANK, placeIn (PatchLibrary::fileSource, -1, "/u/new.bpatch"), 0);
            }
        }

        EXPECT_TRUE (lib->isReadOnly());
        ASSERT_EQ (dialogs.getMessages().size(), 1u) << "told once, not once per write";
        EXPECT_TRUE (dialogs.getMessages()[0].message.contains ("read-only"));
        EXPECT_TRUE (dialogs.getMessages()[0].message.contains ("disk")) << dialogs.getMessages()[0].message;
        // The same number as before the limit: an import that fails part of the way leaves none of
        // its patches behind.
        EXPECT_EQ (lib->size(), entries);
        EXPECT_EQ (lib->getEntry (id).comment, "keep this");
        EXPECT_FALSE (anySetAside (folder));

        common.closeLibrary();
        ScriptedDialogs quiet;
        ApplicationCommon again (folder.get(), &quiet);
        ASSERT_NE (again.awaitLibrary(), nullptr);
        // Being read-only belongs to the open library and not to the file, so a new start can
        // write again.
        EXPECT_FALSE (again.getLibrary()->isReadOnly());
        EXPECT_EQ (again.getLibrary()->getEntry (id).comment, "keep this");
        EXPECT_TRUE (quiet.getMessages().empty());
    }
}

TEST (PatchLibrary, ALibraryOfTheFirstSchemaIsBroughtUpWithEverythingTheUserGaveIt)
{
    // Written by the first version of the library (schema 1): six factory patches, three with
    // the user's tags, ratings, favourites and comments.
    TemporaryFolder folder;
    const juce::File fixture (juce::String (VAREK_SOURCE_DIR) + "/tests/data/library-schema1.sqlite");
    ASSERT_TRUE (fixture.existsAsFile());
    const auto file = folder.getChildFile ("library.sqlite");
    // The test works on a copy, because opening the library rewrites the file to the current
    // schema and the fixture has to stay at schema 1.
    ASSERT_TRUE (fixture.copyFileTo (file));

    {
        // Read through a plain connection, which does not upgrade the file, and closed again
        // before the library opens it.
        SqliteDatabase raw (file);
        SqliteStatement version (raw, "PRAGMA user_version");
        ASSERT_TRUE (version.step());
        ASSERT_EQ (version.columnInt (0), 1);
    }

    PatchLibrary lib (file);
    ASSERT_TRUE (lib.isOpen());
    EXPECT_FALSE (lib.isReadOnly());
    // This is the version met at opening, not the one the file has now; the file has been upgraded
    // by this point.
    EXPECT_EQ (lib.getFoundSchemaVersion(), 1);
    EXPECT_EQ (lib.getSetAsideFile(), juce::File());
    EXPECT_EQ (lib.size(), 6);

    // The ids 1, 51 and 120 are those of the old file: the upgrade must keep them, or the user's
    // fields would be found under other entries.
    const auto rubber = lib.getEntry (1);
    EXPECT_EQ (rubber.name, "Rubber Bass");
    EXPECT_EQ (rubber.tags, juce::StringArray ({ "bass", "warm" }));
    EXPECT_TRUE (rubber.favourite);
    EXPECT_EQ (rubber.rating, 5);
    EXPECT_EQ (rubber.comment, "the one for the slow song");
    EXPECT_EQ (lib.getEntry (51).comment, "Bright pad on top");
    EXPECT_EQ (lib.getEntry (120).tags, juce::StringArray ({ "lead", "live" }));

    const auto places = lib.getPlaces (1);
    ASSERT_EQ (places.size(), 2);
    EXPECT_EQ (places[0].source, "factory");
    EXPECT_EQ (places[1].source, "preset");

    // Searches, sorts and filters as a library made by this version does.
    LibraryQuery query;
    query.text = "slow";
    EXPECT_EQ (lib.find (query).ids, juce::Array<juce::int64> ({ 1 }));
    query.text = "bright pad";
    EXPECT_EQ (lib.find (query).ids, juce::Array<juce::int64> ({ 51 }));
    // Starts from a default query, because the text "bright pad" would otherwise still narrow the
    // results.
    query = {};
    query.sort = LibraryQuery::Sort::rating;
    EXPECT_EQ (lib.find (query).ids.getFirst(), 1);
    query = {};
    query.favouritesOnly = true;
    EXPECT_EQ (lib.find (query).ids, juce::Array<juce::int64> ({ 1, 120 }));

    // The same patches seen again are the same entries: the keys are those this version makes.
    const auto bank = factoryBank (0);
    // The first three records of factory bank 0 are among the six patches. A return of 0 shows
    // that the keys stored in the old file equal those computed now.
    EXPECT_EQ (lib.importRecords (static_cast<const uint8_t*> (bank.getData()), 3, placeIn (PatchLibrary::fileSource, -1, "/u/a.bpatch"), 0), 0);
    EXPECT_EQ (lib.size(), 6);

    // The same tables and indexes as a new library's.
    auto schemaOf = [] (const juce::File& f)
    {
        SqliteDatabase raw (f);
        // Sorted by name, so the order in which tables and indexes were created does not count.
        // The sql column is compared as text, so an upgraded table must have the same definition
        // as a new one, down to the wording.
        SqliteStatement objects (raw, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
        juce::StringArray all;

        while (objects.step())
            all.add (objects.columnText (0) + " " + objects.columnText (1) + " " + objects.columnText (2) + " " + objects.columnText (3));

        SqliteStatement version (raw, "PRAGMA user_version");
        version.step();
        all.add ("version " + juce::String (version.columnInt (0)));
        return all;
    };

    // Opening a path that does not exist creates an empty library there, which serves as the
    // pattern for the upgraded file.
    const auto fresh = folder.getChildFile ("fresh.sqlite");
    { PatchLibrary made (fresh); }
    EXPECT_EQ (schemaOf (file), schemaOf (fresh));
    EXPECT_TRUE (schemaOf (fresh).contains ("version " + juce::String (PatchLibrary::schemaVersion)));
}

TEST (PatchLibrary, AFailedSearchIsReportedAndNotShownAsNothingFound)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("library.sqlite");
    makeUsersLibrary (file);
    damagePageOf (file, "entries");
    damagePageOf (file, "entriesByName");

    // A reading connection does no check of its own: the search meets the damage.
    LibraryOpenOptions reading;
    // Without this option the opening itself would find the damage and set the file aside, and the
    // search would then run on a new library.
    reading.readingOnly = true;
    PatchLibrary lib (file, {}, reading);
    ASSERT_TRUE (lib.isOpen());

    juce::StringArray reports;
    lib.setFailureReporter ([&] (const juce::String& what, const juce::String& error) { reports.add (what + ": " + error); });

    const auto result = lib.find ({});
    // An empty list alone would look like a search without matches; failed() is what tells the
    // caller that the reading broke off.
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.ids.isEmpty());
    ASSERT_EQ (reports.size(), 1);
    EXPECT_TRUE (reports[0].startsWith ("search: ")) << reports[0];

    // The editor's own connection checks at opening and sets it aside, with the reason.
    PatchLibrary checked (file);
    EXPECT_NE (checked.getSetAsideFile(), juce::File());
    EXPECT_TRUE (checked.getSetAsideMessage().contains ("damaged")) << checked.getSetAsideMessage();
}

//==============================================================================
TEST (PatchCategoryGuess, FactorySoundsGetTheCategoryTheirNamesSay)
{
    // The name is looked up within the given bank and has to match the whole name of the record,
    // apart from spaces at its end.
    struct Case { int bank; const char* name; const char* expected; };

    const Case cases[] =
    {
        { 0, "Rubber Bass", "bass" }, { 0, "Saw Lead", "lead" }, { 0, "Warm Pad", "pad" },
        { 0, "PWM Pad", "pad" },      { 0, "Marimba", "keys" },  { 0, "Slow Strings", "pad" },
        { 0, "Closed Hat", "drum" },  { 0, "Wind Noise", "fx" }, { 1, "Velvet Pad", "pad" },
        { 1, "Vibes", "keys" },       { 1, "Chip Lead", "lead" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bank = factoryBank (c.bank);
        bool found = false;

        for (int i = 0; i < PATCHES_PER_BANK && ! found; ++i)
        {
            const auto patch = patchOf (bank, i);

            // Names in records are padded with spaces, so the end is trimmed before comparing.
            if (RecordName::getName (patch.bytes).trimEnd() == c.name)
            {
                found = true;
                EXPECT_EQ (PatchCategoryGuess::guess (patch), c.expected);
            }
        }

        // Without this check a name that is not in the bank would pass, since its guess would
        // never be compared.
        EXPECT_TRUE (found);
    }
}

TEST (PatchCategoryGuess, ARepeatingOutputEnvelopeIsASequence)
{
    auto patch = patchOf (factoryBank (0), 0);
    // Comes to 208 + 3456 = 3664, so the two writes below go to bytes 3692 and 3686 of the record.
    const int outputBlock = 208 + 108 * 32;
    patch.writeU8 (outputBlock + 28, 255);   // the output page's own envelope
    patch.writeU8 (outputBlock + 22, 2);     // repeat
    patch.reseal();
    EXPECT_EQ (PatchCategoryGuess::guess (patch), "sequence");

    // A new entry starts with the guess as its first tag.
    LibraryFixture f;
    const auto id = f.add (patch);
    // The list must be exactly this one tag: an import gives the guess to a new entry and nothing
    // else.
    EXPECT_EQ (f.library->getEntry (id).tags, juce::StringArray ({ "sequence" }));
}
