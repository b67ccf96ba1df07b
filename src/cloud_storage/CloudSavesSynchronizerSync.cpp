// The synchronisation procedure of CloudSavesSynchronizer and its waits.
#include "cloud_storage/CloudSavesSynchronizer.h"

#include "authentication/UserOnlineState.h"
#include "cloud_storage/CloudSavesUserRollout.h"
#include "cloud_storage/internals/CloudSavesSyncFailedReport.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/AutoQtConnection.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/TimeoutError.h"
#include "fundamentals/Waiting.h"
#include "operating_system/SystemTags.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/internals/StorageSynchronizationMessages.h"

#include <tolvan_communication_service.pb.h>

#include <cmath>
#include <filesystem>

namespace tolvan::cloud_storage {

namespace {

using service_library::Logger;
using service_message_interchange::AbstractCommServiceInterface;
using service_message_interchange::CloudSyncContext;
using service_message_interchange::CloudSyncResult;
using service_message_interchange::ConflictDetails;
using service_message_interchange::QuotaExceededDetails;
namespace cs = protocols::communication_service;

// Given to every wait in this file as the pause between two checks, so an abort, a lost link or a
// finished sync is noticed with about this much delay.
constexpr auto cloudSyncPollInterval = std::chrono::milliseconds(100);
// What resolveConflict runs with when its caller passes no attributes of its own.
constexpr CloudSyncAttribute conflictResolutionAttributes = static_cast<CloudSyncAttribute>(0x83);

// The percentage handed to callers: within [0, 100], NaN as 0.
float clampedSyncProgress(unsigned numerator, unsigned denominator)
{
    // Without this check, 5 of 0 would divide to infinity and be clamped to 100, so a sync of
    // unknown size would look complete.
    if (denominator == 0) {
        return 0.0F;
    }
    // Converted to float before dividing, since integer division would turn 3 of 4 into 0; here it
    // gives 75.
    const float percent = static_cast<float>(numerator) / static_cast<float>(denominator) * 100.0F;
    if (std::isnan(percent)) {
        return 0.0F;
    }
    // A numerator above the denominator is cut back: 5 of 4 gives 125 and is reported as 100.
    return std::clamp(percent, 0.0F, 100.0F);
}

// The request's save folders: each location by name, the SDK's own storage last.
AbstractCommServiceInterface::StorageLocations
syncLocationList(const fundamentals::ProductId& productId,
                 const product_management::CloudSavesConfiguration& configuration, const std::string& gameFolder,
                 const std::string& locationOverride)
{
    if (!locationOverride.empty()) {
        Logger::Info("Using location override '{}' for storage sync request for product ID: {}.", locationOverride,
                     productId.str());
    }
    std::vector<service_message_interchange::internals::StorageLocationEntry> configured;
    // With an override the configured locations keep their names but get an empty path; the
    // override itself goes to storageSynchronizationLocations as a separate argument, which is
    // nullopt when there is none.
    for (const auto& location : configuration.locations) {
        std::string path;
        if (locationOverride.empty()) {
            // expandPath runs first and the system tags are replaced in its result, with the game
            // folder as the second input.
            path = operating_system::system_tags::expandSystemTagsInPath(file_system::expandPath(location.location),
                                                                         gameFolder);
        }
        configured.push_back({location.name, path});
    }
    const auto entries = service_message_interchange::internals::storageSynchronizationLocations(
        configured, productId.str(),
        locationOverride.empty() ? std::nullopt : std::optional<std::filesystem::path>(locationOverride));
    AbstractCommServiceInterface::StorageLocations locations;
    // The last entry differs only in its log line, and every entry is added in the given order.
    // Comparing index + 1 with the size, rather than index with size - 1, keeps the unsigned
    // arithmetic from wrapping.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        if (index + 1 == entries.size()) {
            Logger::Info("Adding SDK namespace with path '{}' to cloud storage sync request for product '{}'.",
                         entry.path, productId.str());
        } else {
            Logger::Info("Adding location '{}' (name: '{}') to storage sync request for product '{}'.", entry.path,
                         entry.name, productId.str());
        }
        locations.emplace_back(entry.name, entry.path);
    }
    return locations;
}

// The first location whose folder is itself a link. The service would read such a folder as empty
// and write through it, so a cloud save would replace whatever the link points at; a missing
// folder is no link (the service creates it).
const AbstractCommServiceInterface::StorageLocations::value_type*
linkedSaveFolder(const AbstractCommServiceInterface::StorageLocations& locations)
{
    // The returned pointer refers into the caller's list and is valid only while that list lives
    // unchanged; nullptr means that no folder is a link.
    for (const auto& location : locations) {
        // A path that ends in a separator can resolve to the link's target instead of the link
        // itself, which would hide the link from isSymlink. Empty paths are passed over.
        const auto folder = fundamentals::path_algorithms::removeTrailingSeparators(location.second);
        if (!folder.empty() && file_system::isSymlink(folder)) {
            return &location;
        }
    }
    return nullptr;
}

