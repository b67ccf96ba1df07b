/*
 * Keeps the user's linked external accounts in step between the backend, the local database and
 * the rest of the client. Most actions become an operation through start: the producer makes the
 * blocking requests or waits, then the consumer or error handler logs and often publishes
 * follow-up actions. Disconnecting is a chain of such actions: request the deletion, wait for a
 * confirmation, and poll the backend if none comes. The steps share a map of platforms being
 * disconnected, guarded by its own mutex. Changes in sign-in, online state or connections lead to
 * a fresh retrieval, which rewrites the cached accounts and announces them.
 */
#include "external_platforms/internals/ExternalAccountsSynchronizer.h"

#include "authentication/OnlineStateMonitor.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsApi.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/PlatformConnectionEntity.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::ExternalUserId;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

// Fills the gap in log lines only; published actions carry the optional name unchanged.
std::string accountsSyncUserName(const fundamentals::Optional<std::string>& name)
{
    return name.hasValue() ? *name : std::string("unknown");
}

// Answers false for an error of another type and for one that holds no status, so callers can
// compare without checking first. A dropped connection is thus neither a 409 nor a 404.
bool accountsSyncHasStatus(const std::exception& error, int status)
{
    const auto* unexpected = dynamic_cast<const http::synchronous_request::UnexpectedHttpStatus*>(&error);
    return unexpected != nullptr && unexpected->status().hasValue() &&
           static_cast<int>(*unexpected->status()) == status;
}

// An account to link now: no auth data, not trusted.
ExternalAccount accountsSyncAccountToLink(std::uint64_t userId, const ExternalUserId& externalUserId,
                                          const fundamentals::Optional<std::string>& userName)
{
    // The login date is the moment of this call, as time since the epoch, not a date reported by
    // the platform.
    return ExternalAccount(userId, externalUserId,
                           ExternalAccount::LoginDate(fundamentals::chrono_algorithms::epochNow().time_since_epoch()),
                           userName, fundamentals::nullOpt, ExternalAccount::TrustedAccount(false));
}

// Compares the lists without regard to order but with regard to duplicates. The stored list is
// taken by value because matches are removed from it.
bool accountsSyncSameFriends(std::vector<external_platforms_fundamentals::FriendInfo> stored,
                             const std::vector<external_platforms_fundamentals::FriendInfo>& fresh)
{
    if (stored.size() != fresh.size()) {
        return false;
    }
    for (const auto& entry : fresh) {
        const auto found = std::find(stored.begin(), stored.end(), entry);
        if (found == stored.end()) {
            return false;
        }
        // Each stored entry may match once only. With stored A, A, B and fresh A, B, B the sizes
        // agree, the first A and B are removed, and the second B finds nothing, so the lists
        // differ. Without the removal they would pass as equal.
        stored.erase(found);
    }
    return true;
}

}  // namespace

// Only the report type and the platform are filled in; every other detail is passed as empty.
AccountDisconnectFailed::AccountDisconnectFailed(SupportedPlatform platform)
    : ExternalIntegrationsFailedType("external_account_disconnect_failed", std::move(platform), fundamentals::nullOpt,
                                     fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                     fundamentals::nullOpt, fundamentals::nullOpt)
{
}

AccountDisconnectFailed::~AccountDisconnectFailed() = default;

ExternalAccountsSynchronizer::ExternalAccountsSynchronizer(http::AuthenticatedRequestSender& sender,
                                                           scheduling::OperationExecutor& executor,
                                                           ExternalAccountsWaits waits)
    : m_sender(sender), m_executor(executor), m_waits(waits)
{
}

ExternalAccountsSynchronizer::~ExternalAccountsSynchronizer()
{
    // The handlers refer to this object: operations not finished are dropped (a running producer
    // is waited for) before it goes.
    std::set<Poco::UUID> operations;
    {
        // The set is swapped out so that the aborts run without the mutex. finished takes the same
        // mutex and erases from the same set, so holding it during a waiting abort could block a
        // handler, and looping over the member could lose its iterator.
        const std::lock_guard lock(m_operationsMutex);
        operations.swap(m_operations);
    }
    for (const auto& id : operations) {
        (void)m_executor.abort(id, fundamentals::AbortReason::ClientShutdown);
    }
}

