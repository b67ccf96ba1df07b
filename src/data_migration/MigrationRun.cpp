/*
 * Runs a data migration off the calling thread and turns its failures into a result instead of an
 * exception. runDataMigration parses the version, makes the plan, shows the window if work is due
 * and calls runMigrationTask, which starts the thread, waits and joins it. On that thread
 * migrationTask runs migrateData and sorts its exceptions: unavailable database, other database
 * error, anything else. The thread and its caller share the result, the done flag and the waiting
 * objects on the caller's stack, so the join must come before the function returns.
 */
#include "data_migration/MigrationRun.h"

#include "data_migration/ApplicationMigrationPlan.h"
#include "data_migration/DataMigration.h"
#include "data_migration/FailedDataMigrationReport.h"
#include "data_migration/MigrationWindow.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Version.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvan::data_migration {

namespace {

using service_library::Logger;

constexpr std::chrono::milliseconds migrationWaitSlice{2000};
constexpr const char* unexpectedMigrationFailure = "Unexpected failure during data migration.";

// Sends the failure through both reporters: the legacy one gets the message and the old version,
// the other also the error text.
void reportFailedMigration(const std::string& errorText, const std::string& message, const std::string& migratedFrom)
{
    problem_reporter::legacy::ProblemReporter::Instance().failedDataMigration(message, migratedFrom);
    problem_reports::ProblemReportSender::instance().send<FailedDataMigrationReport>(errorText, message, migratedFrom);
}

const char* databaseFailureMessage(const sql_fundamentals::GeneralDatabaseError& error)
{
    if (dynamic_cast<const sql_fundamentals::MalformedImageError*>(&error) != nullptr) {
        return "Malformed database image during database migration.";
    }
    if (dynamic_cast<const sql_fundamentals::DatabaseDataError*>(&error) != nullptr) {
        return "Data database error during database migration.";
    }
    return "General database error during database migration.";
}

// The body of the migration thread. It never throws.
MigrationTaskResult migrationTask(const fundamentals::Version& version, const ApplicationMigrationPlan& plan,
                                  const std::string& migratedFrom)
{
    MigrationTaskResult result;
    try {
        migrateData(version, plan);
        result.exitStatus = true;
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        if (sql_fundamentals::isDatabaseUnavailable(error)) {
            // Busy, locked, full or failing at the I/O level says nothing of the content: the
            // user's library is kept and the run fails, to be tried again at the next start.
            Logger::Error("Migrate data failed; the tolvan database could not be reached and is kept. {}", text);
            // databaseFailure stays false here, since the database was not replaced and the user
            // has no loss to be told of.
            reportFailedMigration(text, databaseFailureMessage(error), migratedFrom);
            return result;
        }
        Logger::Error("Migrate data failed. {}", text);
        // Set before the replacement is tried, so it stays true even if that fails; exitStatus
        // turns true only once recreateTolvanDb has returned.
        result.databaseFailure = true;
        reportFailedMigration(text, databaseFailureMessage(error), migratedFrom);
        try {
            product_storage::tolvan_db::recreateTolvanDb();
            result.exitStatus = true;
        } catch (const std::exception& recreation) {
            // Neither migrated nor replaced: the run has failed.
            Logger::Error("Failed to recreate the tolvan database after the failed data migration: {}",
                          error_handling::shortErrorMessage(recreation));
        }
    } catch (const std::exception& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Data migration execution failed with: {}", text);
        reportFailedMigration(text, unexpectedMigrationFailure, migratedFrom);
    } catch (...) {
        // Left to run on, a foreign exception would end the process on the migration thread.
        Logger::Error("Data migration execution failed with an unknown error.");
        reportFailedMigration("unknown error", unexpectedMigrationFailure, migratedFrom);
    }
    return result;
}

// Returns once `done` is set, waiting for it in slices; between slices (and during them, when
// the process has an application object) Qt events are handled on this thread.
void waitForMigrationThread(const std::atomic<bool>& done, std::mutex& mutex, std::condition_variable& finished,
                            QEventLoop* loop)
{
    while (!done.load()) {
        if (loop != nullptr) {
            // Bounds the slice, since exec() returns only on a quit. A timer left from an earlier
            // slice may end a later one early, which is harmless because `done` is checked again.
            QTimer::singleShot(migrationWaitSlice, loop, &QEventLoop::quit);
            loop->exec();
        } else {
            std::unique_lock lock(mutex);
            finished.wait_for(lock, migrationWaitSlice, [&done] { return done.load(); });
        }
    }
}

}  // namespace

MigrationTaskResult runMigrationTask(const fundamentals::Version& version, const ApplicationMigrationPlan& plan,
                                     const std::string& migratedFrom)
{
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable finished;
    MigrationTaskResult result;
    // A local event loop can handle the application's window events only on the application
    // object's own thread; other callers wait on the condition variable.
    const bool withEventLoop =
        QCoreApplication::instance() != nullptr && QCoreApplication::instance()->thread() == QThread::currentThread();
    QEventLoop loop;
    QEventLoop* waitingLoop = withEventLoop ? &loop : nullptr;
    std::thread migration([&] {
        result = migrationTask(version, plan, migratedFrom);
        {
            // Without the mutex, the change and its notification could fall between the waiter's
            // check and its sleep, and the rest of the slice would pass unnoticed.
            const std::lock_guard lock(mutex);
            done.exchange(true);
        }
        finished.notify_all();
        if (waitingLoop != nullptr) {
            // Queued, so the quit runs on the waiting thread inside exec(). Posted before exec()
            // starts, it is still delivered once the loop runs, where a direct quit() would be
            // lost.
            QMetaObject::invokeMethod(waitingLoop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    });
    waitForMigrationThread(done, mutex, finished, waitingLoop);
    // After the join the thread has written `result`, so reading it needs no lock. The join also
    // keeps the captured locals alive for the notify and quit calls that follow `done`.
    migration.join();
    return result;
}

MigrationTaskResult runMigrationTask(const fundamentals::Version& version, const ApplicationMigrationPlan& plan)
{
    return runMigrationTask(version, plan, versionText(version));
}

MigrationTaskResult runDataMigration(const std::string& versionText, const MigrationPlanFactory& makePlan,
                                     MigrationWindow& window)
{
    try {
        const fundamentals::Version version(versionText);
        const std::unique_ptr<ApplicationMigrationPlan> plan = makePlan();
        if (!isDataMigrationNeeded(version, *plan)) {
            Logger::Info("No data migration needed for version {}.", data_migration::versionText(version));
            return {true, false};
        }
        window.show();
        // Passes the text as received, not the parsed form, so reports name the version exactly as
        // it was handed in.
        const MigrationTaskResult result = runMigrationTask(version, *plan, versionText);
        window.hide();
        return result;
    } catch (const std::exception& error) {
        // Errors of migrateData do not arrive here: migrationTask has already caught and reported
        // them. This covers parsing, the plan factory, the check for due work, the window and
        // starting the thread.
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Data migration failed with: {}", text);
        reportFailedMigration(text, unexpectedMigrationFailure, versionText);
        return {false, false};
    }
}

}  // namespace tolvan::data_migration
