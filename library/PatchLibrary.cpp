#include "library/PatchLibrary.h"
#include "library/PatchCategoryGuess.h"
#include "library/SqliteDatabase.h"
#include "library/SqliteStatement.h"
#include "library/SqliteTransaction.h"
#include "protocol/Utilities.h"

#include <cstring>

namespace
{
    // "VrLb" in the file header: tells our library from any other SQLite file.
    constexpr int applicationId = 0x56724C62;
    constexpr int schemaVersion = 1;
    constexpr int busyTimeoutMs = 5000;

    // The checksum and the name are not part of a patch's identity.
    constexpr int crcStart = 4, nameEnd = 24;

    const char* const schemaSql =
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

    uint64_t fnv1a (const uint8_t* data, int size, uint64_t hash)
    {
        for (int i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 0x100000001b3ULL;

        return hash;
    }

    uint64_t mix (uint64_t x)
    {
        x ^= x >> 30; x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27; x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

    uint64_t wordHash (const uint8_t* data, int size, uint64_t hash)
    {
        for (int i = 0; i < size; ++i)
            hash = mix (hash + data[i] + ((uint64_t) i << 8));

        return hash;
    }

    bool sameContent (const uint8_t* a, const uint8_t* b)
    {
        return std::memcmp (a, b, crcStart) == 0
            && std::memcmp (a + nameEnd, b + nameEnd, (size_t) (PATCH_SIZE - nameEnd)) == 0;
    }

    juce::String likeEscaped (const juce::String& text)
    {
        return text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_");
    }

    juce::String storedTags (const juce::StringArray& tags)
    {
        return tags.isEmpty() ? juce::String() : "," + tags.joinIntoString (",") + ",";
    }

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

    juce::String searchText (const juce::String& name, const juce::StringArray& tags, const juce::String& comment)
    {
        return (name + " " + tags.joinIntoString (" ") + " " + comment).toLowerCase();
    }

    juce::String recordName (const uint8_t* record)
    {
        return Utilities::getName (record).trimEnd();
    }
}

//==============================================================================
PatchLibrary::PatchLibrary (const juce::File& libraryFile, std::function<juce::int64()> clockToUse)
    : file (libraryFile), clock (std::move (clockToUse))
{
    file.getParentDirectory().createDirectory();

    if (openFile())
        return;

    // Not a library we can use: keep it aside under another name and start afresh.
    if (db != nullptr && file.existsAsFile())
    {
        setAside (db->getLastError());

        if (openFile())
            return;
    }

    openFailure = db != nullptr ? db->getLastError() : juce::String ("cannot open");
    db.reset();
}

PatchLibrary::~PatchLibrary() = default;

bool PatchLibrary::isOpen() const noexcept
{
    return db != nullptr && db->isOpen();
}

juce::int64 PatchLibrary::now() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

bool PatchLibrary::openFile()
{
    db = std::make_unique<SqliteDatabase> (file);

    if (! db->isOpen())
        return false;

    db->setBusyTimeout (busyTimeoutMs);

    int foundId = 0, foundVersion = 0, objects = 0;
    {
        // A file that is not a database fails right here.
        SqliteStatement idQuery (*db, "PRAGMA application_id");
        if (! idQuery.isValid() || ! idQuery.step())
            return false;
        foundId = idQuery.columnInt (0);

        SqliteStatement versionQuery (*db, "PRAGMA user_version");
        if (! versionQuery.step())
            return false;
        foundVersion = versionQuery.columnInt (0);

        SqliteStatement objectQuery (*db, "SELECT count(*) FROM sqlite_master");
        if (! objectQuery.step())
            return false;
        objects = objectQuery.columnInt (0);
    }

    const bool ours = foundId == applicationId && foundVersion <= schemaVersion;
    const bool empty = foundId == 0 && objects == 0;

    if (! ours && ! empty)
    {
        // A database of some other program, or of a later library this one cannot read.
        setAsideReason = "it is not a sound library of this editor";
        return false;
    }

    return prepareSchema();
}

bool PatchLibrary::prepareSchema()
{
    // WAL lets a second editor read while this one writes; NORMAL sync keeps the
    // database whole on a crash and spares a disk flush per write.
    if (! db->execute ("PRAGMA journal_mode=WAL") || ! db->execute ("PRAGMA synchronous=NORMAL")
         || ! db->execute ("PRAGMA foreign_keys=ON"))
        return false;

    SqliteTransaction transaction (*db);

    if (! transaction.isActive() || ! db->execute (schemaSql))
        return false;

    const auto stamp = juce::String ("PRAGMA application_id=") + juce::String (applicationId)
                     + ";PRAGMA user_version=" + juce::String (schemaVersion);

    return db->execute (stamp.toRawUTF8()) && transaction.commit();
}

void PatchLibrary::setAside (const juce::String& reason)
{
    db.reset();

    if (setAsideReason.isEmpty())
        setAsideReason = reason;

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    auto target = file.getSiblingFile (file.getFileName() + ".set-aside-" + stamp);

    for (int n = 2; target.exists(); ++n)
        target = file.getSiblingFile (file.getFileName() + ".set-aside-" + stamp + "-" + juce::String (n));

    if (! file.moveFileTo (target))
        return;

    setAsideFile = target;

    // Its journal files belong to it, not to the new library.
    for (const char* suffix : { "-wal", "-shm" })
    {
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
         + "). Patches are not being added to it in this session.";
}

//==============================================================================
juce::String PatchLibrary::contentKey (const uint8_t* record)
{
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
    tags.addTokens (text.toLowerCase(), ", \t\r\n", {});
    tags.trim();
    tags.removeEmptyStrings();
    tags.removeDuplicates (false);
    return tags;
}

juce::int64 PatchLibrary::findEntry (SqliteStatement& find, const juce::String& key, const uint8_t* record, bool& collided) const
{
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
    if (! isOpen() || records == nullptr || count <= 0)
        return isOpen() ? 0 : -1;

    SqliteTransaction transaction (*db);

    if (! transaction.isActive())
        return -1;

    SqliteStatement insertEntry (*db, "INSERT INTO entries (key, name, tags, added, search) VALUES (?1, ?2, ?3, ?4, ?5)");
    SqliteStatement insertRecord (*db, "INSERT INTO records (entry, bytes) VALUES (?1, ?2)");
    SqliteStatement insertPlace (*db, "INSERT OR IGNORE INTO places (entry, source, bank, slot, file, seen) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // Prepared once for the whole import: preparing it again for every record of a bank took
    // longer than the lookups themselves.
    SqliteStatement find (*db, "SELECT e.id, r.bytes FROM entries e JOIN records r ON r.entry = e.id WHERE e.key = ?1");

    const auto seen = place.seen != 0 ? place.seen : now();
    int added = 0;

    for (int i = 0; i < count; ++i)
    {
        const uint8_t* record = records + (size_t) i * PATCH_SIZE;
        tAllParams patch;
        std::memcpy (patch.bytes, record, PATCH_SIZE);

        if (patch.getMagic() != PATCH_MAGIC)
            continue;

        const auto baseKey = contentKey (record);
        juce::int64 id = 0;

        // Two different patches with one digest are kept apart by a numbered key.
        for (int n = 0; id == 0; ++n)
        {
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
                return -1;

            id = db->lastInsertRowId();
            insertRecord.reset();
            insertRecord.bind (1, id);
            insertRecord.bindBlob (2, record, PATCH_SIZE);
            insertRecord.step();

            if (insertRecord.failed())
                return -1;

            ++added;
        }

        insertPlace.reset();
        insertPlace.bind (1, id);
        insertPlace.bind (2, place.source);
        insertPlace.bind (3, place.bank);
        insertPlace.bind (4, firstSlot >= 0 ? firstSlot + i : place.slot);
        insertPlace.bind (5, place.file);
        insertPlace.bind (6, seen);
        insertPlace.step();

        if (insertPlace.failed())
            return -1;
    }

    return transaction.commit() ? added : -1;
}

//==============================================================================
juce::Array<LibraryEntry> PatchLibrary::search (const LibraryQuery& query) const
{
    juce::Array<LibraryEntry> result;

    if (! isOpen())
        return result;

    // The text is made of the program's own fragments; every value is a bound parameter.
    juce::String sql ("SELECT id, name, tags, favourite, rating, comment, added FROM entries WHERE 1");
    juce::StringArray values;

    juce::StringArray words;
    words.addTokens (query.text.toLowerCase(), " \t", {});
    words.removeEmptyStrings();

    for (const auto& word : words)
    {
        values.add ("%" + likeEscaped (word) + "%");
        sql << " AND search LIKE ?" << values.size() << " ESCAPE '\\'";
    }

    if (query.tag.isNotEmpty())
    {
        values.add ("%," + likeEscaped (query.tag.toLowerCase().trim()) + ",%");
        sql << " AND tags LIKE ?" << values.size() << " ESCAPE '\\'";
    }

    if (query.favouritesOnly)
        sql << " AND favourite = 1";

    if (query.source.isNotEmpty())
    {
        values.add (query.source);
        sql << " AND EXISTS (SELECT 1 FROM places p WHERE p.entry = entries.id AND p.source = ?" << values.size() << ")";
    }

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
    {
        result.add (entryFromRow (statement));
    }

    return result;
}

int PatchLibrary::size() const
{
    if (! isOpen())
        return 0;

    SqliteStatement statement (*db, "SELECT count(*) FROM entries");
    return statement.step() ? statement.columnInt (0) : 0;
}

LibraryEntry PatchLibrary::getEntry (juce::int64 id) const
{
    LibraryEntry entry;

    if (! isOpen())
        return entry;

    SqliteStatement statement (*db, "SELECT id, name, tags, favourite, rating, comment, added FROM entries WHERE id = ?1");
    statement.bind (1, id);

    if (statement.step())
        entry = entryFromRow (statement);

    return entry;
}

bool PatchLibrary::getRecord (juce::int64 id, tAllParams& record) const
{
    if (! isOpen())
        return false;

    SqliteStatement statement (*db, "SELECT bytes FROM records WHERE entry = ?1");
    statement.bind (1, id);

    if (! statement.step())
        return false;

    const auto bytes = statement.columnBlob (0);

    if (bytes.getSize() != (size_t) PATCH_SIZE)
        return false;

    std::memcpy (record.bytes, bytes.getData(), PATCH_SIZE);
    return true;
}

juce::Array<LibraryPlace> PatchLibrary::getPlaces (juce::int64 id) const
{
    juce::Array<LibraryPlace> places;

    if (! isOpen())
        return places;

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

    return places;
}

bool PatchLibrary::updateEntry (const LibraryEntry& entry)
{
    tAllParams record;

    if (! getRecord (entry.id, record))
        return false;

    SqliteTransaction transaction (*db);

    if (! transaction.isActive())
        return false;

    auto tags = entry.tags;
    tags = parseTags (tags.joinIntoString (","));
    const auto name = entry.name.substring (0, 16).trimEnd();

    SqliteStatement update (*db, "UPDATE entries SET name = ?2, tags = ?3, favourite = ?4, rating = ?5, comment = ?6, "
                                 "search = ?7 WHERE id = ?1");
    update.bind (1, entry.id);
    update.bind (2, name);
    update.bind (3, storedTags (tags));
    update.bind (4, entry.favourite ? 1 : 0);
    update.bind (5, juce::jlimit (0, 5, entry.rating));
    update.bind (6, entry.comment);
    update.bind (7, searchText (name, tags, entry.comment));
    update.step();

    if (update.failed())
        return false;

    // What is sent or exported carries the name the user gave it.
    if (recordName (record.bytes) != name)
    {
        Utilities::setName (name, record.bytes);
        record.reseal();

        SqliteStatement rewrite (*db, "UPDATE records SET bytes = ?2 WHERE entry = ?1");
        rewrite.bind (1, entry.id);
        rewrite.bindBlob (2, record.bytes, PATCH_SIZE);
        rewrite.step();

        if (rewrite.failed())
            return false;
    }

    return transaction.commit();
}

juce::StringArray PatchLibrary::allTags() const
{
    juce::StringArray tags;

    if (! isOpen())
        return tags;

    SqliteStatement statement (*db, "SELECT DISTINCT tags FROM entries WHERE tags <> ''");

    while (statement.step())
        tags.addArray (tagsFromStore (statement.columnText (0)));

    tags.removeDuplicates (false);
    tags.sort (true);
    return tags;
}