// Runs the producer through the executor and records the operation's id until one of its handlers
// is called. Each visitor that needs the network or a wait goes through here, since the destructor
// can abort only operations recorded in m_operations. Lambdas passed in must own copies of what
// they use from the action, as they outlive the visit call.
template <typename T>
void ExternalAccountsSynchronizer::start(std::string name, std::function<T(const fundamentals::AbortSignal&)> producer,
                                         std::function<void(T&&)> consumer,
                                         std::function<void(const std::exception&)> errorHandler)
{
    // The id is known only once the operation is queued; the consumer runs later, on the polling
    // thread, and finds it through this shared slot.
    auto id = std::make_shared<Poco::UUID>();
    const Poco::UUID started = m_executor.runProducer<T>(
        std::move(name), std::move(producer),
        [this, id, consumer = std::move(consumer)](T&& result) {
            // The id is removed before the consumer runs, so it does not stay in the set if the
            // consumer throws. The error path keeps the same order.
            finished(*id);
            consumer(std::move(result));
        },
        [this, id, errorHandler = std::move(errorHandler)](const std::exception& error) {
            finished(*id);
            errorHandler(error);
        });
    // NoOperationId is not recorded, so the destructor does not try to abort it.
    if (started != scheduling::OperationExecutor::NoOperationId) {
        *id = started;
        const std::lock_guard lock(m_operationsMutex);
        m_operations.insert(started);
    }
}

// Erasing an id that is not there does nothing, which covers a set already emptied by the
// destructor.
void ExternalAccountsSynchronizer::finished(const Poco::UUID& id)
{
    const std::lock_guard lock(m_operationsMutex);
    m_operations.erase(id);
}

void ExternalAccountsSynchronizer::handleAction(const communication::Action& action)
{
    // The action calls back the visit overload for its own type, so supporting another action
    // means adding an overload, not a branch here.
    action.execute(*this);
}

// The map holds three states: no entry means no disconnect is tracked, false means the deletion
// was requested, true means it was confirmed. This answers true for both kinds of entry, while
// isDisconnectConfirmed needs the value true.
bool ExternalAccountsSynchronizer::isPlatformDuringDisconnect(const SupportedPlatform& platform) const
{
    const std::lock_guard lock(m_disconnectMutex);
    return m_platformsDuringDisconnect.contains(platform);
}

bool ExternalAccountsSynchronizer::isDisconnectConfirmed(const SupportedPlatform& platform) const
{
    const std::lock_guard lock(m_disconnectMutex);
    const auto found = m_platformsDuringDisconnect.find(platform);
    return found != m_platformsDuringDisconnect.end() && found->second;
}

void ExternalAccountsSynchronizer::markDisconnect(const SupportedPlatform& platform, bool confirmed)
{
    const std::lock_guard lock(m_disconnectMutex);
    // Overwrites an existing entry, so requesting a deletion again turns an old true back to false
    // and the next wait needs a new confirmation.
    m_platformsDuringDisconnect.insert_or_assign(platform, confirmed);
}

void ExternalAccountsSynchronizer::forgetDisconnect(const SupportedPlatform& platform)
{
    const std::lock_guard lock(m_disconnectMutex);
    m_platformsDuringDisconnect.erase(platform);
}

// Shared by the backend-authenticated path and the finished link request, so both announce success
// alike. A silent login leaves out only the metrics action.
void ExternalAccountsSynchronizer::publishLinkSuccess(const PlatformLoginLinkAccountAction& action)
{
    publishAction<ShowLoginSuccessAction>(action.userId().platform());
    publishAction<ImportExternalUserDetailsAction>(action.userId());
    if (!action.isSilentLogin().value()) {
        publishAction<PluginConnectedMetricsAction>(action.pluginId());
    }
}

