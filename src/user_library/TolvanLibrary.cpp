/*
 * Keeps the user's library in step with the library service and with games imported from other
 * platforms. Actions arrive through handleAction and reach the matching visit, where a collector
 * per platform gathers an import until it finishes, or ends early, and is then dropped. Slow work
 * runs as producers on two executors, and processData hands their results to consumers. Changes of
 * a finished subscription import are computed and sent on under a write lock, which is passed
 * along as a shared handle. Many entry points verify the thread, as the collectors and the fetch
 * id have no lock of their own.
 */
#include "user_library/TolvanLibrary.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/ImportActions.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "user_library/internals/HeldReleases.h"
#include "user_library/internals/LibraryWatcher.h"
#include "user_library/internals/SynchronizerOperations.h"
#include "user_library/internals/TolvanLibraryApi.h"
#include "user_library/internals/library/LibraryObject.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace tolvan::user_library {

using error_handling::shortErrorMessage;
using external_platforms::ExternalGameAddedAction;
using external_platforms::GameOwnershipRemovedAction;
using external_platforms::GameOwnershipUpdatedAction;
using external_platforms::ImportedSubscriptionGamesAction;
using external_platforms::ImportingSubscriptionsFailedAction;
using external_platforms::ImportingSubscriptionsFinishedAction;
using external_platforms::ImportingSubscriptionsNotStartedAction;
using external_platforms::ImportingSubscriptionsNotSupportedAction;
using external_platforms::ImportingSubscriptionsStartedAction;
using external_platforms::OwnedGamesImportedAction;
using internals::GameImportCollector;
using internals::HeldReleases;
using internals::LibraryWatcher;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;

namespace {

// The most producers of the library that run at once, besides those holding the write lock.
constexpr std::uint8_t tolvanLibraryMaxExecuting = 5;
// Operations given the write lock never wait for it, so their number needs no practical bound.
constexpr std::uint8_t tolvanLibraryLockHolderMaxExecuting = 255;

// Throws when the platform has no collector. The reference is good only until the platform's entry
// is erased from the map.
GameImportCollector& tolvanLibraryCollectorOf(internals::GameImportCollectors& collectors,
                                              const fundamentals::SupportedPlatform& platform)
{
    const auto found = collectors.find(platform);
    if (found == collectors.end()) {
        throw error_handling::TracedError(fmt::format("No GameImportCollector for platform '{}'.", platform.str()));
    }
    return found->second;
}

}  // namespace

TolvanLibrary::TolvanLibrary(http::AuthenticatedRequestSender& requestSender)
    : m_requestSender(requestSender), m_executor("TolvanLibrary", tolvanLibraryMaxExecuting),
      m_lockHolderExecutor("TolvanLibrary lock holder", tolvanLibraryLockHolderMaxExecuting)
{
    m_threadGuard.verifyThread("TolvanLibrary::TolvanLibrary");
}

TolvanLibrary::~TolvanLibrary()
{
    // The fetch is told to stop first, while the executor it runs on and the id that names it
    // still exist.
    abortReleasesSynchronisation();
    // The collectors log their own end; the lock holders end before the producers that wait for
    // their lock are aborted and waited for.
    m_collectors.clear();
}

// A non-null handle means that the caller already holds the write lock. Such work must not queue
// behind producers that wait for that lock: with 5 of them filling m_executor, it would never
// start, and the lock would never be freed.
scheduling::OperationExecutor& TolvanLibrary::executorFor(const WriteLockHandle& lock)
{
    return lock ? m_lockHolderExecutor : m_executor;
}

void TolvanLibrary::handleAction(const communication::Action& action)
{
    // The action calls back the visit overload for its own type, so a new kind of action needs an
    // overload here and no switch.
    action.execute(*this);
}

void TolvanLibrary::processData()
{
    // Holders of the write lock are served first, as other operations may be waiting for what they
    // hold.
    m_lockHolderExecutor.runConsumers();
    m_executor.runConsumers();
}

bool TolvanLibrary::isIdle() const
{
    // Counts operations only: a collector still waiting for the rest of its import does not make
    // the library busy.
    return m_executor.empty() && m_lockHolderExecutor.empty();
}

void TolvanLibrary::notifyUserChanged(std::uint64_t userId, const ReleaseKeys& ownedReleases,
                                      const ReleaseKeys& subscriptionReleases)
{
    // The held releases are replaced before the action is published, so whoever reacts to the
    // action and asks HeldReleases finds the new lists.
    HeldReleases::Instance().replaceFor(userId, ownedReleases, subscriptionReleases);
    publishAction(std::make_unique<communication::UserChangedAction>(userId, ownedReleases, subscriptionReleases));
}

