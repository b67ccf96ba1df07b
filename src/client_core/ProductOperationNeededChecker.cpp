#include "client_core/ProductOperationNeededChecker.h"

#include "client_application/DlcSelection.h"
#include "client_application/ProductEventProvider.h"
#include "content_system/AvailableProductLanguages.h"
#include "content_system/BuildSelectionStrategy.h"
#include "content_system/LatestProductInfo.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "fundamentals/SingleGameMode.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ManuallyUninstalledDlc.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace TolvanClient {

namespace {

using tolvan::client::core::ProductCheckCode;
using tolvan::client_application::ProductEvent;
using tolvan::client_application::ProductEventProvider;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;
using tolvan::product_modification::ProductInstallationState;
using tolvan::service_library::Logger;

tolvan::fundamentals::Optional<std::uint64_t>
checkedBuildIdOf(const tolvan::fundamentals::Optional<unsigned long long>& id)
{
    if (!id.hasValue()) {
        return tolvan::fundamentals::nullOpt;
    }
    return static_cast<std::uint64_t>(*id);
}

}  // namespace

ProductOperationNeededChecker::ProductOperationNeededChecker(tolvan::http::AuthenticatedRequestSender& requestSender,
                                                             const tolvan::fundamentals::AbortSignal& abortSignal,
                                                             const tolvan::fundamentals::SingleGameMode& singleGameMode,
                                                             const SystemClock& clock)
    : m_requestSender(requestSender), m_abortSignal(abortSignal), m_singleGameMode(singleGameMode), m_clock(clock)
{
}

ProductOperationNeededChecker::~ProductOperationNeededChecker() = default;

void ProductOperationNeededChecker::checkProduct(const ProductId& productId,
                                                 const tolvan::product_modification::ProductState& state,
                                                 const UpdateCheckMode& mode)
{
    const ProductCheckResult result = doCheckProduct(productId, state, mode);
    emit checkForUpdateManifest(result);
}

ProductCheckResult ProductOperationNeededChecker::doCheckProduct(
    const ProductId& productId, const tolvan::product_modification::ProductState& state, const UpdateCheckMode& mode)
{
    namespace pm = tolvan::product_modification;
    const ProductEventProvider events(productId);
    if (pm::isUninstalling(state.operationState())) {
        return {productId, ProductCheckCode::NeedsUninstalling};
    }
    if (state.installationState() == ProductInstallationState::MissingMinimanifest) {
        return {productId, ProductCheckCode::ProductUninstalledExternally};
    }
    if (state.installationState() == ProductInstallationState::RequestInstall) {
        return {productId, ProductCheckCode::NeedsInstalling};
    }
    if (events.isEventSet(ProductEvent::InstallationFailedDueToInvalidMiniManifest)) {
        Logger::Info("Cannot install '{}' because the invalid mini-manifest cool-down has not expired.",
                     productId.str());
        return {productId, ProductCheckCode::NoOperationNeeded};
    }
    if (events.isEventSet(ProductEvent::DisableSyncDetected) ||
        events.isEventSet(ProductEvent::InstallationFailedDueToConnectionProblem)) {
        return {productId, ProductCheckCode::NoOperationNeeded};
    }
    if (pm::isInstallingOrUpdating(state.operationState())) {
        return {productId, m_requestSender.isSignedIn() ? ProductCheckCode::ShouldResumeUpdate
                                                        : ProductCheckCode::NoOperationNeeded};
    }
    auto& installedProducts = tolvan::product_management::InstalledProducts::Instance();
    if (!installedProducts.hasProduct(productId)) {
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().missingInstalledBaseProduct(
            productId.str(), fmt::format("{}", state));
        return {productId, ProductCheckCode::Unknown};
    }
    const tolvan::product_management::ProductBuildIdentification identification =
        installedProducts.product(productId).buildIdentification;
    if (!m_requestSender.isSignedIn()) {
        return {productId, ProductCheckCode::NoOperationNeeded};
    }
    if (mode == UpdateCheckMode::Regular) {
        Logger::Debug("Checking product events for '{}'.", productId.str());
        if (events.isEventSet(ProductEvent::RecentlyChecked)) {
            Logger::Debug("Game '{}' update has been recently checked, further checking is not needed.",
                          productId.str());
            return {productId, ProductCheckCode::NoOperationNeeded};
        }
        if (events.isEventSet(ProductEvent::WaitingForDiffPatch)) {
            Logger::Info("Update check skipped for product '{}', because it's waiting for a diff patch.",
                         productId.str());
            return {productId, ProductCheckCode::NoOperationNeeded};
        }
        if (events.isEventSet(ProductEvent::DiffPatchStatusCheckFailed)) {
            Logger::Info("Update check skipped for product '{}', because the previous attempt failed to retrieve the "
                         "diff patch status.",
                         productId.str());
            return {productId, ProductCheckCode::NoOperationNeeded};
        }
        Logger::Debug("None of the relevant product events for '{}' are set. Continuing with the update check.",
                      productId.str());
    } else {
        Logger::Debug("Skipped checking product events for '{}' due to update check mode ({}).", productId.str(), mode);
    }
    ProductEventProvider(productId).setEvent(
        ProductEvent::RecentlyChecked,
        std::chrono::minutes(tolvan::preferences::ConfigurationProvider::instance().normalInterval(
            tolvan::preferences::ConfigurationProvider::TimeIntervalResolution::Minutes)));

    ProductCheckResult result(productId, ProductCheckCode::Unknown);
    {
        tolvan::product_storage::tolvan_db::TolvanDb db("ProductOperationNeededChecker::checkIfUpdatePossible");
        result = checkIfUpdatePossible(productId, identification, state, mode, db.session());
        db.release();
    }
    if (result.code() == ProductCheckCode::NoOperationNeeded || result.code() == ProductCheckCode::Unknown) {
        tolvan::product_storage::tolvan_db::TolvanDb db("ProductOperationNeededChecker::checkIfMissingAnyDlcs");
        const bool missing = checkIfMissingAnyDlcs(productId, db.session());
        db.release();
        if (missing) {
            return {productId, ProductCheckCode::NeedsDlcInstallation};
        }
    }
    return result;
}