void ExternalAccountsSynchronizer::visit(const PlatformLoginLinkAccountAction& action)
{
    // For these platforms no link request is sent from here; success is announced at once, on the
    // calling thread.
    if (isBackendAuthenticationPlatform(action.platform())) {
        Logger::Debug("Platform {} authenticates via backend. Assuming successful authentication.",
                      action.platform().str());
        publishLinkSuccess(action);
        return;
    }
    using Linked = fundamentals::Optional<ExternalAccount>;
    // The lambdas run after this call has returned, when the action reference may no longer be
    // valid.
    const PlatformLoginLinkAccountAction copy = action;
    start<Linked>(
        fmt::format("Linking external account {}", action.userId()),
        [this, copy](const fundamentals::AbortSignal& abort) -> Linked {
            ExternalAccountsApi api(m_sender, abort);
            try {
                // The producer's result has two meanings: empty says the account is now linked,
                // and a value is the different account that already holds the place. Any other
                // failure leaves as an exception and reaches the error handler.
                api.joinExternalAccount(accountsSyncAccountToLink(m_sender.userId(), copy.userId(), copy.userName()));
                return fundamentals::nullOpt;
            } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
                // Only 409, the HTTP status for a conflict, is turned into a result. The second
                // request then fetches the linked account so that both names can be shown; if that
                // request fails too, the link counts as failed.
                if (!accountsSyncHasStatus(error, 409)) {
                    throw;
                }
                return api.getExternalAccount(copy.platform());
            }
        },
        [this, copy](Linked&& linked) {
            if (!linked.hasValue()) {
                Logger::Info("Linked external account {}. Was silent login: {}.", copy.userId(),
                             copy.isSilentLogin().value());
                publishLinkSuccess(copy);
                return;
            }
            Logger::Info("Linking external account resulted in conflict. Trying to link account '{}' for platform "
                         "'{}', but different account has already been linked '{}'.",
                         accountsSyncUserName(copy.userName()), linked->externalUserId().platform().str(),
                         accountsSyncUserName(linked->userName()));
            // A conflict publishes the general failure as well as the conflict with both names, so
            // a listener that knows only LinkAccountFailedAction still learns that the attempt
            // ended.
            publishAction<LinkAccountFailedAction>(copy.userId());
            publishAction<ExternalAccountConflictAction>(copy.platform(), copy.userName(), linked->userName());
        },
        [this, copy](const std::exception& error) {
            http::logFailureUnlessTheStop(m_sender, error, fmt::format("Failed linking accounts for {}", copy.userId()),
                                          fmt::format("The account {} is not linked", copy.userId()));
            publishAction<LinkAccountFailedAction>(copy.userId());
        });
}

// First step of the disconnect chain. Success here means only that the backend accepted the
// request; the wait started by DisconnectPlatformAwaitAction decides whether the account is gone.
void ExternalAccountsSynchronizer::visit(const DisconnectPlatformAction& action)
{
    const SupportedPlatform platform = action.platform();
    const std::uint64_t userId = m_sender.userId();
    start<bool>(
        fmt::format("Deleting connected external {} account for user {}", platform.str(), userId),
        [this, platform](const fundamentals::AbortSignal& abort) {
            ExternalAccountsApi(m_sender, abort).deleteExternalAccounts(platform);
            // Entered once the delete call has returned without throwing, and before the consumer
            // publishes the wait. The entry has to exist because the confirmation handler changes
            // existing entries and does not create one.
            markDisconnect(platform, false);
            return true;
        },
        [this, platform, userId](bool&&) {
            Logger::Info("Successfully requested deletion of connected external {} account for user {}.",
                         platform.str(), userId);
            publishAction<DisconnectPlatformAwaitAction>(platform);
            publishAction<DisconnectPlatformRequestSucceededAction>(platform);
        },
        [this, platform, userId](const std::exception& error) {
            http::logFailureUnlessTheStop(
                m_sender, error,
                fmt::format("Failed requesting deletion of connected external {} account for user {}", platform.str(),
                            userId),
                fmt::format("The deletion of the connected external {} account of user {} is not requested",
                            platform.str(), userId));
            // The failed request made no entry of its own, but one may remain from an earlier
            // attempt. Removing it ends the platform's "during disconnect" state.
            forgetDisconnect(platform);
            publishAction<DisconnectPlatformRequestFailedAction>(platform);
        });
}

