/*
 * Joins database rows, product states and the mini-manifest found at each install path into one
 * presentation record per installed product, filling in missing content titles in the database on
 * the way. Installation data takes a separate path: an update is passed to listeners through the
 * notification queue and, if successful, kept in the provider that later lookups ask. The start in
 * launcher mode uses the same queue to tell listeners that the client page can be initialized.
 * Failures while one product's data is gathered are logged and leave the other products' records
 * unaffected.
 */
#include "client_core/ClientCore.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameViewManagementListener.h"
#include "client_core/InstallationScreenDataListener.h"
#include "client_core/InstalledPresentationData.h"
#include "client_core/internals/ProductTransaction.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "client_core/tasks/internals/TaskSteps.h"
#include "cloud_storage/CloudSynchronization.h"
#include "content_system/AvailableProductLanguages.h"
#include "fundamentals/GameReleaseKey.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/LauncherModeProduct.h"
#include "ui/ProductPresentationData.h"
#include "website_data_content/InstallationData.h"

#include <fmt/ostream.h>

#include <exception>
#include <unordered_map>

// The presentation data of the installed products, installation data for the screen, and the
// launcher mode's start of the client page.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;

std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> ClientCore::generateInstalledPresentationData()
{
    return presentation_data::installedPresentationData();
}

// Yields one record per installed product, in the order of the installed list. A product whose
// languages, family, cloud synchronization or manifest could not be read still gets its record,
// built from whatever had been filled in by then.
std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> presentation_data::installedPresentationData()
{
    const auto products = tolvan::product_management::InstalledProducts::Instance().products();
    // One connection serves the whole set: opening one per product read the schema and compiled
    // every query again each time, which cost far more than the rows themselves. Each product
    // still reads and names its contents in a transaction of its own.
    tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::generateProductsPresentationData");
    auto& session = database.session();
    // Read once for all products and looked up by id at the end of each pass, so every record
    // reflects the states as they were before the loop began.
    const auto states = tolvan::product_modification::allProductStatesByProductId(session);
    database.release();
    std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> result;
    result.reserve(products.size());
    for (const auto& product : products) {
        const auto& productId = product.productId();
        const auto& build = product.buildIdentification;
        tolvan::content_system::AvailableProductLanguages languages(productId, build.buildId);
        tolvan::sql_fundamentals::ProductFamily family(tolvan::sql_fundamentals::Product(productId), build.dlcs);
        tolvan::cloud_storage::CloudSynchronization cloudSynchronization(productId);
        // These four objects are declared outside the try block because the record below needs
        // them even after an exception. If reading the manifest throws, miniManifest is still the
        // default-constructed one.
        tolvan::offline_products::MiniManifestContents miniManifest;
        try {
            internals::ProductTransaction transaction(database);
            session >> tolvan::sql_fundamentals::noThrowMissingEntity >> languages;
            session >> tolvan::sql_fundamentals::noThrowMissingEntity >> family;
            // One check covers both reads above. On failure the session is reset and the pass goes
            // on, so the cloud synchronization and the manifest are still read for this product.
            if (tolvan::sql_fundamentals::isFailure(session.errorType())) {
                Logger::Warning("Could not retrieve available product languages or product family for '{}': {} ({})",
                                productId.str(), fmt::streamed(session.errorType()), session.errorMessage());
                session.reset();
            }
            session >> tolvan::sql_fundamentals::noThrowMissingEntity >> cloudSynchronization;
            session.reset();
            miniManifest = tolvan::offline_products::MiniManifestContents(product.installPath(), productId, false);
            for (const auto& member : family.family()) {
                // Skips the product itself and members that already have a name, so a known title
                // is not overwritten. With product 10 and members 10, 11 (named) and 12
                // (nameless), only 12 goes on to the manifest lookup.
                if (member.id() == productId || member.name()) {
                    continue;
                }
                // Only the content's own name will do: the base game's would name every content alike.
                const auto named = miniManifest.dlcs.find(member.id());
                // A content that the manifest lacks, or lists with an empty name, stays nameless
                // in the database; the next call tries it again.
                if (named != miniManifest.dlcs.end() && !named->second.empty()) {
                    tolvan::task::internals::storeProductTitle(session, member.id(), named->second);
                }
            }
            // Reached only if nothing above threw; an exception skips the commit for this
            // product's titles, while those committed in earlier passes are not touched.
            transaction.commit();
        } catch (const std::exception& error) {
            // Takes exceptions from the database reads and title writes too, not just from the
            // manifest, so the error text tells which step failed.
            Logger::Warning("Failed to get mini-manifest for product '{}' for the product presentation data. {}",
                            productId.str(), error.what());
        }
        const auto found = states.find(productId);
        // A product without an entry in the states gets a ProductState made from its id alone, so
        // the record can be built without a special case.
        const auto state =
            found != states.end() ? found->second : tolvan::product_modification::ProductState(productId);
        const auto& configuration = product.configuration;
        result.push_back(std::make_shared<tolvan::ui::ProductPresentationData>(
            build, miniManifest, state.installationState(), state.operationState(), languages, product.settings,
            cloudSynchronization, configuration.isCloudSavesSupported(), configuration.isOverlaySupported(),
            configuration.isCloudStorageBackupDownloadEnabled(), family));
    }
    return result;
}

tolvan::fundamentals::Optional<tolvan::website_data::InstallationData>
ClientCore::installationData(const ProductId& productId) const
{
    return m_installationDataProvider->get(productId);
}

void ClientCore::handleInstallationDataUpdate(const tolvan::website_data::InstallationData& data)
{
    // The notification goes out whatever the result, so listeners have to look at the result
    // themselves. The lambda holds its own copy of the data because it may run after the caller's
    // reference has gone.
    m_notificationQueue.enqueue(makeCoreNotification<InstallationScreenDataListener>(
        [data](InstallationScreenDataListener* listener) { listener->onInstallationScreenDataFetched(data); }));
    // Only a complete answer is worth keeping: anything else is asked for again next time.
    if (data.result() == tolvan::website_data::InstallationData::Result::Success) {
        m_installationDataProvider->update(data);
    }
}

void ClientCore::clearInstallationDataCache(const tolvan::fundamentals::Optional<ProductId>& productId)
{
    m_installationDataProvider->purge(productId);
}

// A release key that does not convert to a product id skips both the fetch and the installation
// screen, yet the page is still announced as ready. For a key that converts, the fetch is
// requested before the screen and before that announcement.
void ClientCore::prepareLauncherModeAdhocData(const tolvan::ui::LauncherModeProduct& product)
{
    if (const auto productId = tolvan::fundamentals::tryToProductId(product.releaseKey)) {
        fetchGameViewInformation(*productId, tolvan::preferences::Preferences::Instance().language(), true, true, true);
        if (product.showInstallationScreen) {
            handleShowInstallationScreenEvent(*productId, product.loginType);
        }
    }
    m_notificationQueue.enqueue(makeCoreNotification<GameViewManagementListener>(
        [](GameViewManagementListener* listener) { listener->onClientPageInitializationReady(); }));
}

}  // namespace TolvanClient
