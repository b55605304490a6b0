#pragma once

#include <JuceHeader.h>

struct sqlite3_stmt;
class SqliteDatabase;

/**
    One prepared statement of the program's own SQL, finalised when this object goes.

    Values are bound to its numbered parameters (?1, ?2 ...), never pasted into the
    text. step() runs it one row at a time; reset() makes it ready to run again with
    new bindings, so a statement used in a loop is prepared once.
*/
class SqliteStatement
{
public:
    SqliteStatement (SqliteDatabase& database, const char* sql);
    ~SqliteStatement();

    /** False when the SQL could not be prepared (the database tells why). */
    bool isValid() const noexcept                   { return statement != nullptr; }

    // Parameters are numbered from 1.
    void bind (int index, int value);
    void bind (int index, juce::int64 value);
    void bind (int index, const juce::String& text);
    void bindBlob (int index, const void* data, size_t size);
    void bindNull (int index);

    /** Runs to the next row: true while there is one. False at the end or on an error
        (then failed() is true). */
    bool step();

    /** True when the last step ended in an error rather than at the end of the rows. */
    bool failed() const noexcept                    { return lastFailed; }

    /** Ready to run again; the bindings are cleared too. */
    void reset();

    // Columns of the current row, numbered from 0.
    int columnInt (int column) const;
    juce::int64 columnInt64 (int column) const;
    juce::String columnText (int column) const;
    juce::MemoryBlock columnBlob (int column) const;
    bool columnIsNull (int column) const;

private:
    SqliteDatabase& database;
    sqlite3_stmt* statement = nullptr;
    bool lastFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SqliteStatement)
};
