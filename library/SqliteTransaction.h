#pragma once

#include <JuceHeader.h>

class SqliteDatabase;

/**
    A write transaction: begun at construction (taking the write lock at once, so a
    second editor waits its busy timeout here rather than failing half way), rolled
    back at destruction unless commit() succeeded.
*/
class SqliteTransaction
{
public:
    explicit SqliteTransaction (SqliteDatabase& database);
    ~SqliteTransaction();

    /** False when the transaction could not begin (the database is locked too long). */
    bool isActive() const noexcept      { return active; }

    /** Makes the changes permanent; false when that fails (the database's last error says
        why until this object goes and rolls the changes back). */
    bool commit();

private:
    SqliteDatabase& database;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SqliteTransaction)
};