void TolvanLibrary::synchroniseUserReleases()
{
    m_threadGuard.verifyThread("TolvanLibrary::synchroniseUserReleases");
    // Read once and captured below, so the result can be matched to the user it was fetched for
    // even if the sign-in changes meanwhile.
    const std::uint64_t userId = m_requestSender.userId();
    if (userId == 0) {
        Logger::Info("No user is signed in: the library has no releases to synchronise.");
        return;
    }
    // A fetch for an earlier sign-in is of no use any more.
    abortReleasesSynchronisation();
    // The returned id is kept so that a newer call or the destructor can abort this fetch. The
    // producer captures only the sender and touches no member of the library, which belongs to the
    // consumers' thread.
    m_releasesFetch = m_executor.runProducer<std::optional<ReleaseKeys>>(
        fmt::format("Fetching the library releases of user '{}'.", userId),
        [&sender = m_requestSender](const fundamentals::AbortSignal& abortSignal) -> std::optional<ReleaseKeys> {
            internals::TolvanLibraryApi api(sender, abortSignal);
            std::vector<internals::library::LibraryObject> objects = api.fetchLibraryReleases();
            // The missing value marks an aborted fetch, as distinct from an empty list, which is a
            // valid answer and is announced like any other.
            if (abortSignal) {
                return std::nullopt;
            }
            // A release the pages name twice (the library changed between them) is one release.
            ReleaseKeys keys;
            keys.reserve(objects.size());
            for (const auto& object : objects) {
                // Keeps the first mention and the order of the service: A, B, A becomes A, B.
                if (std::find(keys.begin(), keys.end(), object.gameReleaseKey()) == keys.end()) {
                    keys.push_back(object.gameReleaseKey());
                }
            }
            return keys;
        },
        [this, userId](std::optional<ReleaseKeys>&& keys) {
            m_releasesFetch = Poco::UUID::null();
            if (!keys) {
                return;
            }
            // Another user may have signed in between the fetch and this consumer; announcing the
            // keys then would put one user's games into the library of another.
            if (m_requestSender.userId() != userId) {
                Logger::Info("The library releases of user '{}' came after another user signed in.", userId);
                return;
            }
            Logger::Info("The library service holds {} releases of user '{}'.", keys->size(), userId);
            notifyUserChanged(userId, *keys, {});
        },
        [this, userId](const std::exception& error) {
            m_releasesFetch = Poco::UUID::null();
            // A fetch the client's stop refused or cut is no failure of the library service's.
            http::logFailureUnlessTheStop(m_requestSender, error,
                                          fmt::format("Failed to fetch the library releases of user '{}'", userId),
                                          fmt::format("The library releases of user '{}' are not fetched", userId));
        });
}

void TolvanLibrary::abortReleasesSynchronisation()
{
    // The id is cleared before the abort, so a second call finds a null id and does nothing.
    const Poco::UUID fetch = std::exchange(m_releasesFetch, Poco::UUID::null());
    if (!fetch.isNull()) {
        m_executor.abort(fetch, fundamentals::AbortReason::ClientShutdown);
    }
}

void TolvanLibrary::visit(const OwnedGamesImportedAction& action)
{
    const fundamentals::SupportedPlatform& platform = action.platform();
    try {
        m_threadGuard.verifyThread("TolvanLibrary::visit(OwnedGamesImportedAction)");
        // An import of owned games may be the first sign of a platform, so the collector is
        // created here if there is none.
        GameImportCollector& collector = internals::emplaceCollector(m_collectors, platform, m_requestSender.userId());
        GameImportCollector::OwnedReleasesChanges changes;
        {
            // The session lives only in this block and is closed before the calls that send the
            // changes on.
            TolvanDb database("TolvanLibrary session for GameImportCollector at OwnedGamesImportedAction.");
            changes = collector.importedOwnedReleases(action.games(), database.session());
            database.release();
        }
        // The collector splits the import in two: games new to the library are added, and games
        // already in it without being owned are only marked.
        addNewlyOwnedGames(platform, std::move(changes.newlyOwned));
        markGamesAsOwned(platform, std::move(changes.nowOwned));
    } catch (const std::exception& error) {
        Logger::Error("An error has occurred while importing owned games on platform '{}': {}", platform.str(),
                      shortErrorMessage(error));
    }
}

