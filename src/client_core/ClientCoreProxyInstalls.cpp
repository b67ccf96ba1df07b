/*
 * Completes install requests and answers the pages and the overlay with product data, mostly by
 * passing calls to the core and its results back out. An install request goes to the core, which
 * fetches the details; the completion step then queues an update or an install and tells a
 * decision sink how it ended. The core may be absent, so the methods that need it test it on every
 * call. Database work runs in short named sessions that are released before other subsystems are
 * called.
 */
#include "client_core/ClientCoreProxy.h"

#include "backend_apis/EventReporter.h"
#include "client/app/PrivateChannelPasswordController.h"
#include "client_application/CommandDecision.h"
#include "client_core/ClientCore.h"
#include "communication/Actions.h"
#include "content_system/BuildsList.h"
#include "external_platforms/PlatformsConnectionStatusMonitor.h"
#include "frontend_communication/OverlayFrontendInitData.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobRecords.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "website_data/UserDataMonitor.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"

#include <filesystem>

// Install requests of the pages completed into jobs, product details for the pages and the
// overlay, the overlay's start-up data, stored configurations, and the installation screen.
namespace TolvanClient {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::service_library::Logger;

namespace {

// Maps the value inside the optional, so an id that is not set stays not set.
tolvan::fundamentals::Optional<unsigned long long> buildNumber(const tolvan::fundamentals::Optional<std::uint64_t>& id)
{
    return id.map([](std::uint64_t value) { return static_cast<unsigned long long>(value); });
}

}  // namespace

// Only starts the work: the call is asynchronous, so no job exists yet when this returns. Without
// a core the request is dropped with a warning.
void ClientCoreProxy::handleInstallProductRequest(const tolvan::ui::ProductSyncRequest& request)
{
    if (!m_core) {
        Logger::Warning("Cannot install '{}': the client core does not exist.", request.productId().str());
        return;
    }
    m_core->fetchProductDetailsAndScheduleInstallJobAsync(request);
}

// Each return before the install job decides the command on the spot. Once the core accepts an
// install job, the decision is left to the stored callback, so a new early return here has to
// decide as well or the one who gave the command gets no answer.
void ClientCoreProxy::onProductDetailsFetchedForInstallation(
    const tolvan::ui::ProductSyncRequest& request, const OptionalDetails& details,
    const tolvan::client_application::CommandDecisionSink& decision)
{
    using tolvan::client_application::CommandDecision;
    if (!m_core) {
        decision.decide(CommandDecision::failed("the running client's core stopped before the job was made"));
        return;
    }
    const auto& productId = request.productId();
    // The name is used in the answers to the command, and details can be empty on the update path
    // too. Product 42 without a title is then called 'product 42'.
    const std::string name = details && details->title ? *details->title : "product " + productId.str();
    auto& installedProducts = tolvan::product_management::InstalledProducts::Instance();
    tolvan::fundamentals::Optional<tolvan::product_management::ProductSettings> settings;
    if (const auto installed = installedProducts.tryProduct(productId)) {
        // The state begins with the id alone and is filled from the database. The answer of the
        // read is dropped, because a product with nothing stored is judged by the state as it was
        // constructed.
        tolvan::product_modification::ProductState state(productId);
        {
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "ClientCoreProxy::onProductDetailsFetchedForInstallation retrieve state");
            (void)tolvan::sql_fundamentals::retrieveIfStored(database.session(), state);
            database.release();
        }
        // Any state but None is handled as an update, with the stored build and branch and the
        // request's DLCs and language. Details are not needed for it, so a failed fetch does not
        // stop an update.
        if (state.installationState() != tolvan::product_modification::ProductInstallationState::None) {
            const tolvan::product_management::ProductBuildIdentification identification(
                productId, buildNumber(installed->settings.selectedBuildId), request.dlcIds(), request.language(),
                installed->settings.selectedBranch, tolvan::fundamentals::nullOpt);
            const auto result = m_core->addUpdateProductJob(identification, request.repairRequested());
            // A job the queue does not take is answered as refused, not failed: the product is
            // there already, and the command changes nothing.
            if (result.code != tolvan::scheduling::JobAddingCode::Success) {
                Logger::Error("Failed scheduling UpdateProductJob for product {}", productId.str());
                decision.decide(CommandDecision::refused(name + " is already installed"));
                return;
            }
            decision.decide(CommandDecision::taken(name + " is already installed and is scheduled to update"));
            return;
        }
        // An installed record with state None is installed again under its own settings. They are
        // copied only when details arrived; otherwise the check below ends the request.
        if (details) {
            settings = installed->settings;
        }
    } else if (details) {
        settings = tolvan::product_management::ProductSettings::storedSettingsOrDefault(GameReleaseKey(productId));
    }
    // Both branches above fill the settings only when there are details, so the two tests fail
    // together. Past this point both can be dereferenced.
    if (!details || !settings) {
        Logger::Error("Product with specified productId ({}) does not exist or there was a problem with the "
                      "connection (empty ProductDetails)",
                      productId.str());
        // The backend hears of the failure only for products that the reporting check admits; the
        // log and the decision come in either case.
        if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
            tolvan::backend_apis::EventReporter::Instance().productInstallFailed(
                productId, tolvan::website_data::UserDataMonitor::Instance().userId());
        }
        decision.decide(CommandDecision::failed(
            name + " could not be scheduled: the store gave no details of the product (see the running client's log)"));
        return;
    }
    const tolvan::product_management::ProductBuildIdentification identification(
        productId, buildNumber(settings->selectedBuildId), request.dlcIds(), request.language(),
        settings->selectedBranch, tolvan::fundamentals::nullOpt);
    std::string path = request.installationPath();
    // With a requested path of '/games/Foo' the job gets '/games'.
    if (request.repairRequested()) {
        // A repair of a game that is not on disk installs it again beside where it was.
        const auto parent = std::filesystem::path(path).parent_path().string();
        Logger::Info("Verify/repair requested on not installed product. Fixing selected path: '{}' -> '{}'", path,
                     parent);
        path = parent;
    }
    // The command is decided once the job queue has set the job up and stored it: only a job the
    // stored list holds is one a restart still does.
    auto stored = [decision, name, path](const tolvan::fundamentals::Optional<std::string>& failure) {
        // This can run after the method has returned, so decision, name and path are captured as
        // copies. The path is the one after the repair correction, which makes the message name
        // the folder that the job really got.
        if (failure) {
            decision.decide(CommandDecision::failed(name + " could not be scheduled: " + *failure));
        } else {
            decision.decide(CommandDecision::taken(name + " is stored and scheduled to install into " + path));
        }
    };
    const auto result = m_core->addInstallProductJob(identification, request.desktopShortcut(), request.autoUpdate(),
                                                     path, *details, std::move(stored));
    // Only a job that was not accepted is decided here. A duplicate gets advice to try again
    // later, since the earlier install will end; every other code is explained by single-game
    // mode.
    if (result.code != tolvan::scheduling::JobAddingCode::Success) {
        Logger::Error("Failed scheduling InstallProductJob for product {}", productId.str());
        decision.decide(CommandDecision::failed(
            result.code == tolvan::scheduling::JobAddingCode::ErrorDuplicateJob
                ? name + " could not be scheduled: an install of it is still busy or ending; try again once it has "
                         "ended"
                : name + " could not be scheduled in single-game mode"));
    }
}

