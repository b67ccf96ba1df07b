/*
 * Answers requests for a product's installation data from the cache, or fetches it in the
 * background, one product at a time. retrieve() chooses between the cache, a fetch and a request
 * for the missing inputs; fetch() queues produceInstallationData(), which works on copies of its
 * inputs. That job reads the stored manifest and settings, repeats the fetch while a chosen build
 * or branch is refused, then stores new DLC rows and the manifest. Its result waits until
 * serviceCalls() runs the consumer, which updates the cache and then emits the signal, so nothing
 * arrives unless serviceCalls() is called regularly.
 */
#include "client_core/tasks/InstallationDataProvider.h"

#include "client_core/jobs/JobEventHandler.h"
#include "client_core/tasks/FetchInstallationData.h"
#include "content_system/RepositoryManifest.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"

#include <exception>

namespace TolvanClient {

namespace {

using tolvan::content_system::build_selection::RemoteManifestStatus;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductSettings;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;
using tolvan::website_data::InstallationData;

// Writes the settings where produceInstallationData() looks for them next time: inside the
// installed product's entry when there is one, otherwise as a settings row of their own. A key
// that is no product id takes the second way too.
void storeInstallationProductSettings(const ProductSettings& settings)
{
    TolvanDb db("InstallationData - storeProductSettings");
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    const auto productId = tolvan::fundamentals::tryToProductId(settings.key());
    if (productId && installed.hasProduct(*productId)) {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(
            *productId, "InstallationData - storeProductSettings");
        // The product is read only once its lock is held, so that storing it back changes the
        // settings without undoing what an earlier lock holder wrote to its other fields.
        auto product = installed.product(*productId);
        product.settings = settings;
        installed.store(product, lock, db.session());
    } else {
        db.session() << settings;
    }
    db.release();
}

// Retries without the user's chosen build, then without the chosen branch, but only when the builds
// list was fetched: a list that could not be fetched says nothing about the choice.
InstallationData fetchInstallationDataWithRetries(tolvan::http::AuthenticatedRequestSender& sender,
                                                  const tolvan::fundamentals::AbortSignal& abort,
                                                  ProductSettings settings,
                                                  const tolvan::website_data_legacy::ProductDetails& details,
                                                  const tolvan::content_system::BuildsList& buildsList,
                                                  tolvan::content_system::RepositoryManifest& manifest,
                                                  std::uint8_t& generation)
{
    // Runs at most three times, since each repeat clears one choice and nothing sets it again.
    // With a build and a branch both chosen and refused, the first pass clears the build, the
    // second the branch, and the third returns its result whatever it is.
    while (true) {
        tolvan::fundamentals::Optional<RemoteManifestStatus> status;
        InstallationData data = ContentSystem::Tasks::fetchInstallationData(sender, abort, settings, details,
                                                                            buildsList, manifest, generation, status);
        // An empty `status` counts as a refusal too; only FetchFailed keeps the choice. `status`
        // is declared inside the loop so that no pass sees the value of the one before.
        const bool choiceRefused = data.result() == InstallationData::Result::BuildSelectionError &&
                                   !(status && *status == RemoteManifestStatus::FetchFailed);
        if (choiceRefused && settings.selectedBuildId) {
            Logger::Warning("Failed to fetch installation data. Will retry after clearing selected build ID ({}).",
                            *settings.selectedBuildId);
            // The cleared choice is stored before the repeat, so it stays cleared even when the
            // next pass fails or throws. `settings` is this function's own copy and carries the
            // change into that pass.
            settings.selectedBuildId = tolvan::fundamentals::nullOpt;
            storeInstallationProductSettings(settings);
        } else if (choiceRefused && settings.selectedBranch) {
            Logger::Warning("Failed to fetch installation data. Will retry after clearing selected branch ({}).",
                            *settings.selectedBranch);
            settings.selectedBranch = tolvan::fundamentals::nullOpt;
            storeInstallationProductSettings(settings);
        } else {
            return data;
        }
    }
}

InstallationData produceInstallationData(tolvan::http::AuthenticatedRequestSender& sender,
                                         const tolvan::fundamentals::AbortSignal& abort, const ProductId& productId,
                                         const tolvan::content_system::BuildsList& buildsList,
                                         const tolvan::website_data_legacy::ProductDetails& details)
{
    tolvan::content_system::RepositoryManifest manifest(productId, "", "");
    {
        // Starts from the manifest an earlier run stored. The look-up's result is dropped because
        // a product without a row simply goes on with the manifest as constructed. The block ends
        // this connection before the fetch begins.
        TolvanDb db("InstallationDataProvider::fetch retrieve repository manifest");
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), manifest);
        db.release();
    }
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    const ProductSettings settings =
        installed.hasProduct(productId)
            ? installed.product(productId).settings
            : ProductSettings::storedSettingsOrDefault(tolvan::fundamentals::GameReleaseKey(productId));
    // Set by the fetch, together with `manifest`. With 0 or 1 no manifest is stored below; with 2
    // and a filled manifest it is.
    std::uint8_t generation = 0;
    InstallationData data =
        fetchInstallationDataWithRetries(sender, abort, settings, details, buildsList, manifest, generation);
    {
        TolvanDb db("InstallationDataProvider::fetch store DLCs");
        const tolvan::sql_fundamentals::DatabaseSessionLockGuard guard("InstallationDataProvider::fetch store DLCs",
                                                                       db.session());
        for (const auto& key : data.downloadableContents) {
            // Keys that are no product id are passed over, and a DLC that already has a row keeps
            // it, so a repeated fetch adds nothing twice.
            const auto dlcId = tolvan::fundamentals::tryToProductId(key);
            if (!dlcId) {
                continue;
            }
            const tolvan::sql_fundamentals::Product dlc(*dlcId, tolvan::fundamentals::nullOpt, productId);
            if (!tolvan::sql_fundamentals::hasEntry(db.session(), dlc)) {
                db.session() << dlc;
            }
        }
        db.release();
    }
    if (generation > 1) {
        // An empty manifest is not written, so it cannot replace one stored earlier.
        if (manifest.isEmpty()) {
            Logger::Warning("Non-generation 1 repository manifest (product '{}') should not be empty.",
                            productId.str());
        } else {
            TolvanDb db("InstallationDataProvider::fetch store repository manifest");
            db.session() << manifest;
            db.release();
        }
    }
    Logger::Info("Fetching InstallationData for product '{}' completed with result '{:n}'", productId.str(),
                 data.result());
    return data;
}

}  // namespace