void TolvanLibrary::visit(const ExternalGameAddedAction& action)
{
    internals::runVisitKeepingFailures("TolvanLibrary::visit(ExternalGameAddedAction)", [&] {
        // The lookup has three outcomes. No value means the game is not in the library and is
        // added; false means it is held without being owned, and it is marked as owned; true means
        // there is nothing to do.
        const auto held = HeldReleases::Instance().find(m_requestSender.userId(), action.game().releaseKey);
        if (held && *held) {
            return;
        }
        if (held) {
            markGamesAsOwned(action.platform(), {action.game()});
        } else {
            addNewlyOwnedGames(action.platform(), {action.game()});
        }
    });
}

void TolvanLibrary::visit(const GameOwnershipUpdatedAction& action)
{
    internals::runVisitKeepingFailures("TolvanLibrary::visit(GameOwnershipUpdatedAction)", [&] {
        const fundamentals::GameReleaseKey& key = action.game().releaseKey;
        // Tests only whether there is a value: a game held in either way, owned or not, ends the
        // visit here.
        if (HeldReleases::Instance().find(m_requestSender.userId(), key)) {
            return;
        }
        // The pair takes a list of keys and a list of release details of equal length, here one
        // entry each.
        addGamesToLibraryBackend(AddPair{{key}, {internals::GameReleaseInformation(key)}}, nullptr, nullptr);
    });
}

void TolvanLibrary::visit(const GameOwnershipRemovedAction& action)
{
    internals::runVisitKeepingFailures("TolvanLibrary::visit(GameOwnershipRemovedAction)",
                                       [&] { remove(action.key()); });
}

void TolvanLibrary::visit(const ImportingSubscriptionsStartedAction& action)
{
    const fundamentals::SupportedPlatform& platform = action.platform();
    try {
        m_threadGuard.verifyThread("TolvanLibrary::visit(ImportingSubscriptionsStartedAction)");
        // This lookup serves the log message alone; the call below gets the collector whether or
        // not it was there.
        if (m_collectors.find(platform) == m_collectors.end()) {
            Logger::Info("Creating a new GameImportCollector for platform '{}' that will start with importing "
                         "subscriptions.",
                         platform.str());
        }
        GameImportCollector& collector = internals::emplaceCollector(m_collectors, platform, m_requestSender.userId());
        // Starting the import makes the collector name the games that are not truly owned, and
        // they are marked before any subscription game arrives.
        markGamesAsNotTrulyOwned(platform, collector.importingSubscriptionsStarted());
    } catch (const std::exception& error) {
        Logger::Error("An error has occurred while starting import of subscription games on platform '{}': {}",
                      platform.str(), shortErrorMessage(error));
    }
}

void TolvanLibrary::visit(const ImportedSubscriptionGamesAction& action)
{
    const fundamentals::SupportedPlatform& platform = action.platform();
    try {
        m_threadGuard.verifyThread("TolvanLibrary::visit(ImportedSubscriptionGamesAction)");
        GameImportCollector* collector = nullptr;
        try {
            // The inner try gives a missing collector its own message. Without a collector the
            // batch is dropped, because there is no import it could belong to.
            collector = &tolvanLibraryCollectorOf(m_collectors, platform);
        } catch (const std::exception& error) {
            Logger::Error("Received ImportedSubscriptionGamesAction for platform '{}' but GameImportCollector for it "
                          "doesn't exist: {}",
                          platform.str(), shortErrorMessage(error));
            return;
        }
        // Only gathers the releases under the subscription's name. Nothing is sent until the
        // finished action arrives, so batches of several subscriptions can come one after another.
        collector->importedSubscriptionReleases(action.subscriptionName(), action.importedReleases());
    } catch (const std::exception& error) {
        Logger::Error("An error has occurred while collecting imported subscription games on platform '{}': {}",
                      platform.str(), shortErrorMessage(error));
    }
}

void TolvanLibrary::visit(const ImportingSubscriptionsFailedAction& action)
{
    internals::runVisitKeepingFailures("TolvanLibrary::visit(ImportingSubscriptionsFailedAction)", [&] {
        m_threadGuard.verifyThread("TolvanLibrary::visit(ImportingSubscriptionsFailedAction)");
        const auto found = m_collectors.find(action.platform());
        if (found == m_collectors.end()) {
            Logger::Error("Received ImportingSubscriptionsFailedAction for platform '{}' but GameImportCollector for "
                          "it doesn't exist",
                          action.platform().str());
            return;
        }
        // The collector learns which subscription failed and stays in the map, so the import goes
        // on with the others.
        found->second.importingSubscriptionReleasesFailed(action.subscriptionName());
    });
}