// Second step: checks the map repeatedly until the confirmation handler has set the entry to true.
// It sends no request itself, so it depends on ExternalAccountDisconnectedAction arriving from
// elsewhere.
void ExternalAccountsSynchronizer::visit(const DisconnectPlatformAwaitAction& action)
{
    const SupportedPlatform platform = action.platform();
    const std::uint64_t userId = m_sender.userId();
    start<bool>(
        fmt::format("Awaiting confirmation of connected external {} account deletion for user {}", platform.str(),
                    userId),
        [this, platform](const fundamentals::AbortSignal& abort) {
            fundamentals::waitUntil(
                [this, &platform, &abort] {
                    // Tested at every check, so an abort ends the wait at the next interval and
                    // not only after the full timeout.
                    if (abort) {
                        throw error_handling::TracedError("The wait for the deletion's confirmation was aborted.");
                    }
                    return isDisconnectConfirmed(platform);
                },
                m_waits.clock != nullptr ? *m_waits.clock : fundamentals::stdChronoClock, m_waits.confirmationInterval,
                m_waits.confirmationTimeout);
            return true;
        },
        [this, platform, userId](bool&&) {
            // The entry has served its purpose and goes only now; removed earlier, it would make
            // isDisconnectConfirmed answer false and the wait run to its timeout.
            forgetDisconnect(platform);
            Logger::Info("Successfully deleted connected external {} account for user {}.", platform.str(), userId);
        },
        // The wait is no request: what ended it decides, not the sender's state.
        // | ended by                                        | outcome                                 |
        // | the abort of its operation (the stop, the end   | nothing: the executor hands no aborted  |
        // | of this object)                                 | operation's failure to its handler, so  |
        // |                                                 | no Error line and no fallback polling   |
        // | anything else (no confirmation within its time) | Error, and the fallback polling         |
        [this, platform, userId](const std::exception& error) {
            Logger::Error("Failed receiving confirmation of connected external {} account deletion for user {}: {} "
                          "Attempting fallback platform disconnection status polling.",
                          platform.str(), userId, error_handling::shortErrorMessage(error));
            // The entry is kept on purpose here, still false. When the polling finds the account
            // gone, it publishes the confirmation, which sets this entry to true, and then a new
            // wait, which finds it and erases it.
            publishAction<FallbackDisconnectPlatformAction>(platform);
        });
}

// Records the confirmation that the wait looks for. Without an entry it only logs, but the
// accounts are retrieved in both cases, since the connection has changed either way.
void ExternalAccountsSynchronizer::visit(const ExternalAccountDisconnectedAction& action)
{
    {
        const std::lock_guard lock(m_disconnectMutex);
        const auto found = m_platformsDuringDisconnect.find(action.platform());
        if (found != m_platformsDuringDisconnect.end()) {
            found->second = true;
        } else {
            Logger::Debug("Received login_session_deleted pusher message after timeout. Platform: {}.",
                          action.platform().str());
        }
    }
    // Called after the block has released the disconnect mutex, so queuing the retrieval does not
    // hold up threads that check the map.
    retrieveAndCachePlatformsConnectionStatus();
}

// Last step of the chain, used when no confirmation came in time: asks the backend for the account
// until it is reported missing.
void ExternalAccountsSynchronizer::visit(const FallbackDisconnectPlatformAction& action)
{
    const SupportedPlatform platform = action.platform();
    const std::uint64_t userId = m_sender.userId();
    start<bool>(
        fmt::format("Polling External Accounts backend for disconnection status of platform {} for user {}",
                    platform.str(), userId),
        [this, platform](const fundamentals::AbortSignal& abort) {
            fundamentals::waitUntil(
                [this, &platform, &abort] {
                    try {
                        (void)ExternalAccountsApi(m_sender, abort).getExternalAccount(platform);
                        // An answer without an exception means the account still exists, so the
                        // polling goes on.
                        return false;
                    } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
                        // After an abort the error is passed on, which ends the wait instead of
                        // starting another round.
                        if (abort) {
                            throw;
                        }
                        // Only 404 counts as deleted. A 500 gives false and the next round asks
                        // again, while an exception of another type is not caught here and ends
                        // the polling as a failure.
                        return accountsSyncHasStatus(error, 404);
                    }
                },
                m_waits.clock != nullptr ? *m_waits.clock : fundamentals::stdChronoClock, m_waits.pollingInterval,
                m_waits.pollingTimeout);
            return true;
        },
        [this, platform, userId](bool&&) {
            Logger::Info("Successfully deleted connected external {} account for user {}.", platform.str(), userId);
            // The order matters: the first action sets the entry to true, and the second starts a
            // wait that then succeeds and cleans up. The other way round, the wait could start
            // before there is a confirmation to find.
            publishAction<ExternalAccountDisconnectedAction>(platform);
            publishAction<DisconnectPlatformAwaitAction>(platform);
        },
        [this, platform, userId](const std::exception& error) {
            http::logFailureUnlessTheStop(
                m_sender, error,
                fmt::format("Failed polling External Accounts backend for disconnection status of platform {} for "
                            "user {}",
                            platform.str(), userId),
                fmt::format("The disconnection status of platform {} for user {} is not polled", platform.str(),
                            userId));
            // Polling was the last attempt, so its failure is passed to both reporting channels.
            problem_reporter::legacy::ProblemReporter::Instance().externalAccountDisconnectFailed(platform.str());
            problem_reports::ProblemReportSender::instance().send<AccountDisconnectFailed>(platform);
        });
}

