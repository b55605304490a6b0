#pragma once

#include <JuceHeader.h>
#include "model/PatchRecord.h"

#include <atomic>
#include <functional>
#include <memory>

class SqliteDatabase;
class SqliteStatement;

/** One place a patch was seen: where it came from, which bank and slot, which file, when. */
struct LibraryPlace
{
    juce::String source;        ///< PatchLibrary::factorySource, presetSource, synthSource or fileSource
    int bank = -1;              ///< bank number, -1 when none applies
    int slot = -1;              ///< slot or preset index (0-based), -1 when none applies
    juce::String file;          ///< full path of the file, empty when not from a file
    juce::int64 seen = 0;       ///< milliseconds since 1970 when it was first seen there
};

/** What the library keeps about one distinct patch besides its record. */
struct LibraryEntry
{
    juce::int64 id = 0;
    juce::String name;
    juce::StringArray tags;     ///< lower case, no duplicates
    bool favourite = false;
    int rating = 0;             ///< 0..5
    juce::String comment;
    juce::int64 added = 0;      ///< milliseconds since 1970 when first seen
};

/** A stored version of a preset that something replaced, kept so its sound is never lost. */
struct PresetVersion
{
    juce::int64 id = 0;
    int preset = -1;            ///< 0..49
    juce::int64 replaced = 0;   ///< milliseconds since 1970 when it was replaced
    juce::String how;           ///< how it was replaced ("stored over", "replaced by a drop", ...)
    juce::String name;          ///< the patch's name
};

/** A search of the library: every condition given must hold. */
struct LibraryQuery
{
    enum class Sort { name, date, rating };

    /** Words that must each appear in the name, the tags or the comment (any case). */
    juce::String text;
    /** Only entries with this tag (empty: any). */
    juce::String tag;
    /** Only favourites. */
    bool favouritesOnly = false;
    /** Only entries seen at least once in this source (empty: any). */
    juce::String source;
    /** Name A to Z; date newest first; rating highest first. Ties go by name. */
    Sort sort = Sort::name;
};

/** What a search found: the ids of the matching entries in the order asked, and how many
    entries the library holds. error is empty unless the search failed. */
struct LibrarySearchResult
{
    juce::Array<juce::int64> ids;
    int total = 0;
    juce::String error;

    bool failed() const noexcept        { return error.isNotEmpty(); }
};

/** How a library file is opened. */
struct LibraryOpenOptions
{
    /** How long opening waits for another editor to let go of the file: then it opens
        read-only, or, when even reading is refused, gives up and says why. */
    int lockWaitMs = 10000;
    /** A second connection that only reads (the searches run on one of their own): no schema
        work, no integrity check, never writes. */
    bool readingOnly = false;
    /** When set and true, a wait for a lock ends at once (the program is closing). */
    const std::atomic<bool>* cancelled = nullptr;
};

/**
    The sound library: every distinct patch the editor has seen, kept in an SQLite
    database with where it was seen and what the user says about it.

    Patches are told apart by content: two records are the same patch when they match in
    every byte but the checksum and the name. A patch seen again adds a place to its entry.

    The database runs in write-ahead mode with a busy timeout and every write in one
    transaction, so two editors can use the same file at once.

    Opening decides what the file is, and sets it aside (renamed with ".set-aside-" and the
    date) only when it cannot be the user's library: when the integrity check calls it
    damaged, or it is another program's database. A library written by a later version of
    the editor is refused and left as it is; an earlier version's is brought up to this
    schema. A file another editor holds locked is waited for, then opened read-only; one
    that cannot be written (a full disk) is read-only too. Every failure is described in
    the messages below and passed to the failure reporter.

    Opening can take a while (the integrity check reads the whole file, a lock is waited
    for): construct it off the message thread. After that, used by one thread at a time;
    each object has its own connection.
*/
class PatchLibrary
{
public:
    /** Opens or creates the library file. The clock gives milliseconds since 1970 (none:
        the system clock). */
    explicit PatchLibrary (const juce::File& file, std::function<juce::int64()> clock = {},
                           LibraryOpenOptions options = {});
    ~PatchLibrary();

    /** The usual file name, in the settings folder. */
    static constexpr const char* defaultFileName = "library.sqlite";

    /** The version of the tables this editor writes. Files of every earlier version are
        brought up to it when opened. */
    static constexpr int schemaVersion = 3;

    static constexpr const char* factorySource = "factory";
    static constexpr const char* presetSource = "preset";
    static constexpr const char* synthSource = "synth";
    static constexpr const char* fileSource = "file";

