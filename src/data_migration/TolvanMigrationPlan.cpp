#include "data_migration/TolvanMigrationPlan.h"

#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Join.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/IntegrityChecks.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::data_migration {

namespace {

namespace key_value_storage = sql_fundamentals::key_value_storage;
using sql_fundamentals::DatabaseIntegrityStatus;

}  // namespace

TolvanMigrationPlan::TolvanMigrationPlan(std::vector<VersionMigration> preDatabaseMigrators,
                                         file_system::Path storageDirectory,
                                         std::vector<VersionMigration> postDatabaseMigrators)
    : ApplicationMigrationPlan(std::move(preDatabaseMigrators), std::move(storageDirectory),
                               std::move(postDatabaseMigrators))
{
}

bool TolvanMigrationPlan::shouldUpgradeDatabase() const
{
    if (product_storage::tolvan_db::shouldAttemptTolvanDbUpgrade()) {
        return true;
    }
    if (etags_caching::shouldAttemptETagsDbUpgrade(fundamentals::constants::clientETagsDbFilenameSuffix)) {
        return true;
    }
    for (const std::string& prefix : key_value_storage::findAllKeyValueStorageDbPrefixes()) {
        if (key_value_storage::shouldAttemptKeyValueStorageDbUpgrade(prefix)) {
            return true;
        }
    }
    return false;
}

void TolvanMigrationPlan::upgradeDatabases() const
{
    etags_caching::createOrUpgradeETagsDbIfNeeded(fundamentals::constants::clientETagsDbFilenameSuffix);
    data::initializeTolvanDb();
    for (const std::string& prefix : key_value_storage::findAllKeyValueStorageDbPrefixes()) {
        key_value_storage::createOrUpgradeKeyValueStorageDbIfNeeded(prefix);
    }
}

void TolvanMigrationPlan::verifyDatabases() const
{
    product_storage::tolvan_db::TolvanDb database("verifyTolvanIntegrity");
    const sql_fundamentals::IntegrityCheckResult result = sql_fundamentals::fullIntegrityStatus(database.session());
    database.release();
    if (result.status == DatabaseIntegrityStatus::Healthy) {
        return;
    }
    std::string message =
        fmt::format("The tolvan database failed its full integrity check, {}. Errors: '{}'.",
                    fundamentals::enum_traits::EnumTraits<DatabaseIntegrityStatus>::toValueName(result.status),
                    fundamentals::string_algorithms::join(result.errors.begin(), result.errors.end(), "', '"));
    switch (result.status) {
    case DatabaseIntegrityStatus::CorruptedImage:
        throw sql_fundamentals::MalformedImageError(std::move(message));
    case DatabaseIntegrityStatus::Error:
    case DatabaseIntegrityStatus::ForeignKeyConstraintError:
        throw sql_fundamentals::DatabaseDataError(std::move(message));
    default:
        throw sql_fundamentals::GeneralDatabaseError(std::move(message));
    }
}

}  // namespace tolvan::data_migration