// The caller's progress callback as the handlers on the polling thread see it: once the
// procedure ends it is switched off, waiting for a call in flight, so that no call reaches a
// callback whose owner is gone (disconnecting alone does not wait for a running handler).
class GuardedSyncProgress {
public:
    explicit GuardedSyncProgress(std::function<void(float)> callback) : m_callback(std::move(callback)) {}

    // The callback runs while m_mutex is held, which is what makes switchOff wait for it. A
    // callback must therefore not end up in report or switchOff of the same object on its own
    // thread, because std::mutex is not recursive.
    void report(unsigned numerator, unsigned denominator)
    {
        const std::lock_guard lock(m_mutex);
        // Empty when the caller passed no callback, or after switchOff; the notification is then
        // dropped.
        if (m_callback) {
            m_callback(clampedSyncProgress(numerator, denominator));
        }
    }

    // Once this returns, no callback is running and none will start, so the caller may destroy
    // whatever the callback refers to.
    void switchOff()
    {
        const std::lock_guard lock(m_mutex);
        m_callback = nullptr;
    }

private:
    std::mutex m_mutex;
    std::function<void(float)> m_callback;
};

// Switches the guarded progress off when the scope ends, after the connection's guard went.
class GuardedSyncProgressScope {
public:
    explicit GuardedSyncProgressScope(std::shared_ptr<GuardedSyncProgress> progress) : m_progress(std::move(progress))
    {
    }
    ~GuardedSyncProgressScope() { m_progress->switchOff(); }
    GuardedSyncProgressScope(const GuardedSyncProgressScope&) = delete;
    GuardedSyncProgressScope& operator=(const GuardedSyncProgressScope&) = delete;

private:
    // Shared with the connected handlers, which hold their own copies, so a handler still running
    // when this scope ends works on a live object and merely finds the callback gone.
    std::shared_ptr<GuardedSyncProgress> m_progress;
};

// What the handlers of one request share with the waiting caller.
struct CloudSyncRequestState {
    // Stays 0 until synchronizeStorage has returned its number. Only the handlers for the start
    // request match on it; the later notifications are matched by client ID.
    std::atomic<std::uint32_t> sequenceNumber{0};
    // Set last by each handler, after the result and any details, so a waiter that sees true can
    // read the complete outcome.
    std::atomic<bool> finished{false};
    std::atomic<CloudSyncResult> result{CloudSyncResult::Success};
    // The start request failed after the link was lost: the link's loss, said first, is the outcome.
    std::atomic<bool> failedWithTheLink{false};
    // Guards the two details below, which are written on the notifying thread and read by the
    // waiting one and are not atomic.
    std::mutex detailsMutex;
    fundamentals::Optional<ConflictDetails> conflictDetails;
    fundamentals::Optional<QuotaExceededDetails> quotaDetails;
};

}  // namespace

// Everything one run of doSyncIfPossible needs. The reference members are not kept alive by this
// struct; that works because runSync and runBackup build it on their stack and block until the run
// ends. Both fill it by position, so a change in the order of the fields must be made in both of
// them too.
struct CloudSavesSynchronizer::SyncArguments {
    CloudSyncAttribute attributes;
    // Empty for a sync into the configured locations; runBackup puts its target folder here.
    std::string locationOverride;
    CloudSyncContext context;
    fundamentals::ProductId productId;
    // When absent, the service is sent 0, unless InstallationIdRequired is set, in which case the
    // sync ends with NoInstallationId.
    fundamentals::Optional<unsigned long long> installationId;
    const website_data::ProductAuthorization& authorization;
    const product_management::CloudSavesConfiguration& configuration;
    // Used for expanding the system tags and for finding processes that run from the game;
    // runBackup leaves it empty.
    std::string gameFolder;
    cs::SynchronizationPolicy policy;
    cs::SynchronizationModifierFlag modifierFlags;
    // Looked at only when the attributes contain SkipWhenDisabled.
    bool cloudSavesEnabled;
    std::chrono::minutes timeout;
    const fundamentals::AbortSignal& abort;
    const std::function<void(float)>& progress;
    // The user ID and the threshold are read only for the UserRollout check.
    unsigned long long userId;
    unsigned short threshold;
};

// Registers the product as syncing and returns the entry's token, or 0 if it is registered
// already. The lookup and the insertion share one lock, so two threads cannot both register the
// same product. Because 0 means refused, no real token may be 0.
std::uint64_t CloudSavesSynchronizer::addSync(const fundamentals::ProductId& productId, bool isBackup,
                                              const std::string& clientId)
{
    const std::lock_guard lock(m_mutex);
    if (m_syncsInProgress.count(productId) != 0) {
        return 0;
    }
    const auto token = m_nextToken++;
    m_syncsInProgress[productId] = InProgressSync{isBackup, clientId, token};
    return token;
}

// Erases the entry only if it still carries the caller's token. If the product has meanwhile been
// registered again, say as 8 after 7, a late removal with 7 leaves the newer entry alone. A
// missing entry is ignored.
void CloudSavesSynchronizer::removeSync(const fundamentals::ProductId& productId, std::uint64_t token)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_syncsInProgress.find(productId);
    if (found != m_syncsInProgress.end() && found->second.token == token) {
        m_syncsInProgress.erase(found);
    }
}

