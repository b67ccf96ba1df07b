/*
 * Supplies the migration with what it asks about old extras downloads: the pending jobs, a
 * product's details and its temporary folder. Each answer is a callback in one sources object,
 * which also holds the resources the callbacks work with. The job list's store is started before
 * anything else and shut down when the last holder of those resources lets go, so the callbacks
 * are to be called only while the sources live.
 */
#include "client_core/LegacyExtrasMigration.h"

#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/JobData.h"
#include "client_core/tasks/GetProductDetails.h"
#include "data_migration/TolvanMigrationPlan.h"
#include "data_migration/internals/ExtrasTemporaryFiles.h"
#include "data_migration/internals/MigrationHttpClient.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ScopeExecutor.h"
#include "http/HttpClientManager.h"
#include "scheduling/JobRecords.h"
#include "scheduling/SleepController.h"

#include <string>
#include <utility>
#include <vector>

namespace TolvanClient {

namespace {

namespace migration = tolvan::data_migration::internals;
using tolvan::fundamentals::Optional;
using tolvan::fundamentals::ProductId;
using tolvan::website_data_legacy::ProductDetails;

// What the sources hold while the step runs; the members go in reverse order, the store last.
struct LegacyExtrasStepResources {
    explicit LegacyExtrasStepResources(const std::function<void()>& shutdown)
        : storageShutdown("Shutdown Storage DB", shutdown)
    {
    }

    // Must stay the first member, so that it is destroyed last. The client goes before the sleep
    // controller it was made with, and both go before the store is shut down.
    tolvan::fundamentals::ScopeExecutor storageShutdown;
    // Never told of a sleep, so it never sleeps.
    tolvan::scheduling::SleepController sleepController;
    std::unique_ptr<tolvan::http::HttpClientManager> client;
};

// An empty Optional means the job list could not be read; a list without extras downloads gives an
// empty vector instead.
Optional<std::vector<migration::PendingExtrasDownload>> legacyPendingExtrasDownloads()
{
    std::vector<std::shared_ptr<JobData>> jobs;
    if (!StorageDBSerializer::DeserializeJobList(jobs)) {
        return {};
    }
    std::vector<migration::PendingExtrasDownload> pending;
    for (const std::shared_ptr<JobData>& job : jobs) {
        if (job->jobClassification().jobType() != tolvan::scheduling::JobType::ExtrasDownload) {
            continue;
        }
        // The job type alone does not prove the data's class, so a job whose data is of another
        // class is passed over.
        if (const auto* extras = dynamic_cast<const ExtrasDownloadJobData*>(job.get())) {
            pending.push_back({extras->jobId(), extras->productId(), extras->language()});
        }
    }
    return pending;
}

}  // namespace

migration::ExtrasDownloadSources legacyExtrasDownloadSources()
{
    return legacyExtrasDownloadSources(LegacyJobListStore{&StorageDBSerializer::Start, &StorageDBSerializer::Shutdown});
}

migration::ExtrasDownloadSources legacyExtrasDownloadSources(const LegacyJobListStore& store)
{
    store.start();
    // From here on the resources own the shutdown: an exception from a later step destroys them
    // and so shuts the store down. If start itself throws, they do not exist yet and no shutdown
    // runs.
    auto resources = std::make_shared<LegacyExtrasStepResources>(store.shutdown);
    tolvan::etags_caching::createOrUpgradeETagsDbIfNeeded(tolvan::fundamentals::constants::clientETagsDbFilenameSuffix);
    resources->client = migration::makeMigrationHttpClient(resources->sleepController);

    migration::ExtrasDownloadSources sources;
    sources.pendingExtrasDownloads = &legacyPendingExtrasDownloads;
    // A plain pointer, valid as long as stepResources is held. Moving the shared pointer below
    // leaves the client where it is, but a copy of this callback kept beyond the resources would
    // dangle.
    tolvan::http::HttpClientManager* client = resources->client.get();
    sources.productDetails = [client](const ProductId& productId,
                                      const tolvan::fundamentals::language::Language& language) {
        return ContentSystem::Tasks::GetProductDetails(*client, tolvan::fundamentals::AbortSignal::nonAbortable_,
                                                       productId, language, false);
    };
    sources.extrasTemporaryFolder = [](const ProductId& productId,
                                       const ProductDetails& details) -> Optional<std::string> {
        const auto paths = determinePathsForExtrasDownload(productId, details);
        if (!paths) {
            return {};
        }
        // Only the second of the two paths is handed on; without paths the answer is empty.
        return paths->second;
    };
    sources.stepResources = std::move(resources);
    return sources;
}

std::unique_ptr<tolvan::data_migration::ApplicationMigrationPlan> makeClientMigrationPlan()
{
    // The lambda puts off the work: making the plan does not itself start the store or touch the
    // ETag database, which happens when the lambda is called.
    return std::make_unique<tolvan::data_migration::TolvanMigrationPlan>([] { return legacyExtrasDownloadSources(); });
}

}  // namespace TolvanClient
