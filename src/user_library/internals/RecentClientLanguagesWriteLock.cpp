#include "user_library/internals/RecentClientLanguagesWriteLock.h"

#include "sql_fundamentals/WriteStatement.h"

namespace tolvan::user_library::internals {

void takeDatabaseFileWriteLock(sql_fundamentals::DatabaseSession& session)
{
    // Changes no row, but opens the write transaction of the file.
    sql_fundamentals::WriteStatement statement(session);
    statement << "UPDATE RecentClientLanguages SET languageId = languageId WHERE 0;", sql_fundamentals::now;
}

}  // namespace tolvan::user_library::internals