// Takes m_mutex itself, as do the other queries below; the wait conditions call them without
// holding it.
bool CloudSavesSynchronizer::isSyncInProgress(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    return m_syncsInProgress.count(productId) != 0;
}

// A conflict is pending from the moment doSyncIfPossible stores it until runSync ends for the
// product with any result other than Conflict.
bool CloudSavesSynchronizer::isConflictPending(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    return m_pendingConflicts.count(productId) != 0;
}

// An entry is made only for a sync that ran with EmitQuotaExceeded; without that attribute an
// exceeded quota is just returned as the result.
bool CloudSavesSynchronizer::isQuotaExceededAcknowledgementRequired(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    return m_pendingQuotaExceeded.count(productId) != 0;
}

// A product without a recorded result reads as Success, so Success alone does not prove that a
// sync has run.
CloudSyncResult CloudSavesSynchronizer::lastResultOf(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_lastResults.find(productId);
    return found == m_lastResults.end() ? CloudSyncResult::Success : found->second;
}

// Blocks until the product's running sync ends. True means that result holds the final answer for
// the caller, who must not start a sync of its own; false means that the caller should try to
// register again.
bool CloudSavesSynchronizer::waitForExistingSync(const fundamentals::ProductId& productId, std::chrono::minutes timeout,
                                                 const fundamentals::AbortSignal& abort, bool isBackup,
                                                 const std::function<void(float)>& progress, CloudSyncResult& result)
{
    InProgressSync running;
    {
        // The entry is copied out so that the lock is not held while waiting. The sync may end at
        // any time, even before this lookup.
        const std::lock_guard lock(m_mutex);
        const auto found = m_syncsInProgress.find(productId);
        if (found != m_syncsInProgress.end()) {
            running = found->second;
        }
    }
    // A backup fetches into its own folder while a normal sync works on the save folders, so the
    // result and the progress of one are of no use to a caller that asked for the other.
    const bool sameKind = running.isBackup == isBackup;
    const auto guardedProgress = std::make_shared<GuardedSyncProgress>(progress);
    // Declared before relay because destruction runs in reverse: the relay is disconnected first,
    // then the progress is switched off, which waits for a handler still in flight.
    const GuardedSyncProgressScope progressScope(guardedProgress);
    std::optional<fundamentals::AutoQtConnection> relay;
    if (sameKind && progress) {
        // The direct connection runs the handler on the thread that emits the signal, so progress
        // gets through while this thread is blocked in the wait below.
        relay.emplace("Cloud Sync Progress Received (waiting) for product " + productId.str(),
                      connect(
                          m_commService, &AbstractCommServiceInterface::progressNotificationReceived, this,
                          [guardedProgress, clientId = running.clientId](
                              unsigned numerator, unsigned denominator, const fundamentals::Optional<std::string>& id) {
                              // The signal carries progress for any client, so a notification with
                              // another ID, or with none, is ignored.
                              if (id && *id == clientId) {
                                  guardedProgress->report(numerator, denominator);
                              }
                          },
                          Qt::DirectConnection));
    }
    try {
        // The wait ends on an abort, a lost link or the end of the other sync, and the checks
        // below tell these apart. Waiting too long leaves through an exception instead.
        fundamentals::waitWhile([&] { return !abort && !m_commServiceDisconnected && isSyncInProgress(productId); },
                                m_clock, cloudSyncPollInterval, timeout);
    } catch (const error_handling::TracedError&) {
        // The wait failed while the other sync still counted as running, so there is no result to
        // pass on.
        result = CloudSyncResult::SyncAlreadyInProgress;
        return true;
    }
    // Tested before the link, so an abort that coincides with a disconnection is reported as
    // Aborted.
    if (abort) {
        result = CloudSyncResult::Aborted;
        return true;
    }
    if (m_commServiceDisconnected) {
        result = CloudSyncResult::CommunicationServiceDisconnected;
        return true;
    }
    // The other sync is over but did different work, so the caller goes back to addSync and runs
    // its own.
    if (!sameKind) {
        return false;
    }
    // A sync that got as far as the service's answer recorded its result before its entry was
    // removed, so that result can be read here.
    result = lastResultOf(productId);
    return true;
}