void InstallationDataStoragable::serializeToDB(const std::vector<InstallationData>&) {}

// Leaves the vector as it came, so loading adds no entries.
void InstallationDataStoragable::deserializeFromDB(std::vector<InstallationData>&) {}

InstallationDataProvider::InstallationDataProvider(tolvan::http::AuthenticatedRequestSender& sender,
                                                   std::shared_ptr<InstallationDataStoragable> storage)
    : PersistentCache(std::move(storage)), m_sender(sender),
      m_executor(std::make_unique<tolvan::scheduling::OperationExecutor>("Installation Data Fetcher", 1))
{
    // Lets Qt carry a ProductId through queued connections, which productDataRequired may be
    // connected with.
    registerProductIdMetaType();
}

InstallationDataProvider::~InstallationDataProvider()
{
    // The executor goes first, while the cache and the signals that its consumers reach through
    // `this` still exist.
    m_executor.reset();
}

void InstallationDataProvider::retrieve(
    const ProductId& productId, const tolvan::fundamentals::Optional<tolvan::content_system::BuildsList>& buildsList,
    const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details, bool refresh)
{
    const auto cached = get(productId);
    // With `refresh` the cached entry is passed over but not removed. A caller that comes back
    // with the missing inputs must pass `refresh` again, or a cached entry answers instead of the
    // fetch.
    if (!refresh && cached) {
        emit installationDataFetched(*cached);
        return;
    }
    // Details without their extended properties count as missing, just like no details at all.
    const bool detailsComplete = details && details->hasExtendedProperties();
    if (buildsList && detailsComplete) {
        fetch(productId, *buildsList, *details);
        return;
    }
    Logger::Info("Installation data of product {} needs its data: builds list {}, product details {}.", productId.str(),
                 buildsList ? "available" : "required", detailsComplete ? "available" : "required");
    emit productDataRequired(productId);
}

void InstallationDataProvider::serviceCalls()
{
    m_executor->runConsumers();
}

void InstallationDataProvider::fetch(const ProductId& productId, const tolvan::content_system::BuildsList& buildsList,
                                     const tolvan::website_data_legacy::ProductDetails& details)
{
    auto& sender = m_sender;
    // The producer runs after this call may have returned, so it holds copies of its inputs; the
    // sender is held by reference and must outlive the executor. A producer that throws leaves the
    // cache as it is and emits no signal.
    m_executor->runProducer(
        "fetching InstallationData for productId " + productId.str(),
        [&sender, productId, buildsList, details](const tolvan::fundamentals::AbortSignal& abort) {
            return produceInstallationData(sender, abort, productId, buildsList, details);
        },
        [this](InstallationData&& data) {
            // The cache comes before the signal, so that a slot calling retrieve() can already
            // find the new entry.
            update(data);
            emit installationDataFetched(data);
        },
        [productId](const std::exception& error) {
            Logger::Error("Fetching Builds List for product '{}' had an error. {}", productId.str(),
                          tolvan::error_handling::shortErrorMessage(error));
        });
}

}  // namespace TolvanClient