// Imports a game from a folder the user picked. A bad folder goes through the same failure handler
// as an import that failed, so it is reported even when there is no core.
void ClientCoreProxy::installGameInSelectedLocation(const std::string& path, const ProductId& productId,
                                                    const std::string& gameTitle)
{
    std::error_code error;
    // The overload with an error code does not throw: a folder that is missing or cannot be
    // examined simply counts as no directory. An empty path is sorted out first.
    if (path.empty() || !std::filesystem::is_directory(path, error)) {
        onOfflineSingleGameFailed(productId, gameTitle);
        return;
    }
    if (m_core) {
        m_core->importSingleGame(path, productId, gameTitle);
    }
}

// Only a result of OK is passed on, as an added game without DLCs. Other results end here without
// a message.
void ClientCoreProxy::notifyAboutExternalInstallation(const ProductId& productId, const std::string& path,
                                                      tolvan::offline_products::AddOfflineProductResult result)
{
    if (result == tolvan::offline_products::AddOfflineProductResult::OK) {
        onOfflineGameAdded(productId, path, {});
    }
}

// The language is read at the time of the call, so a changed preference applies to the next
// request. The last two arguments set a page's request apart from the overlay's, which passes true
// and a request id in connectOperationRequests.
void ClientCoreProxy::handleFetchProductDetailsForFrontend(const std::set<ProductId>& productIds, bool force)
{
    if (m_core) {
        m_core->fetchProductDetailsForFrontendRequest(productIds,
                                                      tolvan::preferences::Preferences::Instance().language(), force,
                                                      false, tolvan::fundamentals::nullOpt);
    }
}