// Runs one sync from start to end on the calling thread: register the product, apply the checks
// the attributes ask for, connect the handlers, send the request, wait, then store the outcome. It
// does not emit cloudSyncFinished and does not clear a pending conflict; runSync does both.
CloudSyncResult CloudSavesSynchronizer::doSyncIfPossible(const SyncArguments& arguments)
{
    const auto& productId = arguments.productId;
    const auto id = productId.str();
    const bool isBackup = hasAttribute(arguments.attributes, CloudSyncAttribute::BackupSync);
    const auto& clientId = arguments.authorization.clientId();

    std::uint64_t token = 0;
    // Several callers may be waiting for the same product. When the running sync ends, one of them
    // registers and the others wait again, each time with the full timeout.
    while ((token = addSync(productId, isBackup, clientId)) == 0) {
        Logger::Info("A cloud sync for product '{}' is already in progress -- waiting until it finishes.", id);
        CloudSyncResult result = CloudSyncResult::Success;
        const bool hasResult =
            waitForExistingSync(productId, arguments.timeout, arguments.abort, isBackup, arguments.progress, result);
        Logger::Info("Waiting for cloud sync for product '{}' finished. Sync request for the current operation {} be "
                     "scheduled.",
                     id, hasResult ? "will not" : "will");
        if (!hasResult) {
            continue;
        }
        // The running sync may have been started without the wish to report a conflict. This
        // caller has that wish, so it emits the signal on behalf of its own request.
        if (result == CloudSyncResult::Conflict &&
            hasAttribute(arguments.attributes, CloudSyncAttribute::ReportConflictOfRunningSync)) {
            Logger::Info("The sync already in progress for product '{}' finished with conflict and the waiting sync "
                         "requires conflict resolution. Emitting cloud sync conflict signal.",
                         id);
            // Two levels of absence: the outer one is empty when no conflict is pending any more,
            // the inner one when the service gave no details. Only the outer one suppresses the
            // signal.
            std::optional<fundamentals::Optional<ConflictDetails>> details;
            {
                const std::lock_guard lock(m_mutex);
                const auto pending = m_pendingConflicts.find(productId);
                if (pending != m_pendingConflicts.end()) {
                    details = pending->second.conflictDetails;
                    // resolveConflict runs again with the stored flags and context, so they are
                    // replaced by those of the request that now reports the conflict.
                    pending->second.modifierFlags = arguments.modifierFlags;
                    pending->second.context = arguments.context;
                }
            }
            // Emitted after the lock is released, because a directly connected slot may call a
            // method that takes m_mutex, such as isConflictPending or resolveConflict.
            if (details) {
                emit cloudSyncConflict(productId, arguments.context, *details);
            }
        }
        return result;
    }
    // Removes the entry on every return from here on. Being declared before the handler guards, it
    // is destroyed after them, so this run's handlers are disconnected before another sync of the
    // product can register.
    const fundamentals::ScopeExecutor unregister("doSyncIfPossible::removeSync(" + id + ")",
                                                 [this, productId, token] { removeSync(productId, token); });

    // From here on the product is registered, so a caller that arrives during these checks waits
    // instead of running them in parallel.
    if (hasAttribute(arguments.attributes, CloudSyncAttribute::SkipWhenDisabled) && !arguments.cloudSavesEnabled) {
        return CloudSyncResult::SyncDisabled;
    }
    if (hasAttribute(arguments.attributes, CloudSyncAttribute::UserRollout) &&
        !isCloudSavesUserAllowed(arguments.userId, arguments.threshold)) {
        return CloudSyncResult::SyncDisabled;
    }
    if (hasAttribute(arguments.attributes, CloudSyncAttribute::SkipWhileProcessRunsInGameFolder)) {
        // The check that guards the game's files: whatever may hold them counts, not only its programs.
        const auto processes = process_launching::processesRunningFrom(arguments.gameFolder);
        // Each process is listed so that the log shows what kept the sync from running; the
        // service has not been asked for anything yet.
        if (!processes.empty()) {
            Logger::Warning("Aborting cloud storage sync as at least one process is running inside game's folder "
                            "({}). Detected executing processes:",
                            arguments.gameFolder);
            for (const auto& process : processes) {
                Logger::Info("PID: {}, path: {}", process.pid(), process.command());
            }
            return CloudSyncResult::SkippedActiveProcess;
        }
    }
    const auto locations =
        syncLocationList(productId, arguments.configuration, arguments.gameFolder, arguments.locationOverride);
    // Refused as the service refuses links inside a save folder, before the location is handed over:
    // nothing is read or written through the link on either side.
    if (const auto* linked = linkedSaveFolder(locations)) {
        Logger::Error("Cloud sync location '{}' (name: '{}') for product '{}' is a link; the sync is refused.",
                      linked->second, linked->first, id);
        internals::reportCloudSavesSyncFailure(productId, "Save folder is a link");
        return CloudSyncResult::UndefinedFailure;
    }
    if (!m_onlineState->isUserLoggedIn()) {
        return CloudSyncResult::SkippedLoggedOut;
    }
    if (m_commServiceDisconnected) {
        internals::reportCloudSavesSyncFailure(productId, "Communication Service disconnected");
        return CloudSyncResult::CommunicationServiceDisconnected;
    }

    // Each handler holds its own reference, so one that is still running on the notifying thread
    // after this function has returned writes to a live object.
    const auto state = std::make_shared<CloudSyncRequestState>();
    // Counted before anything is sent: a loss from here on ends this sync as a disconnection.
    const std::uint64_t disconnectionsBefore = m_commServiceDisconnections.load();
    // Copied to a local so that the failure handler can capture the pointer by value without
    // capturing this.
    auto* online = m_onlineState;
    const auto guardedProgress = std::make_shared<GuardedSyncProgress>(arguments.progress);
    const GuardedSyncProgressScope progressScope(guardedProgress);
    // All handlers are connected before the request is sent, since an answer could otherwise
    // arrive with nobody listening. The vector is destroyed before progressScope, so disconnecting
    // comes before switching the progress off.
    std::vector<fundamentals::AutoQtConnection> guards;
    // Success here only means that the service accepted the request. The sync is still running, so
    // finished is left alone.
    guards.emplace_back("Cloud Sync Request Succeeded for product " + id,
                        connect(
                            m_commService, &AbstractCommServiceInterface::requestSucceeded, this,
                            [state, id](std::uint32_t sequenceNumber, const std::string&) {
                                if (sequenceNumber == state->sequenceNumber) {
                                    Logger::Info("Started storage sync for product '{}'.", id);
                                }
                            },
                            Qt::DirectConnection));
    guards.emplace_back("Cloud Sync Request Failed for product " + id,
                        connect(
                            m_commService, &AbstractCommServiceInterface::requestFailed, this,
                            [this, state, disconnectionsBefore](std::uint32_t sequenceNumber, const std::string&) {
                                if (sequenceNumber == state->sequenceNumber) {
                                    // The link says its loss before the failures of the requests it
                                    // took, on this same thread: a loss counted by now is the cause.
                                    state->failedWithTheLink =
                                        m_commServiceDisconnections.load() != disconnectionsBefore;
                                    // Recorded as a failed start even if the link was the cause;
                                    // failedWithTheLink, set just before, later turns it into a
                                    // disconnection.
                                    state->result = CloudSyncResult::RequestFailed;
                                    state->finished = true;
                                }
                            },
                            Qt::DirectConnection));
    if (arguments.progress) {
        guards.emplace_back("Cloud Sync Progress Received for product " + id,
                            connect(
                                m_commService, &AbstractCommServiceInterface::progressNotificationReceived, this,
                                [guardedProgress, clientId](unsigned numerator, unsigned denominator,
                                                            const fundamentals::Optional<std::string>& reported) {
                                    if (reported && *reported == clientId) {
                                        guardedProgress->report(numerator, denominator);
                                    }
                                },
                                Qt::DirectConnection));
    }
    guards.emplace_back("Cloud Sync Succeeded for product " + id,
                        connect(
                            m_commService, &AbstractCommServiceInterface::synchronizationSuccessReceived, this,
                            [state, clientId, id](const std::string& reported) {
                                // The service names the client here, not the request, so a
                                // notification for another product's sync is skipped by comparing
                                // client IDs.
                                if (reported == clientId) {
                                    Logger::Info("Cloud sync for product '{}' succeeded.", id);
                                    state->result = CloudSyncResult::Success;
                                    state->finished = true;
                                }
                            },
                            Qt::DirectConnection));
    guards.emplace_back(
        "Cloud Sync Failed for product " + id,
        connect(
            m_commService, &AbstractCommServiceInterface::synchronizationFailedReceived, this,
            [state, clientId, id, productId, online](const std::string& reported, CloudSyncResult reason,
                                                     const fundamentals::Optional<ConflictDetails>& conflict,
                                                     const fundamentals::Optional<QuotaExceededDetails>& quota) {
                if (reported != clientId) {
                    return;
                }
                // Stored before the details and well before finished, which is what releases the
                // waiting thread.
                state->result = reason;
                if (reason == CloudSyncResult::QuotaExceeded) {
                    {
                        const std::lock_guard lock(state->detailsMutex);
                        state->quotaDetails = quota;
                    }
                    // Missing details change only the log line; the result remains QuotaExceeded
                    // and the details handed on are empty.
                    if (quota) {
                        Logger::Warning("Cloud sync for product '{}' failed with quota exceeded error: quota={} "
                                        "bytes, quota used={} bytes, to upload={} bytes.",
                                        id, quota->quota, quota->quotaUsed, quota->toUpload);
                    } else {
                        Logger::Error("Cloud sync for product '{}' failed with quota exceeded error but no details "
                                      "were specified, aborting sync.",
                                      id);
                    }
                } else if (reason == CloudSyncResult::Aborted) {
                    Logger::Info("Cloud sync for product '{}' was successfully aborted.", id);
                } else if (reason == CloudSyncResult::Conflict) {
                    {
                        const std::lock_guard lock(state->detailsMutex);
                        state->conflictDetails = conflict;
                    }
                    // As with the quota, a conflict without details is still a conflict and is
                    // stored and reported with empty details.
                    if (conflict) {
                        Logger::Warning("Cloud sync for product '{}' failed with conflict: local time {}, remote "
                                        "time: {}.",
                                        id, conflict->localTime, conflict->remoteTime);
                    } else {
                        Logger::Error("Cloud sync for product '{}' failed with conflict but no details were "
                                      "specified, aborting sync.",
                                      id);
                    }
                } else {
                    const auto text = fmt::format("{}", reason);
                    Logger::Error("Cloud sync for product '{}' failed with reason: {}", id, text);
                    if (!online->isUserLoggedInAndOnline()) {
                        internals::reportCloudSavesSyncFailure(productId, text);
                    }
                }
                // Must stay the last step: the waiting thread reads the result and the details as
                // soon as it sees this flag.
                state->finished = true;
            },
            Qt::DirectConnection));

    if (hasAttribute(arguments.attributes, CloudSyncAttribute::InstallationIdRequired) && !arguments.installationId) {
        Logger::Error("Cloud sync for product '{}' required installation ID but it wasn't passed in. Aborting.", id);
        internals::reportCloudSavesSyncFailure(productId, "No installation ID");
        return CloudSyncResult::NoInstallationId;
    }
    const auto installationId = arguments.installationId.valueOr(0ULL);
    {
        // Under the lock the aborts take: an abort either came before and the service is not asked
        // (its abort reached a service that ran nothing of this sync yet), or comes after the
        // request and reaches the service behind it.
        const std::lock_guard lock(m_mutex);
        // The entry is looked up again because an abort may have marked it since registration,
        // during the checks above. The token makes sure that it is still this run's entry and not
        // a later one.
        const auto entry = m_syncsInProgress.find(productId);
        if (entry == m_syncsInProgress.end() || entry->second.token != token || entry->second.aborted) {
            Logger::Info("Cloud sync for product '{}' was aborted before the service was asked to start it; it "
                         "is not started.",
                         id);
            return CloudSyncResult::Aborted;
        }
        Logger::Info("Requesting cloud sync for product '{}' with installation ID {}.", id, installationId);
        // The client secret goes into the request frame only; it is never logged here.
        state->sequenceNumber =
            m_commService->synchronizeStorage(locations, clientId, arguments.authorization.clientSecret(),
                                              installationId, arguments.policy, arguments.modifierFlags);
    }
    // A sequence number of 0 means that no request went out, so no answer would ever end the wait
    // below.
    if (state->sequenceNumber == 0) {
        return CloudSyncResult::SkippedLoggedOut;
    }
    try {
        // The link is watched in two ways. The flag shows a loss that still lasts. The count
        // catches one that was over between two checks: if it was 4 before sending and is now 5,
        // the request was lost although the flag is false again.
        fundamentals::waitWhile(
            [&] {
                return !state->finished && !arguments.abort && !m_commServiceDisconnected &&
                       m_commServiceDisconnections.load() == disconnectionsBefore;
            },
            m_clock, cloudSyncPollInterval, arguments.timeout);
    } catch (const fundamentals::TimeoutError&) {
        Logger::Error("Wait timeout triggered for Cloud Saves sync for product '{}'.", id);
        internals::reportCloudSavesSyncFailure(productId, "Timeout");
        return CloudSyncResult::TimeOut;
    }
    // An unfinished state means that an abort or a lost link ended the wait. A finished one still
    // counts as a disconnection when the start request failed only because the link had gone.
    if (!state->finished || state->failedWithTheLink) {
        // An abort matters only if no answer has arrived. Once the state is finished, the
        // service's result stands even if the abort was signalled at the same moment.
        if (!state->finished && arguments.abort) {
            return CloudSyncResult::Aborted;
        }
        internals::reportCloudSavesSyncFailure(productId, "Communication Service disconnected");
        return CloudSyncResult::CommunicationServiceDisconnected;
    }
    // Only logged and reported here; RequestFailed then goes through the common end below and is
    // recorded like any other result.
    if (state->result == CloudSyncResult::RequestFailed) {
        Logger::Error("Failed storage sync for product '{}'.", id);
        internals::reportCloudSavesSyncFailure(productId, "Starting cloud sync failed.");
    }

    const CloudSyncResult result = state->result;
    fundamentals::Optional<ConflictDetails> conflictDetails;
    fundamentals::Optional<QuotaExceededDetails> quotaDetails;
    {
        const std::lock_guard lock(state->detailsMutex);
        conflictDetails = state->conflictDetails;
        quotaDetails = state->quotaDetails;
    }
    // The conflict is stored before the signal is emitted, so a slot that calls resolveConflict at
    // once finds it. An older pending conflict of the same product is overwritten.
    if (result == CloudSyncResult::Conflict) {
        {
            const std::lock_guard lock(m_mutex);
            // The flags and context are kept because the resolution repeats this same sync and
            // changes only the policy and, if given, the attributes.
            m_pendingConflicts[productId] =
                PendingConflict{conflictDetails, arguments.modifierFlags, arguments.context};
        }
        if (hasAttribute(arguments.attributes, CloudSyncAttribute::ReportConflictOfRunningSync)) {
            emit cloudSyncConflict(productId, arguments.context, conflictDetails);
        }
    } else if (result == CloudSyncResult::QuotaExceeded &&
               hasAttribute(arguments.attributes, CloudSyncAttribute::EmitQuotaExceeded)) {
        {
            // Stored before the signal, so that waitForQuotaExceededAcknowledgement sees it as
            // pending from the moment the listeners hear of it.
            const std::lock_guard lock(m_mutex);
            m_pendingQuotaExceeded[productId] = quotaDetails;
        }
        emit cloudSyncQuotaExceeded(productId, arguments.context, quotaDetails);
    }
    // Recorded before the product stops counting as in progress, for the requests that wait for it.
    recordResult(productId, result);
    return result;
}

