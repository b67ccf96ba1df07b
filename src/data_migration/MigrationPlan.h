#pragma once

#include "fundamentals/Version.h"

#include <functional>
#include <string>
#include <vector>

// The migration of an earlier installation's settings and data to the running client: a plan of
// steps, each bringing the data up to one version, and its execution. Runs on the caller's thread.
namespace tolvan::data_migration {

// One step of a plan: the version whose data it produces and what it does. A step raises what it
// cannot do: the database layer's errors for database failures, other standard exceptions else.
struct VersionMigration {
    fundamentals::Version version;
    std::string name;
    std::function<void()> run;
};

// The steps of an application's migration, in the order they run.
class ApplicationMigrationPlan {
public:
    explicit ApplicationMigrationPlan(std::vector<VersionMigration> migrations = {});
    virtual ~ApplicationMigrationPlan();

    const std::vector<VersionMigration>& migrations() const { return m_migrations; }

private:
    std::vector<VersionMigration> m_migrations;
};

// The client's own plan. It holds no step yet: data of every earlier version is used as it is.
class TolvanMigrationPlan : public ApplicationMigrationPlan {
public:
    TolvanMigrationPlan();
};

// Whether a step of the plan is for a version above `previous`.
bool isDataMigrationNeeded(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan);

// Runs, in their order, the steps for versions above `previous`; the first failure ends the
// migration and reaches the caller.
void migrateData(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan);

}  // namespace tolvan::data_migration
