#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvan::fundamentals {
class Version;
}

namespace tolvan::data_migration {

class ApplicationMigrationPlan;
class MigrationWindow;

// How a migration run ended: the process's exit status (true: exit code 0) and whether the main
// database failed, was replaced by an empty one and the user is to be told.
struct MigrationTaskResult {
    bool exitStatus = false;
    bool databaseFailure = false;

    friend bool operator==(const MigrationTaskResult&, const MigrationTaskResult&) = default;
};

// Runs migrateData on a thread of its own while the calling thread waits for it in slices of two
// seconds, running the Qt event loop of the application (when there is one) so that a window
// stays responsive, and joins it. A database error makes the run replace the main database
// ("tolvan.db.corrupt" keeps the damaged file) and still succeed; any other error fails it. Every
// failure is logged and reported with `migratedFrom`.
MigrationTaskResult runMigrationTask(const fundamentals::Version& version, const ApplicationMigrationPlan& plan,
                                     const std::string& migratedFrom);
// `migratedFrom` is the version's own text.
MigrationTaskResult runMigrationTask(const fundamentals::Version& version, const ApplicationMigrationPlan& plan);

using MigrationPlanFactory = std::function<std::unique_ptr<ApplicationMigrationPlan>()>;

// The shell's migration entry for the value of "migrateDataFrom": parses the version, makes the
// plan, and when the plan has work for that version shows the window and runs the task. A version
// text that does not parse, or any other failure around the task, is logged, reported and fails
// the run. When nothing is due, neither the backup nor the window is made and the run succeeds.
MigrationTaskResult runDataMigration(const std::string& versionText, const MigrationPlanFactory& makePlan,
                                     MigrationWindow& window);

}  // namespace tolvan::data_migration