ProductCheckResult ProductOperationNeededChecker::checkIfUpdatePossible(
    const ProductId& productId, const tolvan::product_management::ProductBuildIdentification& identification,
    const tolvan::product_modification::ProductState& state, const UpdateCheckMode& mode,
    tolvan::sql_fundamentals::DatabaseSession& session)
{
    if (m_abortSignal) {
        return {productId, ProductCheckCode::NoOperationNeeded};
    }
    tolvan::product_update_delaying::DelayedAutoUpdate delay(productId);
    const bool hasRecordedDelay =
        delay.retrieve(session).first == tolvan::sql_fundamentals::DatabaseOperationResult::Retrieved;
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(m_clock.now());
    if (mode == UpdateCheckMode::Regular && hasRecordedDelay && now < delay.runAfter()) {
        Logger::Debug("Update check skipped for product '{}', because it's delayed until {:%F %TT%z}.", productId.str(),
                      delay.runAfter());
        return {productId, ProductCheckCode::NoOperationNeeded};
    }

    tolvan::product_management::ProductSettings settings(tolvan::fundamentals::GameReleaseKey(productId), true, true,
                                                         true, false, false);
    session >> settings;
    settings.selectedBuildId = tolvan::fundamentals::nullOpt;

    try {
        tolvan::content_system::RepositoryManifest manifest(productId, "", "");
        (void)tolvan::sql_fundamentals::retrieveIfStored(session, manifest);
        const tolvan::content_system::LatestProductInfo information =
            tolvan::content_system::ProductRetrieval::latestProductInfo(
                productId, tolvan::content_system::BuildSelectionStrategy::Update, settings.selectedBranch,
                settings.branchPassword, tolvan::fundamentals::nullOpt, m_abortSignal, m_requestSender, manifest);
        if (!manifest.isEmpty()) {
            session << manifest;
        }
        if (m_abortSignal) {
            return {productId, ProductCheckCode::NoOperationNeeded};
        }

        if (const auto authorization = tolvan::website_data::tryLoadAuthorisedProduct(session, productId)) {
            try {
                const tolvan::product_management::ProductConfiguration configuration =
                    tolvan::website_data::ProductConfigurationRetrieval(m_requestSender, m_abortSignal)
                        .fetchAndSerialize(session, productId, authorization->clientId(),
                                           authorization->clientSecret());
                emit productConfigurationStored(configuration);
            } catch (const std::exception& error) {
                Logger::Warning(
                    "ProductOperationNeededChecker failed to fetch and serialize product configuration for product "
                    "'{}': {}",
                    productId.str(), error.what());
            }
        } else {
            Logger::Warning("Failed to retrieve product auth info for '{}' while checking for updates.",
                            productId.str());
        }

        const ProductInstallationState installationState = state.installationState();
        const bool offline = tolvan::product_modification::isOffline(installationState);
        const bool autoUpdateFeature = tolvan::preferences::Preferences::Instance().featureAutoUpdateGames();
        const auto [differs, compared] =
            compareBuilds(productId, installationState, checkedBuildIdOf(identification.buildId),
                          checkedBuildIdOf(identification.latestBuildId), information.buildId, autoUpdateFeature);
        if (compared.code() != ProductCheckCode::Unknown) {
            return compared;
        }
        if (information.disableSync) {
            return {productId, ProductCheckCode::NeedToDisableSync};
        }
        if (installationState == ProductInstallationState::Offline && identification.buildId.hasValue() && !differs) {
            // The client knows none of an offline game's files (changed or taken in outside it):
            // they are checked against its build also when that build is the latest.
            Logger::Info("Product '{}' is offline at the latest build {}: its files are checked again.",
                         productId.str(), information.buildId);
            return {productId, ProductCheckCode::NeedsInitialSyncForOfflineGame};
        }
        if (differs && information.languages.isVersionKnown(identification)) {
            return onUpdateAvailable(productId, identification, state, mode, session, hasRecordedDelay, information,
                                     installationState, offline);
        }
        return {productId, ProductCheckCode::NoOperationNeeded};
    } catch (const tolvan::content_system::build_selection::BuildSelectionError& error) {
        Logger::Warning("Failed to get build selection. {}", error.what());
        return {productId, ProductCheckCode::NoOperationNeeded};
    } catch (const std::exception& error) {
        Logger::Error("ProductOperationNeededChecker for game {} failed because {}.", productId.str(), error.what());
        return {productId, ProductCheckCode::Unknown};
    }
}

