#include "client_application/DataMigrationEntry.h"

#include "data_migration/FailedDataMigrationReport.h"
#include "data_migration/MigrationPlan.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Version.h"
#include "operating_system/DialogDisplayer.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/ProblemReporter.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

constexpr const char* unexpectedMigrationFailure = "Unexpected failure during data migration.";

void reportFailedDataMigration(const std::string& what, const std::string& reason, const std::string& version)
{
    problem_reports::ProblemReporter::Instance().failedDataMigration(reason, version);
    problem_reports::ProblemReportSender::instance().send<data_migration::FailedDataMigrationReport>(what, reason,
                                                                                                     version);
}

std::string databaseMigrationFailureReason(const sql_fundamentals::GeneralDatabaseError& error)
{
    if (dynamic_cast<const sql_fundamentals::MalformedImageError*>(&error) != nullptr) {
        return "Malformed database image during database migration.";
    }
    if (dynamic_cast<const sql_fundamentals::DatabaseDataError*>(&error) != nullptr) {
        return "Data database error during database migration.";
    }
    return "General database error during database migration.";
}

// What the worker hands back: read by the main thread only once `finished` is set under the lock.
struct MigrationOutcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool databaseFailed = false;
    bool status = false;
};

// The worker thread's part: the migration, and the recreation of the main database after a
// database error.
void runMigrationWorker(const fundamentals::Version& version, const data_migration::ApplicationMigrationPlan& plan,
                        const std::string& versionText, MigrationOutcome& outcome)
{
    bool status = false;
    bool databaseFailed = false;
    try {
        data_migration::migrateData(version, plan);
        status = true;
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        const std::string what = error_handling::shortErrorMessage(error);
        Logger::Error("Migrate data failed. {}", what);
        databaseFailed = true;
        reportFailedDataMigration(what, databaseMigrationFailureReason(error), versionText);
        try {
            product_storage::tolvan_db::recreateTolvanDb();
            Logger::Error("The main database could not be migrated: it was set aside as '{}' and created anew.",
                          product_storage::tolvan_db::tolvanDbSetAsidePath());
            status = true;
        } catch (const std::exception& recreation) {
            // Without a usable main database the client must not start as if the migration had passed.
            Logger::Error("Recreating the main database after the failed migration failed: {}",
                          error_handling::shortErrorMessage(recreation));
        }
    } catch (const std::exception& error) {
        const std::string what = error_handling::shortErrorMessage(error);
        Logger::Error("Data migration execution failed with: {}", what);
        reportFailedDataMigration(what, unexpectedMigrationFailure, versionText);
    }
    {
        const std::lock_guard lock(outcome.mutex);
        outcome.status = status;
        outcome.databaseFailed = databaseFailed;
        outcome.finished = true;
    }
    outcome.changed.notify_all();
}

}  // namespace

bool migrateData(const std::string& versionText)
{
    return migrateData(versionText, [] { return std::make_unique<data_migration::TolvanMigrationPlan>(); });
}

bool migrateData(const std::string& versionText,
                 const std::function<std::unique_ptr<data_migration::ApplicationMigrationPlan>()>& makePlan,
                 std::chrono::milliseconds waitStep)
{
    try {
        const fundamentals::Version version(versionText);
        const std::unique_ptr<data_migration::ApplicationMigrationPlan> plan = makePlan();
        if (!data_migration::isDataMigrationNeeded(version, *plan)) {
            Logger::Info("No data migration needed for version {}.", versionText);
            return true;
        }
        // There is no migration window on this platform: the log says what happens.
        Logger::Info("Migrating the data of version {}.", versionText);
        MigrationOutcome outcome;
        std::thread worker(
            [&version, &plan, &versionText, &outcome] { runMigrationWorker(version, *plan, versionText, outcome); });
        bool finished = false;
        while (!finished) {
            std::unique_lock lock(outcome.mutex);
            finished = outcome.changed.wait_for(lock, waitStep, [&outcome] { return outcome.finished; });
            lock.unlock();
            try {
                if (!finished && QCoreApplication::instance() != nullptr) {
                    QCoreApplication::processEvents();
                }
            } catch (const std::exception& error) {
                // The worker still runs: the wait goes on.
                const std::string what = error_handling::shortErrorMessage(error);
                Logger::Error("Data migration failed with: {}", what);
                reportFailedDataMigration(what, unexpectedMigrationFailure, versionText);
            }
        }
        worker.join();
        if (outcome.databaseFailed) {
            operating_system::DialogDisplayer::current().displayDialog(
                operating_system::DialogSeverity::Error, "Database upgrade failure",
                "The library database could not be migrated from the earlier version and was created anew.");
        }
        return outcome.status;
    } catch (const std::exception& error) {
        const std::string what = error_handling::shortErrorMessage(error);
        Logger::Error("Data migration failed with: {}", what);
        reportFailedDataMigration(what, unexpectedMigrationFailure, versionText);
        return false;
    }
}

}  // namespace tolvan::client_application