// Keeps only the newest result per product. Early returns of doSyncIfPossible, such as
// SyncDisabled, do not pass through here; runSync and runBackup record those once it has returned.
void CloudSavesSynchronizer::recordResult(const fundamentals::ProductId& productId, CloudSyncResult result)
{
    const std::lock_guard lock(m_mutex);
    m_lastResults[productId] = result;
}

// Runs a normal sync and does the bookkeeping around it: records the result, settles a pending
// conflict and emits cloudSyncFinished, also when the sync was skipped or refused.
CloudSyncResult CloudSavesSynchronizer::runSync(
    CloudSyncAttribute attributes, CloudSyncContext context, const fundamentals::ProductId& productId,
    fundamentals::Optional<unsigned long long> installationId, const website_data::ProductAuthorization& authorization,
    const product_management::CloudSavesConfiguration& configuration, std::string gameFolder,
    const cs::SynchronizationPolicy& policy, cs::SynchronizationModifierFlag modifiers, bool enabled,
    std::chrono::minutes timeout, const fundamentals::AbortSignal& abort, const std::function<void(float)>& progress,
    unsigned long long userId, unsigned short threshold)
{
    // Filled by position; the empty string is the location override, so the configured locations
    // are used.
    const SyncArguments arguments{
        attributes, "",        context, productId, installationId, authorization, configuration, std::move(gameFolder),
        policy,     modifiers, enabled, timeout,   abort,          progress,      userId,        threshold};
    const auto result = doSyncIfPossible(arguments);
    {
        const std::lock_guard lock(m_mutex);
        m_lastResults[productId] = result;
        // Any result but Conflict ends the pending conflict, a timeout or an abort included. The
        // new result is stored under the same lock, so a waiter that finds the conflict gone reads
        // this result and not the old Conflict. The line is logged only if there was an entry to
        // erase.
        if (result != CloudSyncResult::Conflict && m_pendingConflicts.erase(productId) != 0) {
            Logger::Info("Treating cloud sync conflict as resolved for product '{}' (sync result: {}).",
                         productId.str(), result);
        }
    }
    // Emitted without the lock and after this run's registration is gone, so a slot may query the
    // synchroniser or start another sync of the product.
    emit cloudSyncFinished(productId, modifiers, result);
    return result;
}

