/*
 * Brings the client's databases up to date in one pass over doWorkImpl, which checks the main
 * database, moves old cached product details into it and then goes through the key-value databases
 * one prefix at a time. The main check has to come first because the product details are written
 * into that same database. Trouble with the cached details is logged and ends there, while an
 * exception from the other steps leaves doWorkImpl before the final notification. Outcomes leave
 * the task only through its two events, which abort empties of subscribers.
 */
#include "client_core/tasks/UpgradeDatabaseTask.h"

#include "error_handling/TracedError.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/ScopeTimer.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/MigrationMissingReport.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <Poco/Exception.h>

#include <filesystem>
#include <system_error>

namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {

constexpr const char* indexMigrationName = "IndexToTolvanDb";

bool upgradeFileExists(const std::string& path)
{
    // The overload with an error code does not throw, so a path that is missing or cannot be
    // examined counts as no file.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Moves the product details of an older client's cache file into the main database and deletes
// the cache files. A failure to read or write a record costs only the cached details.
void upgradeProductDetailsDatabaseIfNeeded()
{
    namespace legacy = tolvan::website_data_legacy;
    const std::string path = legacy::productDetailsDbPath();
    if (!upgradeFileExists(path)) {
        return;
    }
    try {
        Logger::Info("Migrating product details cache to tolvanDb");
        // The inner handler lets a Poco failure fall through to the deletion below, so the cache
        // is removed even when its records could not be moved and the next start does not try them
        // again. An exception of another type goes to the outer handler and leaves the files in
        // place.
        try {
            const auto records = legacy::readProductDetailsFromStorageDb(path);
            tolvan::product_storage::tolvan_db::TolvanDb db(
                "product_management::upgradeProductDetailsDatabaseIfNeeded");
            {
                // The inner block ends the writer and the lock guard before the database is
                // released.
                const auto writeLock = tolvan::sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
                    "product_management::upgradeProductDetailsDatabaseIfNeeded", db.session());
                legacy::ProductDetailsWriter writer(db.session());
                for (const auto& details : records) {
                    db.session() << legacy::ProductDetailsWrite{writer, details};
                }
            }
            db.release();
        } catch (const Poco::Exception& error) {
            Logger::ExceptionError(error,
                                   "Unable to serialize product details to TolvanDB during product details upgrade.");
        }
        tolvan::file_system::deleteFile(tolvan::file_system::Path(path));
        // The test cache is looked for only when the main cache file existed, because of the early
        // return above.
        const std::string testPath = legacy::productDetailsTestDbPath();
        if (upgradeFileExists(testPath)) {
            tolvan::file_system::deleteFile(tolvan::file_system::Path(testPath));
        }
    } catch (const std::exception& error) {
        // A failed deletion is only logged; a cache file that remains makes the next run go
        // through the migration again.
        Logger::Error("Unable to remove product details storage DB after upgrading: {}",
                      tolvan::error_handling::shortErrorMessage(error));
    }
}

}  // namespace

tolvan::fundamentals::SupportedPlatform platformOfKeyValueStoragePrefix(const std::string& prefix)
{
    const tolvan::fundamentals::SupportedPlatform* found = nullptr;
    for (const auto& platform : tolvan::fundamentals::allSupportedPlatforms()) {
        const std::string& code = platform.str();
        if (code == prefix) {
            return platform;
        }
        // Between the codes egg and gg, a prefix such as "x_egg" contains both, and egg wins with
        // three characters against two, whichever comes first in the list. The strict comparison
        // leaves an earlier code of the same length in place.
        if (prefix.find(code) != std::string::npos && (found == nullptr || code.size() > found->str().size())) {
            found = &platform;
        }
    }
    return found != nullptr ? *found : tolvan::fundamentals::SupportedPlatform();
}

UpgradeDatabaseTask::UpgradeDatabaseTask() = default;

UpgradeDatabaseTask::~UpgradeDatabaseTask() = default;

std::string UpgradeDatabaseTask::idString() const
{
    return "UpgradeDatabaseTask";
}

tolvan::scheduling::AnonymousModeReaction UpgradeDatabaseTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId UpgradeDatabaseTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::shortTasks;
}

bool UpgradeDatabaseTask::isPeriodicallyScheduled() const
{
    return false;
}

void UpgradeDatabaseTask::onAuthLost() {}

void UpgradeDatabaseTask::abort(tolvan::fundamentals::AbortReason)
{
    // Each event has its own mutex, so the subscribers can be removed while the work is running on
    // another thread.
    platformDatabasesEvent.clear();
    mainDatabaseSetAsideEvent.clear();
}

void UpgradeDatabaseTask::doWorkImpl()
{
    const tolvan::fundamentals::ScopeTimer timer("UpgradeDatabaseTask::doWorkImpl");
    auto check = tolvan::data::checkTolvanDb();
    if (check.setAside.hasValue()) {
        mainDatabaseSetAsideEvent.notify(this, *check.setAside);
    }
    // Opens the main database itself, so it must follow the check above. Standard exceptions
    // raised in its migration are handled inside, so a damaged cache does not keep the key-value
    // databases from their upgrade.
    upgradeProductDetailsDatabaseIfNeeded();

    namespace key_value_storage = tolvan::sql_fundamentals::key_value_storage;
    PlatformDatabaseResults results;
    for (const auto& prefix : key_value_storage::findAllKeyValueStorageDbPrefixes()) {
        const auto platform = platformOfKeyValueStoragePrefix(prefix);
        // A prefix without a valid platform is logged and passed over: its database is not touched
        // and the results get no entry for it.
        if (!tolvan::fundamentals::isValidExternalPlatform(platform)) {
            Logger::Error("Plugin database can't support platform '{}'.", platform);
            continue;
        }
        // Results are keyed by platform, not by prefix: if two prefixes lead to one platform, both
        // databases are handled and the later result is the one reported.
        results[platform] = key_value_storage::createOrUpgradeKeyValueStorageDbIfNeeded(prefix);
    }

    // The presence of the old index file is the whole test. Nothing here removes the file, so the
    // report is made again on each run that still finds it.
    if (upgradeFileExists(tolvan::product_management_legacy::index::indexDatabasePathFileName())) {
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().migrationMissing(indexMigrationName);
        tolvan::problem_reports::ProblemReportSender::instance().send<tolvan::sql_fundamentals::MigrationMissingReport>(
            std::string(indexMigrationName));
    }
    // Sent last, so that subscribers get the results of the whole loop; the map is empty when no
    // prefix led to a valid platform.
    platformDatabasesEvent.notify(this, results);
}

}  // namespace TolvanClient
