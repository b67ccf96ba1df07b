#include "client_core/jobs/InstallProductJob.h"

#include "client_application/DlcSelection.h"
#include "client_core/InstallFailures.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/internals/ProductJobSupport.h"
#include "client_core/tasks/internals/TaskSteps.h"
#include "cloud_storage/CloudSynchronization.h"
#include "content_system/AvailableProductLanguages.h"
#include "content_system/BuildSelectionStrategy.h"
#include "content_system/LanguageSelection.h"
#include "content_system/LatestProductInfo.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "error_handling/TracedError.h"
#include "file_system/TreeRemoval.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PathAlgorithms.h"
#include "http/RequestSender.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/ProductPresentationData.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace TolvanClient {

namespace {

namespace pm = tolvan::product_management;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::product_modification::ProductState;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

tolvan::content_system::RepositoryManifest storedRepositoryManifest(const ProductId& productId,
                                                                    const std::string& sessionName)
{
    tolvan::content_system::RepositoryManifest manifest(productId, "", "");
    try {
        TolvanDb db(sessionName);
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), manifest);
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("InstallProductJob failed to retrieve repository manifest for '{}': {}", productId,
                        error.what());
        manifest = tolvan::content_system::RepositoryManifest(productId, "", "");
    }
    return manifest;
}

// Whether a request of the product's install is stored for a later start to take up: the request
// of an install asked for while no client ran, or the state and target of an install set up
// before. A start takes up nothing else.
bool hasStoredInstallRequest(const ProductId& productId)
{
    ProductState state(productId);
    pm::ProductModificationTarget target(productId);
    try {
        TolvanDb db("InstallProductJob::jobCreatedImpl look for a stored request");
        const bool stored = tolvan::sql_fundamentals::retrieveIfStored(db.session(), state);
        const bool targeted = stored && tolvan::sql_fundamentals::retrieveIfStored(db.session(), target);
        db.release();
        return stored && (state.installationState() == ProductInstallationState::RequestInstall ||
                          (tolvan::product_modification::isInstalling(state.operationState()) && targeted));
    } catch (const std::exception& error) {
        Logger::Warning("The stored request of the install of product '{}' could not be read: {}", productId,
                        error.what());
        return false;
    }
}

}  // namespace

struct InstallProductJob::SetUpProduct {
    pm::ProductSettings settings;
    pm::ProductConfiguration configuration;
    // Asked for the product with the installation strategy, the job's branch and the returned
    // settings' branch password and selected build, from the stored repository manifest.
    tolvan::content_system::LatestProductInfo latest;
    // The build to install and its folder name, when the lookup of `latest` fetched the selected
    // build's repository manifest itself (it does so only for a generation-2 build whose manifest
    // is not the stored one): the answer that the lookup of the build and its folder would fetch
    // again. Empty otherwise.
    tolvan::fundamentals::Optional<std::pair<std::uint64_t, std::string>> installation;
};

void InstallProductJob::jobCreatedImpl()
{
    pm::ProductModificationTarget target(m_productId);
    pm::ProductSettings settings = pm::ProductSettings::storedSettingsOrDefault(GameReleaseKey(m_productId));
    pm::ProductConfiguration configuration(m_productId);
    try {
        const SetUpProduct prepared = setUpProduct();
        settings = prepared.settings;
        configuration = prepared.configuration;
        auto stored = storeModificationTarget(settings, prepared);
        target = std::move(stored.first);
        settings = std::move(stored.second);
    } catch (const std::exception& error) {
        // The client stops (its set-up's requests are aborted, or about to be): the install has not failed, and
        // the job stays in the job list as it is for the next start, which sets it up again.
        if (stopHasBegun(environment()->requestSender)) {
            Logger::Info("The set-up of the install of product '{}' was cut short by the stop; its job stays for the "
                         "next start ({}).",
                         m_productId, tolvan::error_handling::shortErrorMessage(error));
            return;
        }
        Logger::Error("Creating product modification target for product '{}' failed: {}", m_productId, error.what());
        const auto result = translateCurrentExceptionToProductOperationResult();
        const ProductId productId = m_productId;
        const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> details = m_productDetails;
        const std::string name = gameName();
        product_jobs::notifyProductSync(*environment(), [productId, details, name, result](ProductSyncListener* l) {
            l->onPrepareProductInstallationFailed(productId, details, name, result);
        });
        // Its job not made (the set-up stores nothing before its last step): what becomes of it is
        // decided as for every install whose job could not be made (InstallFailures.h), and its one
        // line says why and what: a stall stores its request for a later start.
        const UnscheduledInstallVerdict judged = judgeUnscheduledInstall(
            InstallRequest{m_productId, name, m_installationPrefix.toString(Poco::Path::PATH_UNIX), m_language},
            currentUnscheduledInstallCause(), hasStoredInstallRequest(m_productId), result);
        // Where nothing is stored, nothing is promised of a later start.
        const bool notStored = judged.outcome == UnscheduledInstallOutcome::NothingStored;
        const InstallFailureVerdict verdict =
            notStored && installFailureOutcome(result) == InstallFailureOutcome::TriedAgain
                ? InstallFailureVerdict{InstallFailureOutcome::EndsTheInstall,
                                        "it is not tried again, as nothing of it is stored: install it again to retry"}
            : notStored ? judgeInstallFailure(m_productId, result)
                        : judged.verdict;
        if (verdict.outcome == InstallFailureOutcome::EndsTheInstall) {
            product_jobs::reportToCore(
                *environment(), [productId](JobEventHandler* handler) { handler->forgetEndedInstall(productId); });
        }
        jobWillStopWith(tolvan::product_management::ProductOperationResultWithParam(
            result, {{"reason", reasonWithVerdict(tolvan::error_handling::shortErrorMessage(error), verdict)}}));
        cleanupAndStopJob();
        return;
    }
    reportPreparedProduct(target, settings, configuration);
}