// Fetches the product's cloud saves into the given folder instead of the save folders. It uses the
// same procedure and registration as a normal sync, so the two never overlap for one product, but
// it emits no cloudSyncFinished and leaves a pending conflict as it is.
CloudSyncResult CloudSavesSynchronizer::runBackup(const fundamentals::ProductId& productId,
                                                  const website_data::ProductAuthorization& authorization,
                                                  const product_management::CloudSavesConfiguration& configuration,
                                                  const std::string& folder, std::chrono::minutes timeout,
                                                  const fundamentals::AbortSignal& abort,
                                                  const std::function<void(float)>& progress)
{
    // Combining unscoped enum values with | gives an integer, which has to be cast back to the
    // flag type.
    const auto flags = static_cast<cs::SynchronizationModifierFlag>(cs::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH |
                                                                    cs::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING |
                                                                    cs::SYNCHRONIZATION_MODIFIER_DO_NOT_USE_DATABASE);
    // The folder is passed as the location override, and the absent installation ID is sent as 0.
    const SyncArguments arguments{CloudSyncAttribute::BackupSync,
                                  folder,
                                  CloudSyncContext::Backup,
                                  productId,
                                  fundamentals::nullOpt,
                                  authorization,
                                  configuration,
                                  "",
                                  cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE,
                                  flags,
                                  true,
                                  timeout,
                                  abort,
                                  progress,
                                  0,
                                  0};
    const auto result = doSyncIfPossible(arguments);
    // The override applies to the SDK's own storage too, so its subfolder may turn up in the
    // backup with nothing in it; an empty one is removed.
    const auto sdkFolder = file_system::Path(folder) /
                           file_system::Path(service_message_interchange::internals::defaultStorageLocationName);
    std::error_code error;
    // symlink_status does not follow links, so a link is not a directory here and is left in
    // place. A missing folder fails the same test, which keeps isDirectoryEmpty from being asked
    // about it.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(sdkFolder.string(), error)) &&
        file_system::isDirectoryEmpty(sdkFolder)) {
        // The error is ignored, since a leftover empty folder does not change the outcome of the
        // backup. A folder that has gained a file since the check stays, because remove deletes
        // only empty directories.
        std::filesystem::remove(sdkFolder.string(), error);
    }
    // Also covers the early returns, so a caller that waited for this backup or asks for the last
    // result does not get an older one.
    recordResult(productId, result);
    return result;
}

