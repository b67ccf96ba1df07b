/*
 * Finds the base games of newly owned DLCs and emits an installation request for each one that is
 * installed and has no running job changing its files. A batch runs as one operation of the
 * controller's own executor: the main database resolves what it can, the games database is asked
 * about the rest. A blocked base game waits in `m_postponed` with the job it waits for, and the
 * job-finished calls take it out and request again. Worker and callers share that map under
 * `m_mutex`, and whoever removes a key makes its request.
 */
#include "user_library/AutomaticDlcInstallationController.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Join.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db/GamesDbRelease.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductManagementErrors.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/Product.h"
#include "user_library/GamesDbApi.h"

#include <fmt/format.h>

#include <set>
#include <utility>

namespace tolvan::user_library {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using service_library::Logger;

namespace {

// What the main database tells of one batch: the base games of its DLCs and the releases it has
// no product row for. Ordered sets, so that each key counts once and the log lists them alike.
struct ProcessedReleases {
    std::set<GameReleaseKey> parentReleases;
    std::set<GameReleaseKey> unresolvedReleases;
};

// Sorts the keys by what their product rows say. Given a base game A, DLCs B and C of P, and D
// without a row, the result is the parents {P} and the unresolved {D}: A has a row but no parent
// and lands in neither set.
ProcessedReleases automaticDlcReleasesFromDatabase(const std::vector<GameReleaseKey>& keys,
                                                   const fundamentals::AbortSignal& abortSignal)
{
    ProcessedReleases processed;
    product_storage::tolvan_db::TolvanDb database("processNewlyOwnedReleases");
    for (const GameReleaseKey& key : keys) {
        if (abortSignal) {
            // What was collected so far is dropped, so an aborted batch hands on no partial
            // result; leaving by `break` still reaches the release of the database below.
            processed = ProcessedReleases();
            break;
        }
        // Only the store's own releases are products of the main database.
        const Optional<fundamentals::ProductId> productId = fundamentals::tryToProductId(key);
        if (!productId.hasValue()) {
            // Such a key is not put among the unresolved ones either, so the games database is not
            // asked about it.
            continue;
        }
        sql_fundamentals::Product product(*productId);
        const auto [result, message] = product.retrieve(database.session());
        if (result == sql_fundamentals::DatabaseOperationResult::MissingEntity) {
            processed.unresolvedReleases.insert(key);
        } else if (result != sql_fundamentals::DatabaseOperationResult::Retrieved) {
            // A failed read ends the whole batch: no base game of it is requested, and the error
            // callback of `processNewlyOwnedReleases` logs it.
            throw error_handling::TracedError(message);
        } else if (product.parentId().hasValue()) {
            processed.parentReleases.emplace(*product.parentId());
        }
    }
    Logger::Info("Finished processing {} newly owned releases: found {} parent(s) of newly owned DLCs, {} unknown "
                 "release(s) remain.",
                 keys.size(), processed.parentReleases.size(), processed.unresolvedReleases.size());
    database.release();
    return processed;
}

// The base release the games database names for the release, if any.
Optional<GameReleaseKey> automaticDlcParentFromGamesDb(const GamesDbApi& api, const GameReleaseKey& key,
                                                       const fundamentals::AbortSignal& abortSignal)
{
    const games_db::GamesDbRelease release = api.fetchReleaseData(
        key, abortSignal, fundamentals::PauseSignal::nonPauseable_, backend_apis::CachedItemsPolicy::UseCache);
    // Tested before the release is read, so that a fetch cut short does not lead to the warning
    // about an unspecified parent.
    if (abortSignal) {
        return fundamentals::nullOpt;
    }
    switch (release.parentId().state) {
    case games_db::GamesDbObject::FieldState::Missing:
        Logger::Warning("Unspecified parent ID for release '{}'. Assuming it's a base release", key.str());
        return fundamentals::nullOpt;
    case games_db::GamesDbObject::FieldState::Null:
        return fundamentals::nullOpt;
    case games_db::GamesDbObject::FieldState::HasValue:
        break;
    }
    // The id is dereferenced below, so its presence is checked on its own and not inferred from
    // the state.
    if (!release.parentId().id.hasValue()) {
        return fundamentals::nullOpt;
    }
    // The parent is given by its games-database id, while installation needs a release key, hence
    // the second fetch. Only the key of its result is used, so the neutral language will do.
    const Optional<games_db::GamesDbRelease> parent =
        api.fetchReleaseData(*release.parentId().id, fundamentals::language::Language::NeutralLanguage, abortSignal,
                             fundamentals::PauseSignal::nonPauseable_);
    if (!parent.hasValue()) {
        return fundamentals::nullOpt;
    }
    return parent->gameReleaseKey();
}

// The job that changes the product's files and runs now (a job only scheduled does not count),
// unless it is the finished one.
Optional<std::uint32_t> automaticDlcBlockingJob(const fundamentals::ProductId& productId,
                                                const Optional<std::uint32_t>& finishedJob)
{
    const auto job = scheduling::JobStateMonitor::Instance().activeProductJobIdForGame(productId);
    // With finished job 7, an active job 7 does not block, while a running update with id 8 does
    // and is returned. Without a finished job, the active one is judged by type and state alone.
    if (!job.hasValue() || (finishedJob.hasValue() && job->jobId == *finishedJob)) {
        return fundamentals::nullOpt;
    }
    const bool changesFiles = job->type == scheduling::JobType::LegacyProductSync ||
                              job->type == scheduling::JobType::ProductInstall ||
                              job->type == scheduling::JobType::ProductUpdate;
    // Stopping and Deleting count as running: such a job has not ended yet.
    const bool running = job->state == scheduling::JobState::Running || job->state == scheduling::JobState::Stopping ||
                         job->state == scheduling::JobState::Deleting;
    if (!changesFiles || !running) {
        return fundamentals::nullOpt;
    }
    return job->jobId;
}

}  // namespace

AutomaticDlcInstallationController::AutomaticDlcInstallationController(
    http::AuthenticatedRequestSender& sender, const fundamentals::SingleGameMode& singleGameMode)
    : m_sender(sender), m_singleGameMode(singleGameMode),
      m_executor(std::make_unique<scheduling::OperationExecutor>("Automatic DLC installation", 1))
{
    // The signal can be emitted on the executor's worker. Qt has to know the argument's type by
    // this name to copy it into a queued call for a receiver on another thread.
    qRegisterMetaType<product_management::ProductBuildIdentification>(
        "tolvan::product_management::ProductBuildIdentification");
}

AutomaticDlcInstallationController::~AutomaticDlcInstallationController()
{
    // A batch still running uses the postponed set and emits: it ends before anything else goes.
    m_executor->shutdown();
    // Destroyed by hand, while the other members still exist, whatever the order of their
    // declaration.
    m_executor.reset();
}

void AutomaticDlcInstallationController::processData()
{
    if (m_singleGameMode.enabled) {
        return;
    }
    // Runs the callbacks of finished batches on the calling thread. Here they do no more than log
    // a failure: the installation requests were already emitted by the producer and do not wait
    // for this call.
    m_executor->runConsumers(std::chrono::milliseconds(0));
}

void AutomaticDlcInstallationController::shutdown()
{
    // The destructor shuts the executor down again, so a second shutdown must remain harmless. The
    // pointer stays set until then.
    m_executor->shutdown();
}

// Ends in a request only if the key was postponed before; an install that nothing waited for
// passes without effect. Updates take the same path.
void AutomaticDlcInstallationController::installJobFinished(const GameReleaseKey& key)
{
    if (!m_singleGameMode.enabled) {
        requestPostponedDlcInstallation(key);
    }
}

void AutomaticDlcInstallationController::updateJobFinished(const GameReleaseKey& key)
{
    if (!m_singleGameMode.enabled) {
        requestPostponedDlcInstallation(key);
    }
}

void AutomaticDlcInstallationController::processNewlyOwnedReleases(const std::vector<GameReleaseKey>& keys)
{
    if (m_singleGameMode.enabled) {
        return;
    }
    // The keys are copied because the batch outlives this call. `this` is captured bare, which
    // holds because the destructor shuts the executor down first.
    m_executor->runProducer(
        fmt::format("Processing {} newly owned releases", keys.size()),
        [this, keys](const fundamentals::AbortSignal& abortSignal) {
            processReleases(keys, abortSignal);
            // The producer has to return something for the result callback; the value carries no
            // meaning and is ignored there.
            return true;
        },
        [](bool&&) {},
        [](const std::exception& error) {
            Logger::Error("Failed to process newly owned releases: {}", error_handling::shortErrorMessage(error));
        });
}

void AutomaticDlcInstallationController::processReleases(const std::vector<GameReleaseKey>& keys,
                                                         const fundamentals::AbortSignal& abortSignal)
{
    if (abortSignal) {
        return;
    }
    Logger::Info("Processing {} newly owned releases using local database.", keys.size());
    const ProcessedReleases processed = automaticDlcReleasesFromDatabase(keys, abortSignal);
    // Parents from both sources meet in one set: if one DLC of P is known locally and another only
    // to the games database, P is still requested once.
    std::set<GameReleaseKey> baseReleases = processed.parentReleases;
    const GamesDbApi api(m_sender);
    for (const GameReleaseKey& key : processed.unresolvedReleases) {
        if (abortSignal) {
            break;
        }
        // The try block sits inside the loop, so a failed lookup costs only its own release and
        // the others are still resolved.
        try {
            if (Optional<GameReleaseKey> parent = automaticDlcParentFromGamesDb(api, key, abortSignal);
                parent.hasValue()) {
                baseReleases.insert(std::move(*parent));
            }
        } catch (const std::exception& error) {
            // A request to the games database that the client's stop refused or cut is no failure.
            http::logFailureUnlessTheStop(m_sender, error,
                                          fmt::format("Failed to retrieve parent release for '{}'", key.str()),
                                          fmt::format("The parent release of '{}' is not retrieved", key.str()));
        }
    }
    Logger::Info("Found {} base releases with new DLCs: '{}'.", baseReleases.size(),
                 fundamentals::string_algorithms::join(baseReleases.begin(), baseReleases.end(), "', '",
                                                       [](const GameReleaseKey& key) { return key.str(); }));
    for (const GameReleaseKey& key : baseReleases) {
        if (abortSignal) {
            break;
        }
        // Failures are caught inside the call, so a base game that cannot be requested does not
        // keep the following ones from their turn.
        requestAutomaticDlcInstallation(key);
    }
}

void AutomaticDlcInstallationController::requestAutomaticDlcInstallation(const GameReleaseKey& baseKey)
{
    // No job has just finished for this caller, so whichever blocking job is active postpones the
    // request.
    requestInstallation(baseKey, fundamentals::nullOpt);
}

void AutomaticDlcInstallationController::requestInstallation(const GameReleaseKey& baseKey,
                                                             const Optional<std::uint32_t>& finishedJob)
{
    if (m_singleGameMode.enabled) {
        return;
    }
    try {
        const Optional<fundamentals::ProductId> productId = fundamentals::tryToProductId(baseKey);
        if (!productId.hasValue()) {
            Logger::Debug("Skipping scheduling automatic DLC installation for '{}': {}", baseKey.str(),
                          "not a release of the store's own platform");
            return;
        }
        // Looked up before the job check: a base game that is not installed throws here and
        // therefore never enters the postponed map.
        product_management::InstalledProduct product =
            product_management::InstalledProducts::Instance().product(*productId);
        if (const Optional<std::uint32_t> job = automaticDlcBlockingJob(*productId, finishedJob); job.hasValue()) {
            Logger::Info("Postponing automatic DLC installation for '{}'.", baseKey.str());
            {
                const std::lock_guard lock(m_mutex);
                // Overwrites an entry already there, so the key waits for the job seen now, also
                // when it had been postponed without a known job. The lock ends with this block,
                // because `takePostponed` below locks the same mutex.
                m_postponed.insert_or_assign(baseKey, job);
            }
            // Lets a test end the job exactly between the insert and the second look.
            if (m_afterPostponingForTesting) {
                m_afterPostponingForTesting();
            }
            // The job may have ended between the first look and the insert, and its end then found
            // nothing to request: the request is made here, unless that end took the key and made it.
            if (const Optional<std::uint32_t> still = automaticDlcBlockingJob(*productId, finishedJob);
                still.hasValue()) {
                const std::lock_guard lock(m_mutex);
                // The entry is updated, never added. If the first look saw job 7 and this one sees
                // 8, the entry changes to 8, so that the end of 8 is the one ignored on retry. If
                // the key is gone, the end of the job has taken it, and putting it back would
                // leave a second request waiting.
                if (const auto postponed = m_postponed.find(baseKey); postponed != m_postponed.end()) {
                    postponed->second = still;
                }
                return;
            }
            // Removal under the lock decides between the two sides: only the one that gets the key
            // goes on, so the signal is not emitted twice for one postponement.
            if (!takePostponed(baseKey).hasValue()) {
                return;
            }
            // Read again because the job that has just ended may have changed the installation;
            // the first copy could name the earlier build.
            product = product_management::InstalledProducts::Instance().product(*productId);
        }
        // Emitted with `m_mutex` free, so a directly connected slot may call back into the
        // controller.
        emit automaticDlcInstallationRequested(product.buildIdentification);
    } catch (const product_management::ProductNotFoundError& error) {
        // Owning a DLC without having its base game installed is an ordinary case, so it is logged
        // for debugging only. This handler must stay before the general one, which would report it
        // as an error.
        Logger::Debug("Skipping scheduling automatic DLC installation for '{}': {}", baseKey.str(),
                      error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("Failed to schedule automatic DLC installation for '{}': {}", baseKey.str(),
                      error_handling::shortErrorMessage(error));
    }
}

void AutomaticDlcInstallationController::requestPostponedDlcInstallation(const GameReleaseKey& key)
{
    if (m_singleGameMode.enabled) {
        return;
    }
    // The key leaves the map before the request is made. If another job blocks by now,
    // `requestInstallation` enters the key afresh with that job's id, and the next end of a job
    // tries again.
    const Optional<Optional<std::uint32_t>> waitedFor = takePostponed(key);
    if (!waitedFor.hasValue()) {
        return;
    }
    Logger::Info("Requesting postponed automatic DLC installation for '{}'.", key.str());
    // The client core reports a job's end before the job list shows it ended: the job waited for
    // must not postpone the request once more, or nothing would ever request it again.
    requestInstallation(key, *waitedFor);
}

void AutomaticDlcInstallationController::postponeAutomaticDlcInstallation(const GameReleaseKey& key)
{
    if (m_singleGameMode.enabled) {
        return;
    }
    Logger::Info("Postponing automatic DLC installation for '{}'.", key.str());
    const std::lock_guard lock(m_mutex);
    // Unlike the insert in `requestInstallation`, this keeps an existing entry, so a job id
    // already recorded is not lost. A new entry has no job: once its key is taken, no job is
    // exempt from blocking.
    m_postponed.try_emplace(key, fundamentals::nullOpt);
}

void AutomaticDlcInstallationController::setAfterPostponingForTesting(std::function<void()> hook)
{
    // Set without the lock and read without it on whichever thread makes a request, so a test has
    // to set it before it starts a batch.
    m_afterPostponingForTesting = std::move(hook);
}

bool AutomaticDlcInstallationController::isIdleForTesting() const
{
    return m_executor->empty();
}

// The result has two layers: an empty outer value means the key was not postponed, an empty inner
// one that it was, but without a known job. Finding and erasing happen under one lock, so two
// threads cannot both take the same entry.
Optional<Optional<std::uint32_t>> AutomaticDlcInstallationController::takePostponed(const GameReleaseKey& key)
{
    const std::lock_guard lock(m_mutex);
    const auto postponed = m_postponed.find(key);
    if (postponed == m_postponed.end()) {
        return fundamentals::nullOpt;
    }
    // Copied out first, since erasing the entry invalidates the iterator.
    Optional<std::uint32_t> job = postponed->second;
    m_postponed.erase(postponed);
    // The outer layer is spelled out so that an entry without a job still comes back as present: a
    // key stored with `nullOpt` gives a filled outer value around an empty one, and the callers
    // then go on with the request.
    return Optional<Optional<std::uint32_t>>(std::move(job));
}

}  // namespace tolvan::user_library
