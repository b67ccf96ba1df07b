/*
 * Ends an install request by queueing at most one job on the core. A product that has an installed
 * record and a stored state other than None gets an update job; this is settled before the fetched
 * details are looked at, so it goes ahead even when they are empty. Otherwise the details are
 * required and an install job is made, with the settings of the installed record or, without one,
 * those from the database. Each database session is released and closed before the core is asked
 * for a job.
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
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "ui/ProductSyncRequest.h"
#include "website_data/UserDataMonitor.h"

#include <filesystem>

// The end of an install request: once the core has the game's details, the proxy chooses between
// an update of what is on disk and a new installation, and hands the job to the core.
namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {

// An empty id stays empty, so a product with no chosen build is not mistaken for one whose build
// is 0.
tolvan::fundamentals::Optional<unsigned long long>
installRequestBuildId(const tolvan::fundamentals::Optional<std::uint64_t>& buildId)
{
    if (!buildId) {
        return tolvan::fundamentals::nullOpt;
    }
    return static_cast<unsigned long long>(*buildId);
}

}  // namespace

void ClientCoreProxy::onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest& request,
                                                             const OptionalDetails& details)
{
    if (!m_core) {
        return;
    }
    const ProductId& productId = request.productId();
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    tolvan::fundamentals::Optional<tolvan::product_management::ProductSettings> settings;
    if (const auto product = installed.tryProduct(productId)) {
        tolvan::product_modification::ProductState state(productId);
        {
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "ClientCoreProxy::onProductDetailsFetchedForInstallation retrieve state");
            // The read is told not to throw when nothing is stored, so a product without a stored
            // state goes on to the check below instead of leaving by an exception.
            database.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
            database.release();
        }
        // An installed record whose state is None falls through: its settings are kept and the
        // product is installed afresh.
        if (state.installationState() != tolvan::product_modification::ProductInstallationState::None) {
            // The DLCs and the language come from the request, the build and the branch from the
            // settings already kept for the product.
            const tolvan::product_management::ProductBuildIdentification identification(
                productId, installRequestBuildId(product->settings.selectedBuildId), request.dlcs(), request.language(),
                product->settings.selectedBranch, tolvan::fundamentals::nullOpt);
            if (m_core->addUpdateProductJob(identification, request.verify()).code !=
                tolvan::scheduling::JobAddingCode::Success) {
                Logger::Error("Failed scheduling UpdateProductJob for product {}", productId.str());
            }
            return;
        }
        settings = product->settings;
    }
    if (!details) {
        Logger::Error("Product with specified productId ({}) does not exist or there was a problem with the connection "
                      "(empty ProductDetails)",
                      productId.str());
        if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
            tolvan::backend_apis::EventReporter::Instance().productInstallFailed(
                productId, tolvan::website_data::UserDataMonitor::Instance().userId());
        }
        return;
    }
    // Still empty only when there was no installed record. After this block settings holds a
    // value, which the dereferences below rely on.
    if (!settings) {
        tolvan::product_storage::tolvan_db::TolvanDb database(
            "ClientCoreProxy::onProductDetailsFetchedForInstallation settings");
        settings = tolvan::product_management::ProductSettings::storedSettingsOrDefault(
            tolvan::fundamentals::GameReleaseKey(productId), database.session());
        database.release();
    }
    const tolvan::product_management::ProductBuildIdentification identification(
        productId, installRequestBuildId(settings->selectedBuildId), request.dlcs(), request.language(),
        settings->selectedBranch, tolvan::fundamentals::nullOpt);
    std::string path = request.installDirectory();
    // The job gets the folder above the requested one: '/games/Foo' becomes '/games'. A trailing
    // slash counts, since the parent of '/games/Foo/' is '/games/Foo'.
    if (request.verify()) {
        const std::string parent = std::filesystem::path(path).parent_path().string();
        Logger::Info("Verify/repair requested on not installed product. Fixing selected path: '{}' -> '{}'", path,
                     parent);
        path = parent;
    }
    if (m_core->addInstallProductJob(identification, request.desktopShortcut(), request.autoUpdate(), path, *details)
            .code != tolvan::scheduling::JobAddingCode::Success) {
        Logger::Error("Failed scheduling InstallProductJob for product {}", productId.str());
    }
}

}  // namespace TolvanClient