void TolvanLibrary::visit(const ImportingSubscriptionsNotSupportedAction& action)
{
    const fundamentals::SupportedPlatform platform = action.platform();
    try {
        m_threadGuard.verifyThread("TolvanLibrary::visit(ImportingSubscriptionsNotSupportedAction)");
        GameImportCollector* collector = nullptr;
        try {
            collector = &tolvanLibraryCollectorOf(m_collectors, platform);
        } catch (const std::exception& error) {
            Logger::Error("Received ImportingSubscriptionsNotSupportedAction for platform '{}' but "
                          "GameImportCollector for it doesn't exist: {}",
                          platform.str(), shortErrorMessage(error));
            return;
        }
        // The keys are taken out before the erase, which destroys the collector. The games are
        // removed last, from a list that no longer depends on it.
        ReleaseKeys noLongerOwned = collector->importingSubscriptionsNotSupported();
        m_collectors.erase(platform);
        removeGames(platform, std::move(noLongerOwned), nullptr, nullptr);
    } catch (const std::exception& error) {
        Logger::Error("An error has occurred while handling lack of support for importing subscription games on "
                      "platform '{}': {}",
                      platform.str(), shortErrorMessage(error));
    }
}

void TolvanLibrary::visit(const ImportingSubscriptionsNotStartedAction& action)
{
    try {
        m_threadGuard.verifyThread("TolvanLibrary::visit(ImportingSubscriptionsNotStartedAction)");
        // Drops whatever the collector has gathered without sending any change. Erasing a platform
        // that has no entry does nothing.
        m_collectors.erase(action.platform());
    } catch (const std::exception& error) {
        Logger::Error("An error has occurred while handling importing subscription games failure on platform '{}': {}",
                      action.platform().str(), shortErrorMessage(error));
    }
}

void TolvanLibrary::visit(const ImportingSubscriptionsFinishedAction& action)
{
    internals::runVisitKeepingFailures("TolvanLibrary::visit(ImportingSubscriptionsFinishedAction)", [&] {
        const fundamentals::SupportedPlatform platform = action.platform();
        // Shared by the calls below, so it lives until the last holder of a copy lets go of it.
        auto watcher = std::make_shared<LibraryWatcher>(platform);
        // Waiting for the lock gives up on the operation's abort, so shut-down does not wait on it.
        m_executor.runProducer<WriteLockHandle>(
            fmt::format("TolvanLibrary::visit(ImportingSubscriptionsFinishedAction) for '{}'", platform.str()),
            [](const fundamentals::AbortSignal& abortSignal) -> WriteLockHandle {
                internals::TolvanLibraryWriteLock lock = internals::TolvanLibraryApi::lockForWriting(abortSignal);
                // Giving up turns into a null handle, at which the consumer returns without
                // touching the collector or the library.
                if (!lock.owns_lock()) {
                    return nullptr;
                }
                // The lock is held as long as any copy of this handle exists, so work that keeps a
                // copy stays covered after the consumer has returned.
                return std::make_shared<const internals::TolvanLibraryWriteLockToken>(std::move(lock));
            },
            [this, platform, watcher](WriteLockHandle&& lock) {
                m_threadGuard.verifyThread("TolvanLibrary::visit(ImportingSubscriptionsFinishedAction)");
                if (!lock) {
                    return;
                }
                internals::ChangedSubscriptionReleases changes;
                {
                    TolvanDb database("TolvanLibrary::visit(ImportingSubscriptionsFinishedAction)");
                    // The collector is looked up only now, under the lock, since another action
                    // may have erased or replaced it during the wait. If there is none, the lookup
                    // throws before any change is sent.
                    changes = tolvanLibraryCollectorOf(m_collectors, platform)
                                  .importingSubscriptionReleasesFinished(database.session());
                    database.release();
                }
                // The changes are values of their own by now, so the collector can go; the next
                // import of the platform starts with a new one.
                m_collectors.erase(platform);
                addNewlySubscribedGames(platform, std::move(changes.newlySubscribed), watcher, lock);
                markGamesAsSubscribed(platform, std::move(changes.subscribed), watcher, lock);
                markGamesAsNotSubscribed(platform, std::move(changes.notSubscribed), watcher);
                removeGames(platform, std::move(changes.removed), watcher, lock);
            },
            [platform, watcher](const std::exception& error) {
                Logger::Error("An error has occurred while handling finished import of subscription games on "
                              "platform '{}': {}",
                              platform.str(), shortErrorMessage(error));
            });
    });
}

}  // namespace tolvan::user_library