    /** False when no database could be opened at all, or it was refused. */
    bool isOpen() const noexcept;

    /** True when the library can be searched and used but nothing is written to it. */
    bool isReadOnly() const noexcept                        { return isOpen() && readOnlyReason.isNotEmpty(); }

    /** Where a damaged or foreign file found at opening was moved to (none when it was fine). */
    juce::File getSetAsideFile() const noexcept             { return setAsideFile; }

    /** The text telling the user about it, empty when nothing was set aside. */
    juce::String getSetAsideMessage() const;

    /** The text telling the user the library could not be opened, or empty. */
    juce::String getOpenFailureMessage() const;

    /** The text telling the user the library is read-only and why, or empty. */
    juce::String getReadOnlyMessage() const;

    /** The schema version found in the file when it was opened (0: a new file). */
    int getFoundSchemaVersion() const noexcept              { return foundVersion; }

    /** Told of every query or write that fails after opening: what was being done ("search",
        "import"...) and the database's own words. Called on the thread using the library. */
    void setFailureReporter (std::function<void (const juce::String& what, const juce::String& error)> reporter);

    /** Adds count patch records lying back to back: each one not yet in the library becomes
        an entry, and each gets the place (with slot firstSlot + its index when firstSlot is
        0 or more). Records without the patch tag (empty slots) are skipped. One transaction.
        Returns the number of new entries, or -1 when the write failed (reported). A read-only
        library adds nothing and returns 0. A disk that refuses the write makes the library
        read-only. */
    int importRecords (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot = -1);

    /** The ids of the entries matching a query, sorted as asked, with the number of entries.
        Runs on indexes that hold what a search reads, so it costs little per entry. */
    LibrarySearchResult find (const LibraryQuery& query) const;

    /** The entries matching a query, sorted as asked (find, then each entry read). */
    juce::Array<LibraryEntry> search (const LibraryQuery& query) const;

    /** Number of entries. */
    int size() const;

    /** One entry by id; id 0 in the result when there is none. */
    LibraryEntry getEntry (juce::int64 id) const;

    /** The patch record of an entry; false when there is none. */
    bool getRecord (juce::int64 id, tAllParams& record) const;

    /** Every place an entry was seen, oldest first. */
    juce::Array<LibraryPlace> getPlaces (juce::int64 id) const;

    /** Stores the user's fields of an entry (name, tags, favourite, rating, comment). A new
        name is also written into the record, which is resealed. False when it failed
        (reported) or the library is read-only. */
    bool updateEntry (const LibraryEntry& entry);

    /** Keeps a version of preset `preset` (0..49) that was replaced at `replaced` (ms since
        1970), with how. Nothing is ever deleted: every version kept stays. False when it failed
        (reported) or the library is read-only. */
    bool keepPresetVersion (int preset, const uint8_t* record, const juce::String& how, juce::int64 replaced);

    /** The versions kept of a preset, newest first (without their records: a listing reads
        only one index, however many there are). */
    juce::Array<PresetVersion> getPresetVersions (int preset) const;

    /** The record of a version; false when there is none. */
    bool getPresetVersionRecord (juce::int64 versionId, tAllParams& record) const;

    /** Every tag in use, sorted. */
    juce::StringArray allTags() const;

    /** Turns typed text ("Bass, dark  lead") into tags: lower case, trimmed, no duplicates. */
    static juce::StringArray parseTags (const juce::String& text);

    /** The identity of a patch: a digest of its record with the checksum and name left out. */
    static juce::String contentKey (const uint8_t* record);

private:
    enum class Verdict { usable, damaged, foreign, later, locked, failed };

    Verdict openFile();
    Verdict inspect();
    bool prepareForWriting();
    void setAside();
    void becomeReadOnly (const juce::String& reason);
    void failed (const char* what) const;
    bool writeRefused (int code);
    juce::int64 now() const;
    juce::int64 findEntry (SqliteStatement& find, const juce::String& key, const uint8_t* record, bool& collided) const;

    juce::File file;
    std::function<juce::int64()> clock;
    LibraryOpenOptions options;
    std::unique_ptr<SqliteDatabase> db;
    juce::File setAsideFile;
    juce::String setAsideReason, openFailure, readOnlyReason;
    int foundVersion = 0;
    mutable juce::int64 countedVersion = -1;    // data_version when the entries were last counted
    mutable int countedEntries = -1;            // -1: to be counted again
    std::function<void (const juce::String&, const juce::String&)> reportFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchLibrary)
};