void CloudSavesSynchronizer::resolveConflict(const fundamentals::ProductId& productId,
                                             fundamentals::Optional<unsigned long long> installationId,
                                             const website_data::ProductAuthorization& authorization,
                                             const product_management::CloudSavesConfiguration& configuration,
                                             const std::string& gameFolder, const cs::SynchronizationPolicy& policy,
                                             std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
                                             const std::function<void(float)>& progress,
                                             fundamentals::Optional<CloudSyncAttribute> attributes)
{
    // Taken as a copy, because runSync may erase the map entry while the stored flags and context
    // are still needed.
    std::optional<PendingConflict> pending;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_pendingConflicts.find(productId);
        if (found != m_pendingConflicts.end()) {
            pending = found->second;
        }
    }
    // Without a pending conflict nothing is run and no signal is emitted; the log line is the only
    // trace.
    if (!pending) {
        Logger::Warning("Requested conflict resolution for product '{}' but no conflict is pending.", productId.str());
        return;
    }
    // The entry stays in the map during the run; runSync removes it unless the result is Conflict
    // again. The enabled argument is true, so SkipWhenDisabled has no effect here.
    runSync(attributes.valueOr(conflictResolutionAttributes), pending->context, productId, installationId,
            authorization, configuration, gameFolder, policy, pending->modifierFlags, true, timeout, abort, progress, 0,
            0);
}

