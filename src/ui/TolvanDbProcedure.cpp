#include "ui/TolvanDbProcedure.h"

#include "product_storage/TolvanDbInitialization.h"

namespace tolvan::ui {

sql_fundamentals::DbInitializationResult runCreateOrUpgradeTolvanDbProcedure()
{
    return data::initializeTolvanDb();
}

std::string dbInitializationResultName(sql_fundamentals::DbInitializationResult result)
{
    using Result = sql_fundamentals::DbInitializationResult;
    switch (result) {
    case Result::Created:
        return "Created";
    case Result::Upgraded:
        return "Upgraded";
    case Result::UpToDate:
        return "UpToDate";
    case Result::Recreated:
        return "Recreated";
    }
    return std::to_string(static_cast<int>(result));
}

}  // namespace tolvan::ui