void InstallProductJob::reportPreparedProduct(const pm::ProductModificationTarget& target,
                                              const pm::ProductSettings& settings,
                                              const pm::ProductConfiguration& configuration)
{
    tolvan::content_system::AvailableProductLanguages languages(m_productId, target.buildIdentification.buildId);
    const tolvan::sql_fundamentals::Product product(m_productId, gameName());
    tolvan::sql_fundamentals::ProductFamily family(product, target.buildIdentification.dlcs);
    tolvan::cloud_storage::CloudSynchronization cloudSynchronization(m_productId);
    ProductState state(m_productId);
    {
        TolvanDb db("onPrepareProductInstallationSuccess " + m_productId.str());
        db.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> languages >> family >> state;
        if (!db.session()) {
            Logger::Warning(
                "Could not retrieve available product languages or product family for '{}': {} ({})", m_productId,
                tolvan::fundamentals::enum_traits::EnumTraits<
                    tolvan::sql_fundamentals::DatabaseOperationResult>::toValueName(db.session().errorType()),
                db.session().errorMessage());
        }
        db.session().reset();
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), cloudSynchronization);
        db.session().reset();
        db.release();
    }
    Logger::Info("InstallProductJob scheduled for product '{}' at location '{}'.", m_productId,
                 target.installationPath);
    environment()->jobListener->onJobSerializationRequired(jobId());
    auto data = std::make_shared<tolvan::ui::ProductPresentationData>(
        target.buildIdentification, tolvan::offline_products::MiniManifestContents(), state.installationState(),
        state.operationState(), languages, settings, cloudSynchronization, configuration.isCloudSavesSupported(),
        configuration.isOverlaySupported(), configuration.isCloudStorageBackupDownloadEnabled(), family);
    product_jobs::notifyProductSync(
        *environment(), [data](ProductSyncListener* listener) { listener->onPrepareProductInstallationSuccess(data); });
}

InstallProductJob::SetUpProduct InstallProductJob::setUpProduct()
{
    JobEnvironment& environment = *this->environment();
    pm::ProductSettings settings = pm::ProductSettings::storedSettingsOrDefault(GameReleaseKey(m_productId));
    settings.autoUpdateEnabled = m_autoUpdateEnabled;
    settings.desktopShortcut = m_desktopShortcut;
    settings.selectedBranch = m_branch;
    const tolvan::content_system::ProductRetrieval retrieval;
    if (!m_autoUpdateEnabled) {
        settings.selectedBuildId =
            retrieval
                .fetchBuildIdAndInstallDirForInstallation(m_productId, m_branch, settings.branchPassword,
                                                          settings.selectedBuildId, environment.requestSender)
                .first;
    }
    pm::ProductConfiguration configuration(m_productId);
    try {
        TolvanDb db("InstallProductJob::setUpProduct product configuration");
        if (const auto authorization = tolvan::website_data::tryLoadAuthorisedProduct(db.session(), m_productId)) {
            configuration =
                tolvan::website_data::ProductConfigurationRetrieval(environment.requestSender,
                                                                    tolvan::fundamentals::AbortSignal::nonAbortable_)
                    .retrieve(db.session(), m_productId, authorization->clientId(), authorization->clientSecret());
        } else {
            Logger::Warning("Failed to retrieve product auth info for '{}' while creating product index entry.",
                            m_productId);
        }
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("InstallProductJob failed to retrieve product configuration for '{}': {}", m_productId,
                        error.what());
        configuration = pm::ProductConfiguration(m_productId);
    }
    auto manifest = storedRepositoryManifest(m_productId, "InstallProductJob::setUpProduct");
    const std::string storedHash = manifest.hash();
    auto latest = tolvan::content_system::ProductRetrieval::latestProductInfo(
        m_productId, tolvan::content_system::BuildSelectionStrategy::Install, m_branch, settings.branchPassword,
        settings.selectedBuildId, tolvan::fundamentals::AbortSignal::nonAbortable_, environment.requestSender,
        manifest);
    // The lookup replaces the manifest only by the one it fetched for the build it selected, with
    // the same selection as the lookup of the build and its folder.
    tolvan::fundamentals::Optional<std::pair<std::uint64_t, std::string>> installation;
    if (!manifest.isEmpty() && manifest.hash() != storedHash) {
        installation = std::pair<std::uint64_t, std::string>(latest.buildId, manifest.installDirectory());
    }
    if (settings.autoUpdateEnabled && latest.disableSync) {
        settings.autoUpdateEnabled = false;
    }
    // Nothing is stored yet: the state that says the install is under way is stored with its
    // target, in one transaction (storeModificationTarget).
    return {std::move(settings), std::move(configuration), std::move(latest), std::move(installation)};
}

