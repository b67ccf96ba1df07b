/*
 * Takes the fetched details of a product and asks the core for an update or an install job. The
 * stored installation state decides: anything but None means an update, which needs no details,
 * while None or no installed record leads to the install path. On that path the settings are only
 * filled in when details arrived, so one check catches a failed fetch for both kinds of product. A
 * job counts as queued when the core's answer carries a job id; otherwise an error is logged and
 * nothing is retried here.
 */
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"

#include "backend_apis/EventReporter.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "ui/ProductSyncRequest.h"
#include "website_data/UserDataMonitor.h"

#include <filesystem>

// The end of an installation request: once the core has the product's details, the proxy decides
// between an update of what is on disk and a new installation.
namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {
tolvan::fundamentals::Optional<unsigned long long>
proxyInstallBuildId(const tolvan::fundamentals::Optional<std::uint64_t>& buildId)
{
    // Empty maps to empty; a value such as 7 keeps its number and changes only its type.
    return buildId ? tolvan::fundamentals::Optional<unsigned long long>(*buildId) : tolvan::fundamentals::nullOpt;
}
}  // namespace

void ClientCoreProxy::onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest& request,
                                                             const OptionalDetails& details)
{
    namespace pm = tolvan::product_management;
    const ProductId& productId = request.productId();
    if (!m_core) {
        return;
    }
    tolvan::fundamentals::Optional<pm::ProductSettings> settings;
    if (const auto installed = pm::InstalledProducts::Instance().tryProduct(productId)) {
        tolvan::product_modification::ProductState state(productId);
        {
            // The inner braces close this database before a job is scheduled; state outlives them
            // because the decision below needs it.
            tolvan::product_storage::tolvan_db::TolvanDb db(
                "ClientCoreProxy::onProductDetailsFetchedForInstallation retrieve state");
            db.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
            db.release();
        }
        // From here the method returns whether or not the update was accepted: a refused update
        // does not turn into an install.
        if (state.installationState() != tolvan::product_modification::ProductInstallationState::None) {
            const pm::ProductBuildIdentification target(
                productId, proxyInstallBuildId(installed->settings.selectedBuildId), request.dlcs(), request.language(),
                installed->settings.selectedBranch, tolvan::fundamentals::nullOpt);
            if (!m_core->addUpdateProductJob(target, request.verify()).jobId) {
                Logger::Error("Failed scheduling UpdateProductJob for product {}", productId.str());
            }
            return;
        }
        // Without details the settings stay empty on purpose of the check below, which then
        // reports the failed fetch.
        if (details) {
            settings = installed->settings;
        }
    } else if (details) {
        // No installed record: the product's stored settings are used, or the defaults, and they
        // are looked up only when an install can follow.
        settings = pm::ProductSettings::storedSettingsOrDefault(tolvan::fundamentals::GameReleaseKey(productId));
    }
    if (!details || !settings) {
        Logger::Error("Product with specified productId ({}) does not exist or there was a problem with the "
                      "connection (empty ProductDetails)",
                      productId.str());
        if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
            tolvan::backend_apis::EventReporter::Instance().productInstallFailed(
                productId, tolvan::website_data::UserDataMonitor::Instance().userId());
        }
        return;
    }
    const pm::ProductBuildIdentification identification(productId, proxyInstallBuildId(settings->selectedBuildId),
                                                        request.dlcs(), request.language(), settings->selectedBranch,
                                                        tolvan::fundamentals::nullOpt);
    std::string path = request.installDirectory();
    // For a verify request the chosen folder is replaced by its parent, so '/games/Foo' is passed
    // on as '/games'. An ordinary install passes the requested folder unchanged.
    if (request.verify()) {
        const std::string parent = std::filesystem::path(path).parent_path().string();
        Logger::Info("Verify/repair requested on not installed product. Fixing selected path: '{}' -> '{}'", path,
                     parent);
        path = parent;
    }
    // The details can be dereferenced here because the check above returned when they were empty.
    if (!m_core->addInstallProductJob(identification, request.desktopShortcut(), request.autoUpdate(), path, *details)
             .jobId) {
        Logger::Error("Failed scheduling InstallProductJob for product {}", productId.str());
    }
}

}  // namespace TolvanClient