// Whether the extended properties are present changes only the log text; both kinds are published
// in the same way.
void ClientCoreProxy::onProductDetailsFetched(const tolvan::website_data_legacy::ProductDetails& details, bool force)
{
    if (details.hasExtendedProperties()) {
        Logger::Info("Full ProductDetails fetched for game '{}'. Sending to frontend (force: {}).",
                     details.productId.str(), force);
    } else {
        Logger::Info("ProductDetails fetched for game '{}'. Sending to frontend (force: {}).", details.productId.str(),
                     force);
    }
    publishProductDetailsAvailable(details, force);
}

// The id given with the overlay's request travels back with the answer, so that it can be matched
// to the request.
void ClientCoreProxy::onProductDetailsFetchedForOverlay(
    const std::deque<tolvan::website_data_legacy::ProductDetails>& details, unsigned int requestId)
{
    Logger::Info("Products details fetched. Sending to overlay.");
    m_overlaysMessenger->passProductDetailsResponse(details, requestId);
}

// Collects what the overlay needs at start-up and ends in one of two messages: the data, or an
// error with the reason. The overlay is therefore answered even if building the data throws.
void ClientCoreProxy::onProductDetailsFetchedForOverlayInit(const ProductId& productId, const OptionalDetails& details,
                                                            bool downloadsPausedByGameLaunch,
                                                            const std::string& fallbackTitle)
{
    try {
        // Both stay empty when there is no core or no installation data. That differs from a
        // record that lists no languages, which gives a list with nothing in it.
        tolvan::fundamentals::Optional<bool> inGameLanguages;
        tolvan::fundamentals::Optional<std::vector<std::string>> languageCodes;
        if (m_core) {
            if (const auto data = m_core->installationData(productId)) {
                inGameLanguages = data->inGameLanguages;
                std::vector<std::string> codes;
                for (const auto& entry : data->sizesPerLanguage) {
                    codes.push_back(entry.first.code());
                }
                languageCodes = codes;
            }
        }
        const auto& monitor = tolvan::website_data::UserDataMonitor::Instance();
        const tolvan::frontend_communication::PlatformConnections& platforms =
            m_platformsConnectionStatusMonitor->statuses();
        // A builder supplied in m_parts takes precedence; otherwise the standard one is used. Both
        // are called with the same arguments.
        const auto build = m_parts.overlayInitData ? m_parts.overlayInitData
                                                   : &tolvan::frontend_communication::buildOverlayFrontendInitData;
        const auto data = build(productId, details, tolvan::preferences::Preferences::Instance(), monitor.userId(),
                                monitor.username(), monitor.avatarPath(), inGameLanguages, languageCodes,
                                downloadsPausedByGameLaunch, fallbackTitle, platforms, m_presenceInformationProvider());
        // Sending is inside the try block too, so an exception from it also leads to the error
        // message below.
        m_overlaysMessenger->initializeOverlay(productId, data);
    } catch (const std::exception& error) {
        Logger::Error("Error while building Overlay frontend init data: {}", error.what());
        m_overlaysMessenger->initializeOverlayError(productId, static_cast<qov::protocols::pb::Header_Code>(500),
                                                    std::string("failed to build init data: ") + error.what());
    }
}