void ExternalAccountsSynchronizer::visit(const ExternalPlatformUserDataRetrievedAction& action)
{
    if (isBackendAuthenticationPlatform(action.platform())) {
        Logger::Debug("Platform {} authenticates via backend. External user data will be stored by backend.",
                      action.platform().str());
        return;
    }
    // Without a user id there is no account to name in the request, so the data is ignored without
    // a log line.
    if (!action.userId().hasValue()) {
        return;
    }
    const ExternalUserId externalUserId = *action.userId();
    const fundamentals::Optional<std::string> userName = action.userName();
    const SupportedPlatform platform = action.platform();
    start<bool>(
        fmt::format("Uploading user payload for external account, platform '{}', user {}", platform.str(),
                    externalUserId),
        [this, externalUserId, userName](const fundamentals::AbortSignal& abort) {
            // Uses the same join call as linking, but here a 409 gets no special handling: it is
            // logged like other failures and no conflict action is published.
            ExternalAccountsApi(m_sender, abort)
                .joinExternalAccount(accountsSyncAccountToLink(m_sender.userId(), externalUserId, userName));
            return true;
        },
        [platform, externalUserId](bool&&) {
            Logger::Info("Successfully uploaded external account payload for platform '{}', user {}.", platform.str(),
                         externalUserId);
        },
        [this, platform, externalUserId](const std::exception& error) {
            http::logFailureUnlessTheStop(
                m_sender, error,
                fmt::format("Failed to upload external account payload for platform '{}', user {}. Error",
                            platform.str(), externalUserId),
                fmt::format("The external account payload for platform '{}', user {} is not uploaded", platform.str(),
                            externalUserId));
        });
}

// Uploads a platform's friends only when they differ from the list last uploaded in this object's
// lifetime. The first list for a platform is sent even if it is empty, because there is no stored
// entry to compare it with.
void ExternalAccountsSynchronizer::visit(const ExternalFriendsRetrievedAction& action)
{
    if (!m_sender.isSignedIn()) {
        Logger::Error("external-accounts request should not be sent before any login action.");
        return;
    }
    const SupportedPlatform platform = action.platform();
    const auto stored = m_uploadedFriends.find(platform);
    if (stored != m_uploadedFriends.end() && accountsSyncSameFriends(stored->second, action.friends())) {
        Logger::Notice("Request to set external friends will not be sent as friends info didn't change for platform "
                       "{}.",
                       platform.str());
        return;
    }
    auto friends = action.friends();
    start<bool>(
        "Sending external friends list for platform " + platform.str() + " to backend.",
        [this, platform, friends](const fundamentals::AbortSignal& abort) {
            ExternalAccountsApi(m_sender, abort).sendExternalFriends(platform, friends);
            return true;
        },
        [this, platform, friends](bool&&) {
            Logger::Info("Successfully uploaded {} external friends from '{}' to backend.", friends.size(),
                         platform.str());
            // Stored only after the upload succeeded. If it failed, the same list arriving again
            // still differs from the stored one and is sent again; storing it before the request
            // would suppress that retry.
            m_uploadedFriends.insert_or_assign(platform, friends);
        },
        [this, platform](const std::exception& error) {
            http::logFailureUnlessTheStop(
                m_sender, error,
                fmt::format("Failed to upload external friends to ExternalAccounts backend for platform {}. Reason",
                            platform.str()),
                fmt::format("The external friends of platform {} are not uploaded", platform.str()));
        });
}

void ExternalAccountsSynchronizer::visit(const ExternalUsernameChangedAction& action)
{
    const SupportedPlatform platform = action.platform();
    if (isBackendAuthenticationPlatform(platform)) {
        Logger::Debug("Platform {} authenticates via backend. External user data changes are stored via backend.",
                      platform.str());
        return;
    }
    // Copied together with the platform because the request runs after the action may be gone.
    const std::string userName = action.userName();
    start<bool>(
        fmt::format("Updating external username for user {}, platform {} and username {}.", m_sender.userId(),
                    platform.str(), userName),
        [this, platform, userName](const fundamentals::AbortSignal& abort) {
            ExternalAccountsApi(m_sender, abort).updateExternalUsername(platform, userName);
            return true;
        },
        [platform, userName](bool&&) {
            Logger::Info("Updated external username {} for platform {}.", userName, platform.str());
        },
        [this, platform](const std::exception& error) {
            http::logFailureUnlessTheStop(
                m_sender, error, fmt::format("Failed to update username for platform {}. Error", platform.str()),
                fmt::format("The username for platform {} is not updated", platform.str()), true);
        });
}

