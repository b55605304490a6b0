/*
 * Runs one prepared SQL statement: values are bound, step() moves from row to row, the column
 * methods read the current row, and reset() starts over. If the SQL fails to prepare, the
 * statement stays null; binds are then ignored, columns read as empty or zero, and step() returns
 * false with failed() set. A caller can therefore bind without checks and test once at the end.
 * The database object must outlive this one.
 */
#include "library/SqliteStatement.h"
#include "library/SqliteDatabase.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement (SqliteDatabase& db, const char* sql)
    : database (db)
{
    if (database.get() == nullptr || sqlite3_prepare_v2 (database.get(), sql, -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        statement = nullptr;
        lastFailed = true;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize (statement);
}

void SqliteStatement::bind (int index, int value)
{
    if (statement != nullptr)
        sqlite3_bind_int (statement, index, value);
}

void SqliteStatement::bind (int index, juce::int64 value)
{
    if (statement != nullptr)
        sqlite3_bind_int64 (statement, index, (sqlite3_int64) value);
}

void SqliteStatement::bind (int index, const juce::String& text)
{
    // TRANSIENT makes SQLite copy the text during the call, so a temporary string may be passed.
    // The length -1 means up to the terminating zero.
    if (statement != nullptr)
        sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT);
}

void SqliteStatement::bindBlob (int index, const void* data, size_t size)
{
    if (statement != nullptr)
        sqlite3_bind_blob (statement, index, data, (int) size, SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull (int index)
{
    if (statement != nullptr)
        sqlite3_bind_null (statement, index);
}

bool SqliteStatement::step()
{
    if (statement == nullptr)
    {
        lastFailed = true;
        return false;
    }

    const int result = sqlite3_step (statement);
    // ROW and DONE are both normal results; any other code, such as busy after the lock wait ran
    // out, counts as a failure.
    lastFailed = result != SQLITE_ROW && result != SQLITE_DONE;
    return result == SQLITE_ROW;
}

void SqliteStatement::reset()
{
    if (statement == nullptr)
        return;

    // sqlite3_reset keeps the bound values, so they are cleared separately. A parameter not bound
    // again is then NULL and not the previous run's value.
    sqlite3_reset (statement);
    sqlite3_clear_bindings (statement);
    lastFailed = false;
}

int SqliteStatement::columnInt (int column) const
{
    return statement != nullptr ? sqlite3_column_int (statement, column) : 0;
}

juce::int64 SqliteStatement::columnInt64 (int column) const
{
    return statement != nullptr ? (juce::int64) sqlite3_column_int64 (statement, column) : 0;
}

juce::String SqliteStatement::columnText (int column) const
{
    if (statement == nullptr)
        return {};

    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    // The byte count is asked for after the text, because fetching the text may convert the value
    // and change its length.
    return text != nullptr ? juce::String::fromUTF8 (text, sqlite3_column_bytes (statement, column)) : juce::String();
}

juce::MemoryBlock SqliteStatement::columnBlob (int column) const
{
    if (statement == nullptr)
        return {};

    const void* data = sqlite3_column_blob (statement, column);
    const int size = sqlite3_column_bytes (statement, column);
    // SQLite gives a null pointer for a blob of length zero, so NULL and an empty blob both come
    // back as an empty block.
    return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

bool SqliteStatement::columnIsNull (int column) const
{
    return statement == nullptr || sqlite3_column_type (statement, column) == SQLITE_NULL;
}