// Uses a fetched builds list to tell whether the stored branch password works: if the list shows
// private builds the status is 'success', if not it is 'error'. A product without a stored
// password gets no status.
void ClientCoreProxy::onBuildsListFetched(const tolvan::content_system::BuildsList& buildsList)
{
    tolvan::product_storage::tolvan_db::TolvanDb database("ClientCoreProxy::onBuildsListFetched");
    const auto settings = tolvan::product_management::ProductSettings::storedSettingsOrDefault(
        GameReleaseKey(buildsList.productId()), database.session());
    database.release();
    if (settings.branchPassword) {
        m_privateChannelPasswordController->updateStatus(buildsList.productId(),
                                                         buildsList.hasVisiblePrivateBuilds() ? "success" : "error");
    }
}

// Writes a changed configuration in two steps: first the configuration itself, then the installed
// product that contains it. The second step needs the product's lock, and a failure there does not
// undo the first.
void ClientCoreProxy::onProductConfigurationStored(
    const tolvan::product_management::ProductConfiguration& configuration)
{
    auto& installedProducts = tolvan::product_management::InstalledProducts::Instance();
    auto product = installedProducts.tryProduct(configuration.productId());
    // A product that is not installed, or a configuration equal to the present one, causes no
    // write at all.
    if (!product || product->configuration == configuration) {
        return;
    }
    {
        // This session stands outside the try block below, so an exception from it reaches the
        // caller and the product is left as it was.
        tolvan::product_storage::tolvan_db::TolvanDb database(
            "ClientCoreProxy::onProductConfigurationStored retrieve sync + store config");
        database.session() << configuration;
        database.release();
    }
    // Must come before the store below, which writes the whole product and would otherwise write
    // the old configuration.
    product->configuration = configuration;
    try {
        auto& locker = tolvan::product_management::ProductLocker::Instance();
        // A product locked by another subsystem is not waited for. The installed product is then
        // not stored in this call, while the configuration written above remains.
        if (locker.isLocked(configuration.productId())) {
            Logger::Warning("Error while serializing InstalledProduct after productConfinguration update as it is "
                            "locked by other subsystem.");
            return;
        }
        // The lock is passed to the store and held until the end of the try block, past the
        // release of the database.
        const auto lock = locker.lock(configuration.productId(), "onProductConfigurationStored");
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCoreProxy::onProductConfigurationStored config");
        installedProducts.store(*product, lock, database.session());
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Error while serializing InstalledProduct after productConfinguration update. {}", error.what());
    }
}

void ClientCoreProxy::handleInstallationScreenRequest(const ProductId& productId,
                                                      tolvan::frontend_communication::LoginTypes loginType)
{
    if (m_core) {
        m_core->handleShowInstallationScreenEvent(productId, loginType);
    }
}

void ClientCoreProxy::handleLoginPopupClosed()
{
    if (m_core) {
        m_core->handleLoginPopupClosed();
    }
}

void ClientCoreProxy::handleInstallationScreenDataRequest(const ProductId& productId)
{
    if (m_core) {
        m_core->handleInstallationScreenDataRequest(productId);
    }
}

// The screen is opened by an action, so this path works without asking the core.
void ClientCoreProxy::onShowInstallationScreenRequest(const ProductId& productId)
{
    publishAction(std::make_unique<tolvan::communication::ShowInstallationScreenAction>(GameReleaseKey(productId)));
}

void ClientCoreProxy::onInstallationScreenDataFetched(const tolvan::website_data::InstallationData& data)
{
    publishInstallationDataFetched(data);
}

}  // namespace TolvanClient
