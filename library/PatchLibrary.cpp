/*
 * Keeps patches in an SQLite file, each distinct content once, with the places it was seen, the
 * user's tags and notes, and replaced versions of presets. The constructor opens and checks the
 * file, renames a damaged or foreign one and starts afresh, then brings the tables up to date.
 * importRecords() looks a record up by its content key and adds it if new; find() returns ids,
 * which getEntry() and getRecord() turn into data. The methods that use the database need
 * isOpen(), since db is empty after a failed opening. A write refused by a full or failing disk
 * sets readOnlyReason, which stops later writes.
 */
#include "library/PatchLibrary.h"
#include "library/PatchCategoryGuess.h"
#include "library/SqliteDatabase.h"
#include "library/SqliteStatement.h"
#include "library/SqliteTransaction.h"
#include "model/RecordName.h"

#include <sqlite3.h>
#include <cstring>
#include <iterator>

namespace
{
    // "VrLb" in the file header: tells our library from any other SQLite file.
    constexpr int applicationId = 0x56724C62;
    // Once open, a write waits this long for another editor's transaction (theirs take
    // milliseconds) before it counts as failed.
    constexpr int busyTimeoutMs = 2000;

    // The checksum and the name are not part of a patch's identity.
    constexpr int crcStart = 4, nameEnd = 24;

    // The tables as the first version made them. A new file gets them and then every step
    // below, so new and brought-up libraries are the same.
    const char* const firstSchemaSql =
        "CREATE TABLE IF NOT EXISTS entries ("
        "  id INTEGER PRIMARY KEY,"
        "  key TEXT NOT NULL UNIQUE,"
        "  name TEXT NOT NULL,"
        "  tags TEXT NOT NULL DEFAULT '',"
        "  favourite INTEGER NOT NULL DEFAULT 0,"
        "  rating INTEGER NOT NULL DEFAULT 0,"
        "  comment TEXT NOT NULL DEFAULT '',"
        "  added INTEGER NOT NULL,"
        "  search TEXT NOT NULL DEFAULT '');"
        // The records apart, so a search scans small rows only.
        "CREATE TABLE IF NOT EXISTS records ("
        "  entry INTEGER PRIMARY KEY REFERENCES entries(id) ON DELETE CASCADE,"
        "  bytes BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS places ("
        "  id INTEGER PRIMARY KEY,"
        "  entry INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,"
        "  source TEXT NOT NULL,"
        "  bank INTEGER NOT NULL,"
        "  slot INTEGER NOT NULL,"
        "  file TEXT NOT NULL,"
        "  seen INTEGER NOT NULL,"
        "  UNIQUE (entry, source, bank, slot, file));"
        "CREATE INDEX IF NOT EXISTS placesBySource ON places (source, entry);";

    /** The step that brings a library of version n + 1 from version n (index n - 1). */
    const char* const migrations[] =
    {
        // 1 -> 2: each sort order gets an index holding every column a search looks at, so a
        // search walks one of them in the order shown, never the table, and never sorts.
        "CREATE INDEX IF NOT EXISTS entriesByName ON entries (name COLLATE NOCASE, id, favourite, tags, search);"
        "CREATE INDEX IF NOT EXISTS entriesByDate ON entries (added DESC, name COLLATE NOCASE, id, favourite, tags, search);"
        "CREATE INDEX IF NOT EXISTS entriesByRating ON entries (rating DESC, name COLLATE NOCASE, id, favourite, tags, search);",

        // 2 -> 3: every stored version of a preset that something replaced. The index holds
        // all a listing shows, so listing a preset stored a thousand times reads no record.
        "CREATE TABLE IF NOT EXISTS presetVersions ("
        "  id INTEGER PRIMARY KEY,"
        "  preset INTEGER NOT NULL,"
        "  replaced INTEGER NOT NULL,"
        "  how TEXT NOT NULL,"
        "  name TEXT NOT NULL,"
        "  bytes BLOB NOT NULL);"
        "CREATE INDEX IF NOT EXISTS presetVersionsByPreset ON presetVersions (preset, replaced DESC, id DESC, how, name);",
    };

    // Holds only while schemaVersion is 3 for the two steps above, so a new step and a raised
    // version go in together. prepareForWriting() relies on it when it picks migrations[version -
    // 1].
    static_assert ((int) std::size (migrations) == PatchLibrary::schemaVersion - 1, "one step per version");