std::pair<pm::ProductModificationTarget, pm::ProductSettings>
InstallProductJob::storeModificationTarget(pm::ProductSettings settings, const SetUpProduct& prepared)
{
    // The set-up asked with these same arguments (the settings it returned) and the same stored
    // repository manifest, which nothing stores in between: asking again would fetch the builds
    // list and the build's manifest once more for the same answers.
    const pm::ProductConfiguration& configuration = prepared.configuration;
    const tolvan::content_system::LatestProductInfo& latest = prepared.latest;
    const auto [buildId, folderName] =
        prepared.installation ? *prepared.installation
                              : tolvan::content_system::ProductRetrieval().fetchBuildIdAndInstallDirForInstallation(
                                    m_productId, m_branch, settings.branchPassword, settings.selectedBuildId,
                                    environment()->requestSender);
    if (settings.autoUpdateEnabled && latest.disableSync) {
        settings.autoUpdateEnabled = false;
    }
    // The folder name comes from the backend: it must name one folder strictly below the prefix.
    if (folderName.empty()) {
        throw tolvan::error_handling::TracedError(
            fmt::format("The installation folder of product '{}' has no name", m_productId));
    }
    std::string prefix = m_installationPrefix.toString(Poco::Path::PATH_UNIX);
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    const std::string installationPath = tolvan::fundamentals::path_algorithms::appendUntrustedPath(prefix, folderName);
    if (!tolvan::file_system::isStrictlyBelowRoot(installationPath, prefix)) {
        throw tolvan::error_handling::TracedError(fmt::format(
            "The installation folder '{}' of product '{}' does not lie below '{}'", folderName, m_productId, prefix));
    }
    // What the set-up asked for is stored in one transaction, after every request: a stop or a
    // failure before it leaves what was stored before the set-up (nothing, or an earlier request
    // that the next start takes up), never a state that says "installing" without its target.
    // The product's name goes with that state: the main database names the install from then on,
    // also to a start that cannot read the job list.
    TolvanDb db("InstallProductJob::storeModificationTarget store target");
    db.session().lockWrite();
    db.session() << ProductState(m_productId, ProductInstallationState::None, ProductOperationState::Installing);
    const auto name = latest.productNames.find(m_productId);
    const tolvan::fundamentals::Optional<std::string> title =
        name != latest.productNames.end() ? tolvan::fundamentals::Optional<std::string>(name->second)
                                          : tolvan::fundamentals::Optional<std::string>();
    if (title) {
        tolvan::task::internals::storeMissingProductName(db.session(), m_productId, *title);
    } else {
        db.session() << tolvan::sql_fundamentals::Product(m_productId);
    }
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_gameName = title ? *title : m_productId.str();
    }
    for (const ProductId& dlc : latest.languages.productIds()) {
        if (dlc == m_productId) {
            continue;
        }
        if (const auto dlcName = latest.productNames.find(dlc); dlcName != latest.productNames.end()) {
            tolvan::task::internals::storeMissingProductName(db.session(), dlc, dlcName->second, m_productId);
        }
    }
    const auto chosen =
        tolvan::content_system::selectLanguage(m_language, latest.languages.productLanguages(m_productId));
    if (chosen != m_language) {
        Logger::Notice("The original installation language ({originalCode}) for product '{id}' is not available. "
                       "Falling back to '{newCode}'.",
                       fmt::arg("originalCode", m_language.code()), fmt::arg("id", m_productId.str()),
                       fmt::arg("newCode", chosen.code()));
    }
    std::set<ProductId> selected =
        tolvan::client_application::selectDlcsDuringInstallation(m_productId, dlcs(), configuration);
    // Downloadable content the build has no depot of for this system has nothing to install, and
    // the main database no product of it to name in the target: the game is installed without it.
    const std::set<ProductId> offered = latest.languages.productIds();
    for (auto dlc = selected.begin(); dlc != selected.end();) {
        if (offered.contains(*dlc)) {
            ++dlc;
            continue;
        }
        Logger::Warning("The downloadable content {} of product {} has no depot for this system in build {}: the "
                        "game is installed without it.",
                        dlc->str(), m_productId.str(), buildId);
        dlc = selected.erase(dlc);
    }
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_dlcs = selected;
    }
    const pm::ProductModificationTarget target(
        pm::ProductBuildIdentification(m_productId, buildId, selected, chosen, m_branch, {}), installationPath);
    db.session() << settings << latest.languages << target;
    db.release();
    return {target, settings};
}

}  // namespace TolvanClient