std::pair<bool, ProductCheckResult>
ProductOperationNeededChecker::compareBuilds(const ProductId& productId,
                                             const ProductInstallationState& installationState,
                                             const tolvan::fundamentals::Optional<std::uint64_t>& buildId,
                                             const tolvan::fundamentals::Optional<std::uint64_t>& latestBuildId,
                                             const std::uint64_t& remoteBuildId, bool autoUpdateFeature) const
{
    if (buildId.hasValue() || latestBuildId.hasValue() || autoUpdateFeature ||
        !tolvan::product_modification::isOffline(installationState)) {
        bool differs = true;
        if (buildId.hasValue()) {
            differs = remoteBuildId != *buildId;
        } else if (latestBuildId.hasValue()) {
            differs = remoteBuildId != *latestBuildId;
        }
        return {differs, ProductCheckResult(productId, ProductCheckCode::Unknown)};
    }
    Logger::Info("No BuildId, product is Offline. Latest build should be set for product {}", productId.str());
    return {false, ProductCheckResult(productId, ProductCheckCode::LatestBuildIdUnknown)};
}

ProductCheckResult ProductOperationNeededChecker::onUpdateAvailable(
    const ProductId& productId, const tolvan::product_management::ProductBuildIdentification& identification,
    const tolvan::product_modification::ProductState& state, const UpdateCheckMode& mode,
    tolvan::sql_fundamentals::DatabaseSession& session, bool hasRecordedDelay,
    const tolvan::content_system::LatestProductInfo& information, ProductInstallationState installationState,
    bool offline)
{
    if (identification.buildId.hasValue()) {
        Logger::Info("Update for '{}' needed due to build ID changed: old={}, new={}", productId.str(),
                     *identification.buildId, information.buildId);
    } else {
        Logger::Info("Update for '{}' needed due to old build ID not specified: new={}", productId.str(),
                     information.buildId);
    }
    if (offline) {
        return {productId, ProductCheckCode::NeedsInitialSyncForOfflineGame};
    }
    if (installationState == ProductInstallationState::InstalledUpdatedOutsideClient) {
        return {productId, ProductCheckCode::NeedToReenableSync};
    }
    if (m_singleGameMode.enabled) {
        Logger::Info("The product '{}' will not automatically update as the client is in single game mode.",
                     productId.str());
        return {productId, ProductCheckCode::NoOperationNeeded};
    }
    std::set<ProductId> dlcs = selectDlcsDuringUpdate(productId, identification, state, information.languages, session);
    const ProductCheckCode code = mode == UpdateCheckMode::ForceUpdate || hasRecordedDelay
                                      ? ProductCheckCode::NeedsUpdating
                                      : ProductCheckCode::NeedsDelayedUpdate;
    return {productId, code, std::move(dlcs), mode, information.buildId};
}

