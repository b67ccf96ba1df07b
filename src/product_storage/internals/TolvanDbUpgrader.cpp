#include "product_storage/internals/TolvanDbUpgrader.h"

#include "sql_fundamentals/DatabaseErrors.h"

#include <fmt/format.h>

namespace tolvan::product_storage::tolvan_db::sql::internals {

void upgradeTolvanDb(sql_fundamentals::DatabaseSession&, unsigned version)
{
    throw sql_fundamentals::DatabaseDataError(
        fmt::format("The Tolvan DB has no upgrade step from version {}.", version));
}

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
