#include "library/SqliteTransaction.h"
#include "library/SqliteDatabase.h"

SqliteTransaction::SqliteTransaction (SqliteDatabase& db)
    : database (db)
{
    active = database.execute ("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (active)
        database.execute ("ROLLBACK");
}

bool SqliteTransaction::commit()
{
    if (! active)
        return false;

    if (! database.execute ("COMMIT"))
        return false;   // rolled back by the destructor, after the caller has read why it failed

    active = false;
    return true;
}