    // At opening, damage gets the file set aside; during a later write it only makes the library
    // read-only.
    bool isDamage (int code)      { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }
    // A lock is the one refusal that an import or an edit does not turn into read-only; at opening
    // it does end writing for the session.
    bool isLock (int code)        { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }
    // SQLITE_FULL is in this group too, so writeRefused() has to test for it first to give its own
    // message.
    bool isDiskRefusal (int code) { return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY
                                        || code == SQLITE_CANTOPEN || code == SQLITE_PERM; }

    // The caller passes the starting hash, so separate stretches can be chained: the result for
    // the first seeds the second. The multiplication wraps at 64 bits, which is defined for
    // unsigned types.
    uint64_t fnv1a (const uint8_t* data, int size, uint64_t hash)
    {
        for (int i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 0x100000001b3ULL;

        return hash;
    }

    // Every step here (xor with a right shift, multiplication by an odd number) can be undone, so
    // two different inputs never give the same output.
    uint64_t mix (uint64_t x)
    {
        x ^= x >> 30; x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27; x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

    // The index goes in above the byte's eight bits, so the same bytes in another order hash
    // differently: a byte 5 at index 2 adds 5 + 512 = 517. The index starts at 0 again on each
    // call.
    uint64_t wordHash (const uint8_t* data, int size, uint64_t hash)
    {
        for (int i = 0; i < size; ++i)
            hash = mix (hash + data[i] + ((uint64_t) i << 8));

        return hash;
    }

    // Must skip the same bytes as contentKey(), 4 to 23. If it compared the name as well, a
    // renamed patch would look like a key collision on the next import and be stored a second
    // time.
    bool sameContent (const uint8_t* a, const uint8_t* b)
    {
        return std::memcmp (a, b, crcStart) == 0
            && std::memcmp (a + nameEnd, b + nameEnd, (size_t) (PATCH_SIZE - nameEnd)) == 0;
    }

    // The commas at both ends let find() match whole tags with a substring test: ",bass,lead,"
    // contains ",bass," but not ",bas,". No tags gives an empty string, which allTags() filters
    // out.
    juce::String storedTags (const juce::StringArray& tags)
    {
        return tags.isEmpty() ? juce::String() : "," + tags.joinIntoString (",") + ",";
    }

    // Splitting ",bass,lead," also yields an empty piece at each end; these are dropped.
    juce::StringArray tagsFromStore (const juce::String& stored)
    {
        juce::StringArray tags;
        tags.addTokens (stored, ",", {});
        tags.removeEmptyStrings();
        return tags;
    }

    /** An entry from a row selected as: id, name, tags, favourite, rating, comment, added. */
    LibraryEntry entryFromRow (const SqliteStatement& statement)
    {
        LibraryEntry entry;
        entry.id = statement.columnInt64 (0);
        entry.name = statement.columnText (1);
        entry.tags = tagsFromStore (statement.columnText (2));
        entry.favourite = statement.columnInt (3) != 0;
        entry.rating = statement.columnInt (4);
        entry.comment = statement.columnText (5);
        entry.added = statement.columnInt64 (6);
        return entry;
    }

    // Has to be written again whenever name, tags or comment change, because find() looks for
    // words only in this column. The blanks between the parts keep a search word from matching
    // across the end of one and the start of the next.
    juce::String searchText (const juce::String& name, const juce::StringArray& tags, const juce::String& comment)
    {
        return (name + " " + tags.joinIntoString (" ") + " " + comment).toLowerCase();
    }

    // Trailing blanks are cut so that the result can be compared with the trimmed name in
    // updateEntry().
    juce::String recordName (const uint8_t* record)
    {
        return RecordName::getName (record).trimEnd();
    }
}

//==============================================================================
PatchLibrary::PatchLibrary (const juce::File& libraryFile, std::function<juce::int64()> clockToUse, LibraryOpenOptions openOptions)
    : file (libraryFile), clock (std::move (clockToUse)), options (openOptions)
{
    // A reader creates no folder; a missing one then shows up as a failure to open.
    if (! options.readingOnly)
        file.getParentDirectory().createDirectory();

    auto verdict = openFile();

    // Only a file that cannot be the user's library is moved out of the way.
    if (verdict == Verdict::damaged || verdict == Verdict::foreign)
    {
        setAside();
        // The second attempt makes a new file under the old name. It runs only if the rename
        // worked, since otherwise it would meet the same unusable file again.
        verdict = setAsideFile != juce::File() ? openFile() : Verdict::failed;
    }

    // An empty db is what makes isOpen() false, so callers can go on using the object and get
    // empty results. The reason stays in openFailure.
    if (verdict != Verdict::usable)
        db.reset();
}

// Defaulted here because destroying db needs the full definition of SqliteDatabase.
PatchLibrary::~PatchLibrary() = default;

bool PatchLibrary::isOpen() const noexcept
{
    return db != nullptr && db->isOpen();
}

juce::int64 PatchLibrary::now() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

void PatchLibrary::setFailureReporter (std::function<void (const juce::String&, const juce::String&)> reporter)
{
    reportFailure = std::move (reporter);
}

// Passes on the database's latest error text, so it has to be called before another statement runs
// on the connection.
void PatchLibrary::failed (const char* what) const
{
    if (reportFailure && db != nullptr)
        reportFailure (what, db->getLastError());
}

PatchLibrary::Verdict PatchLibrary::openFile()
{
    db = std::make_unique<SqliteDatabase> (file, options.readingOnly);

    if (! db->isOpen())
    {
        openFailure = db->getLastError();
        return Verdict::failed;
    }

    // The caller's own wait covers the checks and the schema work, where another program may hold
    // the file for longer. A writing library changes to busyTimeoutMs at the end; a reading one
    // keeps this wait.
    db->setBusyTimeout (options.lockWaitMs, options.cancelled);
    const auto verdict = inspect();

    if (verdict != Verdict::usable)
        return verdict;

    // A search walks a whole index: kept in memory after the first, the next keystroke reads
    // no page from the file again.
    db->execute ("PRAGMA cache_size=-65536");

    if (options.readingOnly)
        return verdict;

    // An existing library that refuses writing stays open for searching, with readOnlyReason set.
    // Only at version 0 does the refusal count as a failed opening, and the reason then moves to
    // openFailure.
    if (! prepareForWriting() && foundVersion == 0)
    {
        // A new library that could not even be made holds nothing to read.
        openFailure = readOnlyReason;
        readOnlyReason.clear();
        return Verdict::failed;
    }

    db->setBusyTimeout (busyTimeoutMs);
    return Verdict::usable;
}

PatchLibrary::Verdict PatchLibrary::inspect()
{
    // What went wrong with the read just tried: damage, a lock, or something else.
    auto readFailure = [this]
    {
        const int code = db->getLastErrorCode();

        if (isDamage (code))
        {
            setAsideReason = "the check found it damaged: " + db->getLastError();
            return Verdict::damaged;
        }

        openFailure = db->getLastError();

        if (isLock (code))
        {
            // Replaces the database's words set just above. A wait of 15000 ms reads as "15
            // seconds".
            openFailure = "another program holds it and did not let go within "
                        + juce::String (juce::roundToInt (options.lockWaitMs / 1000.0)) + " seconds";
            return Verdict::locked;
        }

        return Verdict::failed;
    };

    int foundId = 0, objects = 0;
    {
        // A file that is not a database fails right here.
        SqliteStatement idQuery (*db, "PRAGMA application_id");
        if (! idQuery.isValid() || ! idQuery.step())
            return readFailure();
        foundId = idQuery.columnInt (0);

        SqliteStatement versionQuery (*db, "PRAGMA user_version");
        if (! versionQuery.step())
            return readFailure();
        foundVersion = versionQuery.columnInt (0);

        SqliteStatement objectQuery (*db, "SELECT count(*) FROM sqlite_master");
        if (! objectQuery.step())
            return readFailure();
        objects = objectQuery.columnInt (0);
    }

    // A file that opening has just created has id 0 and no objects, and so counts as a new
    // library. foundVersion is set to 0 whatever the header said, so that prepareForWriting()
    // starts with firstSchemaSql.
    if (foundId == 0 && objects == 0)
    {
        foundVersion = 0;
        return Verdict::usable;
    }

    // A database with tables but id 0 ends here as well, so another program's file is never given
    // our tables.
    if (foundId != applicationId)
    {
        setAsideReason = "it is not a sound library of this editor";
        return Verdict::foreign;
    }

    // The constructor does not set a file with this verdict aside: it stays in place for the
    // program that can read it. The test comes before any schema work, which would not know the
    // newer tables.
    if (foundVersion > schemaVersion)
    {
        openFailure = "it was written by a newer version of VarekEdit (library version " + juce::String (foundVersion)
                    + "; this version reads up to " + juce::String (schemaVersion) + ")";
        return Verdict::later;
    }

    // Reading only, the page check below is left out, so damage deeper in the file shows up when a
    // query meets it.
    if (options.readingOnly)
        return Verdict::usable;

    // The header is not enough: damage inside the file shows only when its pages are read.
    SqliteStatement check (*db, "PRAGMA quick_check(5)");
    juce::StringArray problems;

    while (check.step())
        problems.add (check.columnText (0));

    // step() returns false both at the last row and on an error, so the loop's end alone does not
    // say that the check ran through.
    if (check.failed())
        return readFailure();

    if (problems.size() != 1 || problems[0] != "ok")
    {
        setAsideReason = "the check found it damaged: " + problems.joinIntoString ("; ");
        return Verdict::damaged;
    }

    return Verdict::usable;
}

// Returns true if the code is one that stops writing, after recording the reason. Other codes, a
// broken constraint for instance, return false and leave the library writable. The order matters:
// a full disk is tested before the wider group that includes it.
bool PatchLibrary::writeRefused (int code)
{
    if (isLock (code))
        becomeReadOnly ("another program is writing to it");
    else if (code == SQLITE_FULL)
        becomeReadOnly ("the disk is full");
    else if (isDiskRefusal (code))
        becomeReadOnly ("the disk refused the write (" + db->getLastError() + ")");
    else if (isDamage (code))
        becomeReadOnly ("it is damaged (" + db->getLastError() + "); it is checked again when VarekEdit next starts");
    else
        return false;

    return true;
}

void PatchLibrary::becomeReadOnly (const juce::String& reason)
{
    // The first reason is kept, since later failures are usually its consequences.
    if (readOnlyReason.isEmpty())
        readOnlyReason = reason;
}

bool PatchLibrary::prepareForWriting()
{
    // WAL lets a second editor read while this one writes; NORMAL sync keeps the
    // database whole on a crash and spares a disk flush per write.
    if (! db->execute ("PRAGMA journal_mode=WAL") || ! db->execute ("PRAGMA synchronous=NORMAL")
         || ! db->execute ("PRAGMA foreign_keys=ON"))
    {
        if (! writeRefused (db->getLastErrorCode()))
            becomeReadOnly (db->getLastError());
        return false;
    }

    // Taking the write lock once tells whether another editor keeps it; an up-to-date
    // library writes nothing here.
    SqliteTransaction transaction (*db);
    bool done = transaction.isActive();

    // Version 0 runs firstSchemaSql, then migrations[0] and migrations[1]; a library at version 2
    // runs migrations[1] only; one at version 3 skips the loop. The first failure ends it through
    // done.
    for (int version = foundVersion; done && version < schemaVersion; ++version)
        done = db->execute (version == 0 ? firstSchemaSql : migrations[version - 1]);

    if (done && foundVersion < schemaVersion)
    {
        const auto stamp = juce::String ("PRAGMA application_id=") + juce::String (applicationId)
                         + ";PRAGMA user_version=" + juce::String (schemaVersion);
        done = db->execute (stamp.toRawUTF8());
    }

    if (done && transaction.commit())
        return true;

    // Reached when the lock was not granted, a step failed or the commit failed. An unclassified
    // error is recorded in the database's own words, so that false is never returned without a
    // reason.
    if (! writeRefused (db->getLastErrorCode()))
        becomeReadOnly (db->getLastError());

    return false;
}

void PatchLibrary::setAside()
{
    // The connection is closed before the rename: an open file cannot be renamed on every
    // platform.
    db.reset();

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    auto target = file.getSiblingFile (file.getFileName() + ".set-aside-" + stamp);

    // A second file set aside within the same second gets "-2", the next "-3", so no earlier copy
    // is overwritten.
    for (int n = 2; target.exists(); ++n)
        target = file.getSiblingFile (file.getFileName() + ".set-aside-" + stamp + "-" + juce::String (n));

    if (! file.moveFileTo (target))
    {
        openFailure = setAsideReason + ", and it could not be renamed aside";
        return;
    }

    // Set only after the rename succeeded; the constructor takes it as the sign that the old name
    // is free.
    setAsideFile = target;

    // Its journal files belong to it, not to the new library.
    for (const char* suffix : { "-wal", "-shm" })
    {
        // SQLite finds these files by the database's name plus the suffix, so they take the new
        // name too. Changes not yet copied from the "-wal" file into the database would otherwise
        // be parted from it.
        const auto companion = file.getSiblingFile (file.getFileName() + suffix);

        if (companion.existsAsFile())
            companion.moveFileTo (target.getSiblingFile (target.getFileName() + suffix));
    }
}

juce::String PatchLibrary::getSetAsideMessage() const
{
    if (setAsideFile == juce::File())
        return {};

    return "The sound library file could not be used (" + setAsideReason + "). It was kept as "
         + setAsideFile.getFullPathName() + " and a new, empty library was started. "
           "Your patch files are not affected.";
}

juce::String PatchLibrary::getOpenFailureMessage() const
{
    if (isOpen())
        return {};

    return "The sound library " + file.getFullPathName() + " could not be opened (" + openFailure
         + "). It was left as it is. Patches are not being added to it in this session.";
}

juce::String PatchLibrary::getReadOnlyMessage() const
{
    if (! isReadOnly())
        return {};

    return "The sound library " + file.getFullPathName() + " cannot be written: " + readOnlyReason
         + ". It is open read-only: you can search it and use its patches, but patches seen in this "
           "session and changes to names, tags and comments are not kept in it.";
}

//==============================================================================
juce::String PatchLibrary::contentKey (const uint8_t* record)
{
    // Two unrelated 64-bit hashes run over bytes 0 to 3 and then from 24 to the end, and each is
    // padded to 16 hex digits, which makes a key of 32 characters. The keys are stored, so a
    // change to either hash would make known patches look new on the next import.
    uint64_t a = fnv1a (record, crcStart, 0xcbf29ce484222325ULL);
    a = fnv1a (record + nameEnd, PATCH_SIZE - nameEnd, a);
    uint64_t b = wordHash (record, crcStart, 0x9e3779b97f4a7c15ULL);
    b = wordHash (record + nameEnd, PATCH_SIZE - nameEnd, b);
    return juce::String::toHexString ((juce::int64) a).paddedLeft ('0', 16)
         + juce::String::toHexString ((juce::int64) b).paddedLeft ('0', 16);
}

juce::StringArray PatchLibrary::parseTags (const juce::String& text)
{
    juce::StringArray tags;
    // Blanks separate tags just as commas do: "Soft Pad, bass" gives "soft", "pad" and "bass".
    // Lower case comes first, so that the case-sensitive removal of duplicates also catches "Bass,
    // bass".
    tags.addTokens (text.toLowerCase(), ", \t\r\n", {});
    tags.trim();
    tags.removeEmptyStrings();
    tags.removeDuplicates (false);
    return tags;
}

juce::int64 PatchLibrary::findEntry (SqliteStatement& find, const juce::String& key, const uint8_t* record, bool& collided) const
{
    // The statement is shared by the whole import, so its previous result is cleared before the
    // new key is bound. An id of 0 with collided false means the key is free; with collided true
    // it belongs to another content.
    find.reset();
    find.bind (1, key);
    collided = false;

    juce::int64 id = 0;

    if (find.step())
    {
        const auto stored = find.columnBlob (1);

        if (stored.getSize() == (size_t) PATCH_SIZE && sameContent (static_cast<const uint8_t*> (stored.getData()), record))
            id = find.columnInt64 (0);
        else
            collided = true;
    }

    // Done with it before the import writes: no read stays open beside the inserts.
    find.reset();
    return id;
}

int PatchLibrary::importRecords (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot)
{
    // -1 stands for failure, while 0 also covers the harmless cases: nothing passed in, nothing
    // new, or a library that is read-only.
    if (! isOpen())
        return -1;

    if (isReadOnly() || records == nullptr || count <= 0)
        return 0;

    // Every way out below that is not a commit is a failure, told once with the database's words.
    auto fail = [this]
    {
        const int code = db->getLastErrorCode();

        // A disk that refuses one write refuses the next: no more tries, one message. Another
        // editor's lock passes.
        if (! isLock (code))
            writeRefused (code);

        failed ("import");
        return -1;
    };

    SqliteTransaction transaction (*db);

    if (! transaction.isActive())
        return fail();

    SqliteStatement insertEntry (*db, "INSERT INTO entries (key, name, tags, added, search) VALUES (?1, ?2, ?3, ?4, ?5)");
    SqliteStatement insertRecord (*db, "INSERT INTO records (entry, bytes) VALUES (?1, ?2)");
    SqliteStatement insertPlace (*db, "INSERT OR IGNORE INTO places (entry, source, bank, slot, file, seen) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // Prepared once for the whole import: preparing it again for every record of a bank took
    // longer than the lookups themselves.
    SqliteStatement find (*db, "SELECT e.id, r.bytes FROM entries e JOIN records r ON r.entry = e.id WHERE e.key = ?1");

    // One time for the whole batch, so all its new entries share the same date and sort among
    // themselves by name.
    const auto seen = place.seen != 0 ? place.seen : now();
    int added = 0;

    for (int i = 0; i < count; ++i)
    {
        const uint8_t* record = records + (size_t) i * PATCH_SIZE;
        tAllParams patch;
        std::memcpy (patch.bytes, record, PATCH_SIZE);

        // A slot without a patch's magic number is skipped without failing the import. It still
        // uses up its index, so the slots after it keep their true numbers.
        if (patch.getMagic() != PATCH_MAGIC)
            continue;

        const auto baseKey = contentKey (record);
        juce::int64 id = 0;

        // Two different patches with one digest are kept apart by a numbered key.
        for (int n = 0; id == 0; ++n)
        {
            // The keys tried are the digest itself, then digest + "#1", "#2" and so on, until the
            // same content or a free key turns up. The numbers therefore have to stay without
            // gaps: a free key ends the search.
            const auto key = n == 0 ? baseKey : baseKey + "#" + juce::String (n);
            bool collided = false;
            id = findEntry (find, key, record, collided);

            if (id != 0 || collided)
                continue;

            const auto name = recordName (record);
            const juce::StringArray tags { PatchCategoryGuess::guess (patch) };

            insertEntry.reset();
            insertEntry.bind (1, key);
            insertEntry.bind (2, name);
            insertEntry.bind (3, storedTags (tags));
            insertEntry.bind (4, seen);
            insertEntry.bind (5, searchText (name, tags, {}));
            insertEntry.step();

            if (insertEntry.failed())
                return fail();

            // Read before the next insert, which would change it. The records row takes the
            // entry's id, and the non-zero id also ends the loop.
            id = db->lastInsertRowId();
            insertRecord.reset();
            insertRecord.bind (1, id);
            insertRecord.bindBlob (2, record, PATCH_SIZE);
            insertRecord.step();

            if (insertRecord.failed())
                return fail();

            ++added;
        }

        // Runs for known patches as well, so an entry gathers every place it turns up in. A place
        // already stored is ignored by its UNIQUE constraint and keeps its first seen time.
        insertPlace.reset();
        insertPlace.bind (1, id);
        insertPlace.bind (2, place.source);
        insertPlace.bind (3, place.bank);
        // With a firstSlot of 0 or more, each record gets its own slot: 10 gives 10, 11, 12. A
        // negative one gives all records the slot in place.
        insertPlace.bind (4, firstSlot >= 0 ? firstSlot + i : place.slot);
        insertPlace.bind (5, place.file);
        insertPlace.bind (6, seen);
        insertPlace.step();

        if (insertPlace.failed())
            return fail();
    }

    if (! transaction.commit())
        return fail();

    if (added > 0)
        countedEntries = -1;

    return added;
}

//==============================================================================
LibrarySearchResult PatchLibrary::find (const LibraryQuery& query) const
{
    LibrarySearchResult result;

    if (! isOpen())
    {
        result.error = getOpenFailureMessage();
        return result;
    }

    // The text is made of the program's own fragments; every value is a bound parameter.
    // The search column is kept in lower case, and so are the words: a plain substring test
    // matches any case and takes every character as itself.
    juce::String sql ("SELECT id FROM entries WHERE 1");
    // Each value is added before its placeholder is written, so the size is its 1-based number:
    // two words and a tag become ?1, ?2 and ?3. The "WHERE 1" lets every condition begin with AND,
    // and an empty query lists everything.
    juce::StringArray values;

    juce::StringArray words;
    words.addTokens (query.text.toLowerCase(), " \t", {});
    words.removeEmptyStrings();

    for (const auto& word : words)
    {
        // Every word has to occur, in any order and in any of name, tags or comment.
        values.add (word);
        sql << " AND instr(search, ?" << values.size() << ") > 0";
    }

    if (query.tag.isNotEmpty())
    {
        values.add ("," + query.tag.toLowerCase().trim() + ",");
        sql << " AND instr(tags, ?" << values.size() << ") > 0";
    }

    if (query.favouritesOnly)
        sql << " AND favourite = 1";

    if (query.source.isNotEmpty())
    {
        // A subquery rather than a join: a patch seen at ten places of one source still appears
        // once.
        values.add (query.source);
        sql << " AND id IN (SELECT entry FROM places WHERE source = ?" << values.size() << ")";
    }

    // Each order has to match the columns, directions and collation of its index in migrations, or
    // SQLite has to sort the rows itself. The id at the end gives entries of equal name a fixed
    // order.
    switch (query.sort)
    {
        case LibraryQuery::Sort::date:   sql << " ORDER BY added DESC, name COLLATE NOCASE, id"; break;
        case LibraryQuery::Sort::rating: sql << " ORDER BY rating DESC, name COLLATE NOCASE, id"; break;
        case LibraryQuery::Sort::name:
        default:                         sql << " ORDER BY name COLLATE NOCASE, id"; break;
    }

    SqliteStatement statement (*db, sql.toRawUTF8());

    for (int i = 0; i < values.size(); ++i)
        statement.bind (i + 1, values[i]);

    while (statement.step())
        result.ids.add (statement.columnInt64 (0));

    if (statement.failed())
    {
        // Ids gathered before the error are thrown away, so a caller never takes part of a list
        // for the whole.
        result.error = db->getLastError();
        result.ids.clear();
        failed ("search");
        return result;
    }

    // Counting every entry costs a pass of its own: done again only when another connection
    // has written since, or this one has added entries.
    SqliteStatement version (*db, "PRAGMA data_version");

    if (version.step() && version.columnInt64 (0) == countedVersion && countedEntries >= 0)
    {
        result.total = countedEntries;
    }
    else
    {
        countedVersion = version.columnInt64 (0);
        result.total = countedEntries = size();
    }

    return result;
}

juce::Array<LibraryEntry> PatchLibrary::search (const LibraryQuery& query) const
{
    // Reads each entry by its own query after the ids are known, and skips one that can no longer
    // be read. The error text of find() is not passed on: a failed search gives an empty array.
    juce::Array<LibraryEntry> entries;

    for (const auto id : find (query).ids)
        if (const auto entry = getEntry (id); entry.id != 0)
            entries.add (entry);

    return entries;
}

int PatchLibrary::size() const
{
    if (! isOpen())
        return 0;

    SqliteStatement statement (*db, "SELECT count(*) FROM entries");

    if (statement.step())
        return statement.columnInt (0);

    failed ("count");
    return 0;
}

LibraryEntry PatchLibrary::getEntry (juce::int64 id) const
{
    // An unknown id is not an error: the entry comes back as constructed, and search() tells it by
    // its id of 0.
    LibraryEntry entry;

    if (! isOpen())
        return entry;

    SqliteStatement statement (*db, "SELECT id, name, tags, favourite, rating, comment, added FROM entries WHERE id = ?1");
    statement.bind (1, id);

    if (statement.step())
        entry = entryFromRow (statement);
    else if (statement.failed())
        failed ("read");

    return entry;
}

bool PatchLibrary::keepPresetVersion (int preset, const uint8_t* record, const juce::String& how, juce::int64 replaced)
{
    // preset counts from 0 and has to stay below PATCHES_PER_BANK.
    if (! isOpen() || isReadOnly() || record == nullptr || ! juce::isPositiveAndBelow (preset, PATCHES_PER_BANK))
        return false;

    SqliteStatement insert (*db, "INSERT INTO presetVersions (preset, replaced, how, name, bytes) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind (1, preset);
    // 0 means now. Nothing is compared with earlier versions, so storing the same record twice
    // makes two rows.
    insert.bind (2, replaced != 0 ? replaced : now());
    insert.bind (3, how);
    insert.bind (4, recordName (record));
    insert.bindBlob (5, record, (size_t) PATCH_SIZE);
    insert.step();

    if (insert.failed())
    {
        const int code = db->getLastErrorCode();

        if (! isLock (code))
            writeRefused (code);

        failed ("write");
        return false;
    }

    return true;
}

juce::Array<PresetVersion> PatchLibrary::getPresetVersions (int preset) const
{
    juce::Array<PresetVersion> versions;

    if (! isOpen())
        return versions;

    // INDEXED BY makes the statement fail rather than fall back to scanning the table and its
    // records. A column added to this list has to go into the index too. Versions replaced at the
    // same moment come newest id first.
    SqliteStatement query (*db, "SELECT id, replaced, how, name FROM presetVersions INDEXED BY presetVersionsByPreset "
                                "WHERE preset = ?1 ORDER BY replaced DESC, id DESC");
    query.bind (1, preset);

    while (query.step())
    {
        PresetVersion v;
        v.id = query.columnInt64 (0);
        v.preset = preset;
        v.replaced = query.columnInt64 (1);
        v.how = query.columnText (2);
        v.name = query.columnText (3);
        versions.add (v);
    }

    if (query.failed())
        failed ("read");

    return versions;
}

bool PatchLibrary::getPresetVersionRecord (juce::int64 versionId, tAllParams& record) const
{
    if (! isOpen())
        return false;

    SqliteStatement query (*db, "SELECT bytes FROM presetVersions WHERE id = ?1");
    query.bind (1, versionId);

    if (! query.step())
    {
        if (query.failed())
            failed ("read");

        return false;
    }

    const auto bytes = query.columnBlob (0);

    // Checked before the copy, which always reads PATCH_SIZE bytes; a shorter blob would be read
    // past its end.
    if (bytes.getSize() != (size_t) PATCH_SIZE)
        return false;

    std::memcpy (record.bytes, bytes.getData(), PATCH_SIZE);
    return true;
}

bool PatchLibrary::getRecord (juce::int64 id, tAllParams& record) const
{
    if (! isOpen())
        return false;

    SqliteStatement statement (*db, "SELECT bytes FROM records WHERE entry = ?1");
    statement.bind (1, id);

    if (! statement.step())
    {
        if (statement.failed())
            failed ("read");

        return false;
    }

    const auto bytes = statement.columnBlob (0);

    if (bytes.getSize() != (size_t) PATCH_SIZE)
    {
        // Goes to the reporter directly: the query itself succeeded, so failed() would pass on an
        // error text that has nothing to do with the wrong length.
        if (reportFailure)
            reportFailure ("read", "the patch kept for entry " + juce::String (id) + " is " + juce::String ((int) bytes.getSize())
                                   + " bytes long instead of " + juce::String (PATCH_SIZE));
        return false;
    }

    std::memcpy (record.bytes, bytes.getData(), PATCH_SIZE);
    return true;
}

juce::Array<LibraryPlace> PatchLibrary::getPlaces (juce::int64 id) const
{
    juce::Array<LibraryPlace> places;

    if (! isOpen())
        return places;

    // Oldest sighting first; places from one import share their time and follow in the order they
    // were added.
    SqliteStatement statement (*db, "SELECT source, bank, slot, file, seen FROM places WHERE entry = ?1 ORDER BY seen, id");
    statement.bind (1, id);

    while (statement.step())
    {
        LibraryPlace place;
        place.source = statement.columnText (0);
        place.bank = statement.columnInt (1);
        place.slot = statement.columnInt (2);
        place.file = statement.columnText (3);
        place.seen = statement.columnInt64 (4);
        places.add (place);
    }

    if (statement.failed())
        failed ("read");

    return places;
}

bool PatchLibrary::updateEntry (const LibraryEntry& entry)
{
    tAllParams record;

    // Reading the record first also proves that the entry exists, since an UPDATE that matches no
    // row is not an error. The fields of entry all overwrite the stored ones, so callers pass a
    // complete entry, not just the changes.
    if (isReadOnly() || ! getRecord (entry.id, record))
        return false;

    auto fail = [this]
    {
        const int code = db->getLastErrorCode();

        if (! isLock (code))
            writeRefused (code);

        failed ("write");
        return false;
    };

    SqliteTransaction transaction (*db);

    if (! transaction.isActive())
        return fail();

    // Joined and parsed again, so tags from any caller get the stored form: lower case, no blanks
    // or commas inside, no duplicates.
    auto tags = entry.tags;
    tags = parseTags (tags.joinIntoString (","));
    // Cut to 16 characters before it is stored, so the list and the record can carry the same
    // name.
    const auto name = entry.name.substring (0, 16).trimEnd();

    SqliteStatement update (*db, "UPDATE entries SET name = ?2, tags = ?3, favourite = ?4, rating = ?5, comment = ?6, "
                                 "search = ?7 WHERE id = ?1");
    update.bind (1, entry.id);
    update.bind (2, name);
    update.bind (3, storedTags (tags));
    update.bind (4, entry.favourite ? 1 : 0);
    // Out-of-range ratings are pulled in: 7 is stored as 5, -1 as 0.
    update.bind (5, juce::jlimit (0, 5, entry.rating));
    update.bind (6, entry.comment);
    update.bind (7, searchText (name, tags, entry.comment));
    update.step();

    if (update.failed())
        return fail();

    // What is sent or exported carries the name the user gave it.
    if (recordName (record.bytes) != name)
    {
        RecordName::setName (name, record.bytes);
        // The new name changes bytes the checksum covers, so the record is sealed again before it
        // is stored. The entry's key stays valid, because contentKey() leaves out both checksum
        // and name.
        record.reseal();

        SqliteStatement rewrite (*db, "UPDATE records SET bytes = ?2 WHERE entry = ?1");
        rewrite.bind (1, entry.id);
        rewrite.bindBlob (2, record.bytes, PATCH_SIZE);
        rewrite.step();

        if (rewrite.failed())
            return fail();
    }

    // Both updates take effect together, so the listed name and the one inside the record cannot
    // drift apart. fail() runs only if the commit returns false, and itself returns false.
    return transaction.commit() || fail();
}

juce::StringArray PatchLibrary::allTags() const
{
    juce::StringArray tags;

    if (! isOpen())
        return tags;

    // DISTINCT works on whole tag lists: a thousand entries tagged ",bass," give one row, but
    // ",bass," and ",bass,lead," give two, so "bass" still has to be reduced to one below.
    SqliteStatement statement (*db, "SELECT DISTINCT tags FROM entries WHERE tags <> ''");

    while (statement.step())
        tags.addArray (tagsFromStore (statement.columnText (0)));

    if (statement.failed())
        failed ("read");

    tags.removeDuplicates (false);
    tags.sort (true);
    return tags;
}
