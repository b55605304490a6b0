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

    active = false;

    if (database.execute ("COMMIT"))
        return true;

    database.execute ("ROLLBACK");
    return false;
}