std::set<ProductId> ProductOperationNeededChecker::selectDlcsDuringUpdate(
    const ProductId& productId, const tolvan::product_management::ProductBuildIdentification& identification,
    const tolvan::product_modification::ProductState&,
    const tolvan::content_system::AvailableProductLanguages& latestLanguages,
    tolvan::sql_fundamentals::DatabaseSession& session) const
{
    std::set<ProductId> dlcs = identification.dlcs;
    std::set<ProductId> latestDlcs = latestLanguages.productIds();
    latestDlcs.erase(productId);
    std::set<ProductId> knownBefore;
    try {
        tolvan::content_system::AvailableProductLanguages installed(productId, identification.buildId);
        installed.retrieve(session);
        knownBefore = installed.productIds();
    } catch (const std::exception& error) {
        Logger::Fatal("Failed to load available DLC languages for product '{}' during update. {}", productId.str(),
                      error.what());
    }
    for (const ProductId& dlc : latestDlcs) {
        if (knownBefore.count(dlc) == 0 && latestLanguages.isLanguageAccepted(dlc, identification.language)) {
            Logger::Info(
                "Adding DLC {} during update of product ({}), because it didn't exist in previous game version but it "
                "is owned.",
                dlc.str(), productId.str());
            dlcs.insert(dlc);
        }
    }
    return dlcs;
}

bool ProductOperationNeededChecker::checkIfMissingAnyDlcs(const ProductId& productId,
                                                          tolvan::sql_fundamentals::DatabaseSession& session)
{
    if (m_singleGameMode.enabled) {
        return false;
    }
    const auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
    tolvan::content_system::RepositoryManifest manifest(productId, "", "");
    const tolvan::content_system::LatestProductInfo information =
        tolvan::content_system::ProductRetrieval::latestProductInfo(
            productId, tolvan::content_system::BuildSelectionStrategy::Update, product.buildIdentification.branch,
            product.settings.branchPassword, checkedBuildIdOf(product.buildIdentification.buildId), m_abortSignal,
            m_requestSender, manifest);
    const std::set<ProductId>& installed = product.buildIdentification.dlcs;
    if (installed == information.dlcs) {
        return false;
    }
    const tolvan::fundamentals::QovGameReleaseKey baseKey{tolvan::fundamentals::GameReleaseKey(productId)};
    const auto selected = tolvan::product_management::selectDlcsForAutomaticInstallation(
        baseKey, tolvan::fundamentals::toGameReleaseKeyVector(information.dlcs),
        [&session, &baseKey] { return tolvan::product_management::allManuallyUninstalledDlcsFor(session, baseKey); },
        [&session, &productId] {
            return tolvan::client_application::installationConfigurationFor(productId, session);
        });
    for (const auto& key : selected) {
        const auto dlc = tolvan::fundamentals::tryToProductId(key);
        if (dlc.hasValue() && installed.count(*dlc) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace TolvanClient