// Shared wait for a user's decision; conflict chooses between the pending conflicts and the
// pending quota acknowledgements. Returns TimeOut or UndefinedFailure if the wait itself fails.
CloudSyncResult CloudSavesSynchronizer::waitWhilePending(const fundamentals::ProductId& productId,
                                                         std::chrono::minutes timeout,
                                                         const fundamentals::AbortSignal& abort, bool conflict)
{
    const auto id = productId.str();
    try {
        fundamentals::waitWhile(
            [&] {
                // Each check takes m_mutex briefly through the query, so the threads that settle
                // the conflict or the quota are not blocked by the wait.
                return !abort && !m_commServiceDisconnected &&
                       (conflict ? isConflictPending(productId) : isQuotaExceededAcknowledgementRequired(productId));
            },
            m_clock, cloudSyncPollInterval, timeout);
    } catch (const fundamentals::TimeoutError&) {
        if (conflict) {
            Logger::Error("Waiting for cloud sync conflict resolution for product '{}' timed out.", id);
        } else {
            Logger::Error("Waiting for cloud quota exceeded acknowledgment for product '{}' timed out.", id);
        }
        return CloudSyncResult::TimeOut;
    } catch (const error_handling::TracedError& error) {
        if (conflict) {
            Logger::Error("Error while waiting for cloud sync conflict resolution for product '{}': {}", id,
                          error.message());
        } else {
            Logger::Error("Error while waiting for cloud quota exceeded acknowledgment for product '{}': {}.", id,
                          error.message());
        }
        return CloudSyncResult::UndefinedFailure;
    }
    // Reached after an abort or a lost link as well as after a decision. In the first two cases
    // nothing new need have been recorded, so the value can still be the Conflict or QuotaExceeded
    // that started the wait.
    return lastResultOf(productId);
}

CloudSyncResult CloudSavesSynchronizer::waitForQuotaExceededAcknowledgement(const fundamentals::ProductId& productId,
                                                                            std::chrono::minutes timeout,
                                                                            const fundamentals::AbortSignal& abort)
{
    // Returns at once with Success instead of waiting when isReal() is false.
    if (!isReal()) {
        return CloudSyncResult::Success;
    }
    return waitWhilePending(productId, timeout, abort, false);
}

// The caller must hold m_mutex: the map is read and the entry is marked here without locking.
// Returns without waiting for the sync to end.
void CloudSavesSynchronizer::requestAbortLocked(const fundamentals::ProductId& productId)
{
    const auto found = m_syncsInProgress.find(productId);
    // Without an entry the service is not contacted, as there is no client ID to abort.
    if (found == m_syncsInProgress.end()) {
        Logger::Warning("Trying to abort cloud sync for product '{}' but no sync is in progress.", productId.str());
        return;
    }
    Logger::Info("Aborting cloud sync for product '{}'.", productId.str());
    // The running procedure ends on the service's answer (or its own abort signal) and removes
    // its entry itself, so that a later request never overlaps it.
    found->second.aborted = true;
    // Sent while the lock is held, matching the block in doSyncIfPossible that checks the aborted
    // mark and sends the request under the same lock.
    m_commService->abortCloudSync(found->second.clientId);
}

void CloudSavesSynchronizer::abortAllSyncs()
{
    if (!isReal()) {
        return;
    }
    // Held over the whole loop, so no product can register or send its request between two aborts.
    // The method does not wait; each procedure still has to end and remove its own entry.
    const std::lock_guard lock(m_mutex);
    if (!m_syncsInProgress.empty()) {
        Logger::Info("Aborting {} pending cloud syncs.", m_syncsInProgress.size());
    }
    // Taken by reference, since the mark has to land in the map's entry, where doSyncIfPossible
    // looks for it.
    for (auto& [productId, running] : m_syncsInProgress) {
        Logger::Info("Aborting cloud sync for product '{}'.", productId.str());
        running.aborted = true;
        m_commService->abortCloudSync(running.clientId);
    }
}

void CloudSavesSynchronizer::onCommServiceConnected()
{
    // Only the flag is reset. The count of losses stays raised, so a sync that was waiting when
    // the link broke still ends as disconnected, while one started from now on takes the new count
    // as its base.
    m_commServiceDisconnected = false;
}

void CloudSavesSynchronizer::onCommServiceDisconnected()
{
    // Running procedures see the flag (or the count, when the link came back at once) and end; each
    // removes its own entry.
    ++m_commServiceDisconnections;
    // While this is set, new syncs end before a request is sent and the waits in this file stop at
    // their next check.
    m_commServiceDisconnected = true;
}

}  // namespace tolvan::cloud_storage
