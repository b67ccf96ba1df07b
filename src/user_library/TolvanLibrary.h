#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "scheduling/OperationExecutor.h"
#include "threads/ThreadGuard.h"
#include "user_library/internals/GameImportCollector.h"
#include "user_library/internals/GameInformationSource.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/TolvanLibraryLocks.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

namespace internals {
class LibraryWatcher;
}

// Keeps the signed-in user's library at the library service in step with what the other platforms'
// controllers report: owned games, single changes and, subscription by subscription, the games the
// user plays through a platform's subscriptions. Actions arrive on the thread that built it; the slow
// work runs as operations of its executors, whose follow-ups run on that thread in processData().
class TolvanLibrary : public QObject,
                      public communication::ActionMonitor,
                      public communication::ActionPublisher,
                      public communication::ActionVisitor {
    Q_OBJECT

public:
    // Shared by the operations of one finished subscription import; the lock is released with the
    // last copy. Empty: no lock is held and every call takes it itself.
    using WriteLockHandle = std::shared_ptr<const internals::TolvanLibraryWriteLockToken>;
    using WatcherHandle = std::shared_ptr<internals::LibraryWatcher>;
    using ImportedGames = std::vector<external_platforms_fundamentals::ImportedGame>;
    using ReleaseKeys = std::vector<fundamentals::GameReleaseKey>;
    using GamesBySubscriptions = internals::GameImportCollector::GamesBySubscriptions;
    using Records = std::vector<internals::GameReleaseInformation>;
    // Keys with one record each, in the same order.
    using AddPair = std::pair<ReleaseKeys, Records>;
    // Keys with one record whose values apply to all of them.
    using UpdatePair = std::pair<ReleaseKeys, internals::GameReleaseInformation>;

    // The sender must outlive the synchroniser.
    explicit TolvanLibrary(http::AuthenticatedRequestSender& requestSender);
    ~TolvanLibrary() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const external_platforms::OwnedGamesImportedAction& action) override;
    void visit(const external_platforms::ExternalGameAddedAction& action) override;
    void visit(const external_platforms::GameOwnershipRemovedAction& action) override;
    void visit(const external_platforms::GameOwnershipUpdatedAction& action) override;
    void visit(const external_platforms::ImportedSubscriptionGamesAction& action) override;
    void visit(const external_platforms::ImportingSubscriptionsFailedAction& action) override;
    void visit(const external_platforms::ImportingSubscriptionsFinishedAction& action) override;
    void visit(const external_platforms::ImportingSubscriptionsNotStartedAction& action) override;
    void visit(const external_platforms::ImportingSubscriptionsNotSupportedAction& action) override;
    void visit(const external_platforms::ImportingSubscriptionsStartedAction& action) override;

    // Runs the follow-ups of finished operations and starts postponed ones; on the owner's thread.
    void processData();
    // True when no operation of the synchroniser runs or waits.
    bool isIdle() const;
    void notifyUserChanged(std::uint64_t userId, const ReleaseKeys& ownedReleases,
                           const ReleaseKeys& subscriptionReleases);
    // Fetches the signed-in user's releases from the library service and then, on the owner's
    // thread, tells of them through notifyUserChanged, unless another user signed in meanwhile.
    // The library service names no subscription of its releases: they are all owned ones.
    void synchroniseUserReleases();
    // Aborts a fetch of synchroniseUserReleases and waits for it: its request uses the sender,
    // which the owner destroys after shutting down.
    void abortReleasesSynchronisation();

    void addNewlyOwnedGames(const fundamentals::SupportedPlatform& platform, ImportedGames games);
    void markGamesAsOwned(const fundamentals::SupportedPlatform& platform, ImportedGames games);
    void markGamesAsNotTrulyOwned(const fundamentals::SupportedPlatform& platform, ReleaseKeys keys);
    void addNewlySubscribedGames(const fundamentals::SupportedPlatform& platform, GamesBySubscriptions games,
                                 WatcherHandle watcher, WriteLockHandle lock);
    void markGamesAsSubscribed(const fundamentals::SupportedPlatform& platform, GamesBySubscriptions games,
                               WatcherHandle watcher, WriteLockHandle lock);
    void markGamesAsNotSubscribed(const fundamentals::SupportedPlatform& platform, ReleaseKeys keys,
                                  WatcherHandle watcher);
    void removeGames(const fundamentals::SupportedPlatform& platform, ReleaseKeys keys, WatcherHandle watcher,
                     WriteLockHandle lock);
    void addGamesToLibraryBackend(AddPair pair, WatcherHandle watcher, WriteLockHandle lock);
    void updateGamesInLibraryBackend(UpdatePair pair, internals::GameInformationSource source,
                                     const fundamentals::SupportedPlatform& platform, WatcherHandle watcher,
                                     WriteLockHandle lock);
    void remove(const fundamentals::GameReleaseKey& key);

private:
    // The executor an operation runs on: those given the lock never wait behind producers that
    // wait for it.
    scheduling::OperationExecutor& executorFor(const WriteLockHandle& lock);

    http::AuthenticatedRequestSender& m_requestSender;
    scheduling::OperationExecutor m_executor;
    // The running fetch of the user's releases, if any (the nil UUID otherwise).
    Poco::UUID m_releasesFetch;
    // Declared after m_executor so that it shuts down first: its operations hold the lock that the
    // producers of the other one wait for.
    scheduling::OperationExecutor m_lockHolderExecutor;
    threads::ThreadGuard m_threadGuard;
    internals::GameImportCollectors m_collectors;
};

// The keys' text forms, each in single quotes, separated by a comma and a blank.
std::string grksListFromGris(const std::vector<internals::GameReleaseInformation>& records);

}  // namespace tolvan::user_library
