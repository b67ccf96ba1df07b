/*
 * Runs the main database's start-up check and turns one of its outcomes into a message for the
 * user. The result of the initialisation goes back to the caller unchanged, and a recreated
 * database also brings up a translated warning first. A separate helper turns results into text.
 */
#include "ui/TolvanDbProcedure.h"

#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/ToString.h"
#include "localization/Translation.h"
#include "operating_system/DialogDisplayer.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDbInitialization.h"

namespace tolvan::ui {

// Nothing is caught here, so an exception from the initialisation reaches the caller before any
// dialog is considered.
sql_fundamentals::DbInitializationResult runCreateOrUpgradeTolvanDbProcedure()
{
    const sql_fundamentals::DbInitializationResult result = data::initializeTolvanDb();
    if (result == sql_fundamentals::DbInitializationResult::Recreated) {
        displayDatabaseUpgradeFailure();
    }
    return result;
}

void displayDatabaseUpgradeFailure()
{
    const fundamentals::language::Language language = preferences::Preferences::Instance().language();
    // The same name and value pair goes to both translations, to fill in the application's name.
    const std::pair<std::string, std::string> appName{
        "appName", fundamentals::string_algorithms::toString(fundamentals::constants::applicationName)};
    const std::string title =
        localization::translationFor(localization::LocalizationItem::ErrorPopupTitle, language, appName);
    const std::string message =
        localization::translationFor(localization::LocalizationItem::DatabaseUpgradeError, language, appName);
    operating_system::DialogDisplayer::current().displayDialog(operating_system::DialogSeverity::Warning, title,
                                                               message);
}

std::string dbInitializationResultName(sql_fundamentals::DbInitializationResult result)
{
    using Result = sql_fundamentals::DbInitializationResult;
    // There is no default case, so compilers that check enum switches can warn when a new result
    // is not handled here.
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
    // A value outside the four named ones comes out as its number, so 9 would give "9".
    return std::to_string(static_cast<int>(result));
}

}  // namespace tolvan::ui
