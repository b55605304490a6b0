#pragma once

#include <JuceHeader.h>
#include <atomic>

struct sqlite3;

/**
    One open connection to an SQLite database file, closed when this object goes.

    A thin owner of the connection handle and nothing more: statements are prepared
    with SqliteStatement, writes grouped with SqliteTransaction. Every value goes in
    through bound parameters; the only text run as SQL here is the program's own.
*/
class SqliteDatabase
{
public:
    /** Opens (creating when missing, unless only for reading) the file. Check isOpen() and
        getLastError() after. */
    explicit SqliteDatabase (const juce::File& file, bool readOnly = false);
    ~SqliteDatabase();

    bool isOpen() const noexcept                    { return handle != nullptr; }

    /** The raw handle, for statements. */
    sqlite3* get() const noexcept                   { return handle; }

    /** Runs SQL of the program's own that binds nothing and returns no rows (may hold
        several statements). False with getLastError() set when it fails. */
    bool execute (const char* sql);

    /** How long a statement waits for another connection's lock before it gives up; a wait
        also ends as soon as *cancelled (when given) turns true. */
    void setBusyTimeout (int milliseconds, const std::atomic<bool>* cancelled = nullptr);

    /** The error text of the last call that failed on this connection. */
    juce::String getLastError() const;

    /** The primary SQLite result code of the last call that failed. */
    int getLastErrorCode() const;

    /** The rowid the last insert on this connection gave. */
    juce::int64 lastInsertRowId() const;

    /** Rows the last insert, update or delete changed. */
    int changes() const;

private:
    sqlite3* handle = nullptr;
    juce::String openError;
    int busyTimeoutMs = 0;
    const std::atomic<bool>* busyCancelled = nullptr;

    static int keepWaiting (void* database, int attempts);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SqliteDatabase)
};