// The insert runs directly on the calling thread, so it is done before the retrieval is queued.
// That retrieval opens its own TolvanDb in its producer and does not share this session.
void ExternalAccountsSynchronizer::insertMissingConnectionsAndRetrieve()
{
    product_storage::tolvan_db::TolvanDb database("insert missing platform connections");
    external_platforms::internals::insertMissingPlatformConnections(database.session(), m_sender.userId());
    retrieveAndCachePlatformsConnectionStatus();
    database.release();
}

void ExternalAccountsSynchronizer::visit(const communication::QovAuthenticationSuccessAction&)
{
    insertMissingConnectionsAndRetrieve();
}

void ExternalAccountsSynchronizer::visit(const communication::FrontendInitializedAction&)
{
    insertMissingConnectionsAndRetrieve();
}

void ExternalAccountsSynchronizer::visit(const communication::QovOnlineStateChangedAction& action)
{
    // Both conditions are needed: going online without a signed-in user gives no accounts to ask
    // for, and other state changes need no refresh.
    if (action.newState() == authentication::OnlineState::Online && m_sender.isSignedIn()) {
        retrieveAndCachePlatformsConnectionStatus();
    }
}

void ExternalAccountsSynchronizer::visit(const ExternalAccountConnectedAction&)
{
    retrieveAndCachePlatformsConnectionStatus();
}

// Brings the database and listeners up to date with the backend. Each outcome that reaches a
// handler ends in ExternalAccountsUpdatedAction, with the fetched accounts on success and the
// cached ones after an error.
void ExternalAccountsSynchronizer::retrieveAndCachePlatformsConnectionStatus()
{
    const std::uint64_t userId = m_sender.userId();
    start<std::vector<ExternalAccount>>(
        "Retrieving external accounts for user '" + std::to_string(userId) + "'.",
        [this](const fundamentals::AbortSignal& abort) {
            // Checked in the producer, since the state can change between queuing and running. The
            // empty list counts as a success: the database is left alone, and the consumer
            // publishes an update with no accounts.
            if (authentication::OnlineStateMonitor::Instance().isOffline() || !m_sender.isSignedIn()) {
                Logger::Info("User is not logged in, so external accounts won't be retrieved.");
                return std::vector<ExternalAccount>();
            }
            // The request is finished before the database is opened and locked, so a slow backend
            // does not keep the session lock.
            auto accounts = ExternalAccountsApi(m_sender, abort).getExternalAccounts();
            product_storage::tolvan_db::TolvanDb database("update platform connections");
            {
                // One guard spans both updates, so connections and account details are written
                // under the same lock. The release calls are reached only when both have returned,
                // the guard's before the database's.
                sql_fundamentals::DatabaseSessionLockGuard guard("retrieveAndCachePlatformsConnectionStatus",
                                                                 database.session());
                std::vector<ExternalUserId> ids;
                for (const auto& account : accounts) {
                    ids.push_back(account.externalUserId());
                }
                external_platforms::internals::updatePlatformConnections(database.session(), m_sender.userId(), ids);
                external_platforms::internals::updateExternalAccounts(database.session(), m_sender.userId(), accounts);
                guard.release();
            }
            database.release();
            return accounts;
        },
        [this](std::vector<ExternalAccount>&& accounts) {
            // The size is logged first because the next line moves the list away.
            Logger::Info("Successfully cached {} external accounts data in the database.", accounts.size());
            publishAction<ExternalAccountsUpdatedAction>(std::move(accounts));
        },
        [this, userId](const std::exception& error) {
            http::logFailureUnlessTheStop(
                m_sender, error,
                fmt::format(
                    "Failed to retrieve and cache external accounts for user '{}', will use cached one only. Error",
                    userId),
                fmt::format("The external accounts of user '{}' are not retrieved; the cached ones serve", userId),
                true);
            // Loads the accounts stored for the user id captured when the retrieval was started,
            // so listeners still get a list when the backend cannot be reached.
            product_storage::tolvan_db::TolvanDb database("retrieving cached platform connections");
            publishAction<ExternalAccountsUpdatedAction>(allExternalAccounts(userId, database.session()));
        });
}

}  // namespace tolvan::external_platforms::internals
