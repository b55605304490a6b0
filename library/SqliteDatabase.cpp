/*
 * Wraps one SQLite connection so that callers can use it even when opening failed. The handle then
 * stays null, and later calls return false, zero or the saved open error. SQLite calls keepWaiting
 * back with this object while a lock is held, and it reads the limit and cancel flag that
 * setBusyTimeout stored.
 */
#include "library/SqliteDatabase.h"

#include <sqlite3.h>

SqliteDatabase::SqliteDatabase (const juce::File& file, bool readOnly)
{
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
    // once.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;

    if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &handle, flags, nullptr) != SQLITE_OK)
    {
        // A failed open usually still yields a handle. Its message must be copied before the close
        // frees it.
        openError = handle != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (handle)) : juce::String ("out of memory");
        sqlite3_close (handle);
        handle = nullptr;
        return;
    }

    sqlite3_extended_result_codes (handle, 0);
}

SqliteDatabase::~SqliteDatabase()
{
    // Statements are finalised by their owners first; close_v2 copes with any left over.
    if (handle != nullptr)
        sqlite3_close_v2 (handle);
}

bool SqliteDatabase::execute (const char* sql)
{
    return handle != nullptr && sqlite3_exec (handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace
{
    constexpr int busyPollMs = 10;
}

void SqliteDatabase::setBusyTimeout (int milliseconds, const std::atomic<bool>* cancelled)
{
    busyTimeoutMs = milliseconds;
    busyCancelled = cancelled;

    if (handle != nullptr)
        sqlite3_busy_handler (handle, &SqliteDatabase::keepWaiting, this);
}

int SqliteDatabase::keepWaiting (void* database, int attempts)
{
    auto& self = *static_cast<SqliteDatabase*> (database);

    // With a limit of 25 ms, attempts 0, 1 and 2 sleep (0, 10, 20) and attempt 3 gives up (30).
    if ((self.busyCancelled != nullptr && self.busyCancelled->load()) || attempts * busyPollMs >= self.busyTimeoutMs)
        return 0;

    juce::Thread::sleep (busyPollMs);
    return 1;
}

juce::String SqliteDatabase::getLastError() const
{
    return handle != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (handle)) : openError;
}

int SqliteDatabase::getLastErrorCode() const
{
    return handle != nullptr ? (sqlite3_errcode (handle) & 0xff) : SQLITE_CANTOPEN;
}

juce::int64 SqliteDatabase::lastInsertRowId() const
{
    return handle != nullptr ? (juce::int64) sqlite3_last_insert_rowid (handle) : 0;
}

int SqliteDatabase::changes() const
{
    return handle != nullptr ? sqlite3_changes (handle) : 0;
}
