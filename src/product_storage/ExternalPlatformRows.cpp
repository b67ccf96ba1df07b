#include "product_storage/ExternalPlatformRows.h"

#include "fundamentals/Optional.h"
#include "fundamentals/OsCompatibility.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/WriteStatement.h"

#include <string>

namespace tolvan::external_platforms_fundamentals {
namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

}  // namespace

void addOsCompatibilitiesToDatabase(sql_fundamentals::DatabaseSession& session)
{
    try {
        auto lock =
            sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("addOsCompatibilitiesToDatabase", session);
        for (const fundamentals::OsCompatibility compatibility :
             {fundamentals::OsCompatibility::Windows, fundamentals::OsCompatibility::MacOs,
              fundamentals::OsCompatibility::Linux}) {
            std::string name = fundamentals::string_algorithms::toString(compatibility);
            sql_fundamentals::WriteStatement statement(session);
            statement << "INSERT OR IGNORE INTO OsCompatibilities (compatibility) VALUES (?);", use(name), now;
        }
        // Committed here, so that a failed commit is this function's failure, not a line of the
        // guard's clean-up.
        if (lock) {
            lock->release();
        }
    } catch (const std::exception& error) {
        Logger::Error("Adding missing OS compatibilities to Tolvan DB failed: {}", error.what());
    }
}

void addPlatformsToDatabase(sql_fundamentals::DatabaseSession& session)
{
    try {
        auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("addPlatformsToDatabase", session);
        for (const fundamentals::SupportedPlatform& platform : fundamentals::allSupportedPlatforms()) {
            if (!fundamentals::isValidExternalPlatform(platform)) {
                continue;
            }
            std::string name = platform.str();
            sql_fundamentals::WriteStatement statement(session);
            statement << "INSERT OR IGNORE INTO Platforms (name) VALUES (:name);", use(name), now;
        }
        if (lock) {
            lock->release();
        }
    } catch (const std::exception& error) {
        Logger::Error("Adding missing platforms to Tolvan DB failed: {}", error.what());
    }
}

}  // namespace tolvan::external_platforms_fundamentals
