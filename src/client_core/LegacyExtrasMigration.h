#pragma once

#include <functional>
#include <memory>

namespace tolvan::data_migration {
class ApplicationMigrationPlan;
}
namespace tolvan::data_migration::internals {
struct ExtrasDownloadSources;
}

namespace TolvanClient {

// How the migration reaches the job list's store: started when the sources are made, shut down
// when the migration step that made them ends.
struct LegacyJobListStore {
    std::function<void()> start;
    std::function<void()> shutdown;
};

// The sources with which the pre-1.2 migration step moves the 1.x temporary files of extras
// downloads: the ExtrasDownload jobs of the stored job list, each product's details downloaded by
// an HTTP client of the step's own (nobody signed in, never aborted) and the temporary download
// folder the extras download would use now. Starts the job list's store (shut down by the
// "Shutdown Storage DB" executor the sources hold, when the step ends however it ends), then
// creates or upgrades the client's ETag cache database, in that order. Throws when the ETag
// database cannot be made ready; the store is shut down again then.
tolvan::data_migration::internals::ExtrasDownloadSources legacyExtrasDownloadSources();
// The same over the given store.
tolvan::data_migration::internals::ExtrasDownloadSources legacyExtrasDownloadSources(const LegacyJobListStore& store);

// The client's migration plan, whose pre-1.2 step moves the old temporary files of extras
// downloads with the sources above.
std::unique_ptr<tolvan::data_migration::ApplicationMigrationPlan> makeClientMigrationPlan();

}  // namespace TolvanClient
