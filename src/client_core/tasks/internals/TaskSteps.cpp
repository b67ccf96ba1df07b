/*
 * Holds the small steps that the install and update tasks share: path and folder-name checks,
 * storing a product's name, and the cloud-save run after a recorded installation. The two public
 * name functions differ only in the flag they hand to one writer, which decides whether a name
 * already stored is replaced. The helpers keep no state between calls; what they change is the
 * database session, and the progress they report goes through the caller's callback. Database
 * errors pass to the caller, whereas an error of the cloud synchronisation ends in the log.
 */
#include "client_core/tasks/internals/TaskSteps.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "error_handling/TracedError.h"
#include "file_system/PathFunctions.h"
#include "file_system/Volumes.h"
#include "fundamentals/Optional.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductBuildIdentification.h"
#include "service_library/Logger.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/WriteStatement.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace tolvan::task::internals {

using scheduling::ProductOperationPhase;

std::string deviceNameOf(const std::string& path)
{
    try {
        return file_system::determineDeviceName(path);
    } catch (const std::exception&) {
        return path;
    }
}

bool isOneFolderName(const std::string& name)
{
    // "saves" and "..." pass, "a/b" and "a\b" do not. Both separators are refused on every
    // platform, and so is a null character, at which a system call taking a C string would cut the
    // name short.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool sameFolder(const std::string& left, const std::string& right)
{
    const auto resolved = [](const std::string& path) {
        std::error_code error;
        // The overload with an error code reports a failed lookup without throwing; the fallback
        // then compares the text alone, with "." and ".." folded but no links followed.
        std::filesystem::path made = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
        if (error || made.empty()) {
            made = std::filesystem::path(path).lexically_normal();
        }
        std::string text = made.generic_string();
        // "/games/x/" becomes "/games/x", since a trailing separator survives normalisation; the
        // size check keeps the root "/" from becoming empty.
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        return text;
    };
    // Two unset paths would compare equal, so an empty one on either side is refused first.
    return !left.empty() && !right.empty() && file_system::pathsMatch(resolved(left), resolved(right));
}

fundamentals::Optional<std::uint64_t> buildIdOf(const product_management::ProductBuildIdentification& build)
{
    return build.buildId.map([](unsigned long long id) { return static_cast<std::uint64_t>(id); });
}

namespace {

// The product's row with the name, under one lock, begun as the file's writer: a write after a
// read in a deferred transaction would be refused at once while another program holds the file.
void storeProductName(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                      const std::string& name, const fundamentals::Optional<fundamentals::ProductId>& parent,
                      bool replaceAStoredName)
{
    // The look for the row and the write that depends on it stay under the same lock. The result
    // is empty when the session is locked already.
    auto lock =
        sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("Releasing the product name's write lock", session);
    const sql_fundamentals::Product product(productId, name, parent);
    if (!sql_fundamentals::hasEntry(session, product)) {
        session << product;
    } else {
        using Poco::Data::Keywords::bind;
        sql_fundamentals::WriteStatement statement(session);
        // A row that has a name makes the second form change nothing, which is no error. The
        // parent is written only with a new row; neither update touches it.
        statement << (replaceAStoredName ? "UPDATE Products SET name = ? WHERE id = ?;"
                                         : "UPDATE Products SET name = ? WHERE id = ? AND name IS NULL;"),
            bind(name), bind(productId.asNumber()), sql_fundamentals::now;
    }
    // A lock that the caller held stays in place, and its work is committed with the caller's.
    if (lock) {
        lock->release();
    }
}

}  // namespace

void storeProductTitle(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                       const std::string& title)
{
    storeProductName(session, productId, title, fundamentals::nullOpt, true);
}

void storeMissingProductName(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                             const std::string& name, const fundamentals::Optional<fundamentals::ProductId>& parent)
{
    storeProductName(session, productId, name, parent, false);
}

void synchroniseCloudSaves(const CloudSyncStep& step,
                           const std::function<void(scheduling::ProductOperationPhase, float)>& progress,
                           float finalValue)
{
    namespace communication_service = protocols::communication_service;
    const auto& installed = step.installed;
    try {
        const bool enabled = cloud_storage::isCloudStorageEnabled(
            installed.configuration.isCloudSavesSupported(), installed.settings.cloudStorageEnabled,
            preferences::Preferences::Instance().featureCloudSaves());
        // Reported even when cloud saves are off, because that decision is passed on as `enabled`
        // together with SkipWhenDisabled.
        progress(ProductOperationPhase::SyncingCloudStorage, 0);
        const auto modifiers =
            cloud_storage::flagsForLocalDeletion(
                preferences::ConfigurationProvider::instance().isCloudSyncLocalFileDeletionEnabled()) |
            communication_service::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING;
        const auto attributes = cloud_storage::CloudSyncAttribute::InstallationIdRequired |
                                cloud_storage::CloudSyncAttribute::SkipWhileProcessRunsInGameFolder |
                                cloud_storage::CloudSyncAttribute::SkipWhenDisabled |
                                cloud_storage::CloudSyncAttribute::UserRollout;
        fundamentals::Optional<unsigned long long> installationId;
        // An installation id of 0 stands for none and is passed on as an empty optional.
        if (installed.installationId() != 0) {
            installationId = installed.installationId();
        }
        (void)step.synchronizer.syncIfPossible(
            attributes, step.context, installed.productId(), installationId, step.authorization,
            *installed.configuration.cloudSaves(), installed.installPath(),
            communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, modifiers, enabled, std::chrono::minutes(0),
            step.abort, [&progress](float percent) { progress(ProductOperationPhase::SyncingCloudStorage, percent); },
            step.userId, step.cloudSynchronisation);
        // The result of the call is discarded, so a run that returns without synchronising also
        // ends at the final value; after an exception the last value reported stays.
        progress(ProductOperationPhase::SyncingCloudStorage, finalValue);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Cloud saves synchronisation of product {} failed after it was recorded: {}",
                                       installed.productId().str(), error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::task::internals
