/*
 * Carries a changed branch password through three steps in a fixed order: store it, publish a
 * pending status when a password was given, then ask for the game-view information. storePassword
 * swallows standard exceptions after logging them, so a failed store does not stop the two later
 * steps. Database work runs under separately opened TolvanDb objects, one for dropping the cached
 * list and one for writing the settings, and the product lock covers only the second.
 */
#include "client/app/PrivateChannelPasswordController.h"

#include "communication/Actions.h"
#include "content_system/BuildsList.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"

#include <exception>
#include <memory>

namespace tolvan::client::app {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;

namespace {

void forgetCachedBuildsList(const ProductId& productId)
{
    TolvanDb db("PrivateChannelPasswordController clear cache build list");
    const content_system::BuildsList cached(productId);
    // The entry is looked up by a list built from the product id alone, and the delete is skipped
    // when nothing is cached. An exception here leaves before release() and ends in
    // storePassword's catch.
    if (sql_fundamentals::hasEntry(db.session(), cached)) {
        sql_fundamentals::deleteEntry(db.session(), cached);
    }
    db.release();
}

}  // namespace

PrivateChannelPasswordController::PrivateChannelPasswordController(QObject* parent) : QObject(parent) {}

PrivateChannelPasswordController::~PrivateChannelPasswordController() = default;

void PrivateChannelPasswordController::handlePrivateChannelPasswordChange(
    const ProductId& productId, const fundamentals::Optional<std::string>& password)
{
    // Only whether a password was given is ever written down, never the password.
    Logger::Info("Private branch password {} for product {}.", password ? "<set>" : "cleared", productId.str());
    storePassword(productId, password);
    // This tests whether a password is present, so clearing one publishes no pending status but
    // still triggers the fetch below.
    if (password) {
        updateStatus(productId, pendingStatus);
    }
    emit fetchGameViewInformation(productId);
}

void PrivateChannelPasswordController::storePassword(const ProductId& productId,
                                                     const fundamentals::Optional<std::string>& password)
{
    try {
        // Forgotten first, so that the next fetch asks again even when the settings cannot be stored.
        forgetCachedBuildsList(productId);
        // Held until the end of the try block, so reading the settings, changing them and writing
        // them back happen under one lock in both branches.
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(productId, "PrivateChannelPasswordController");
        auto& installedProducts = product_management::InstalledProducts::Instance();
        if (installedProducts.hasProduct(productId)) {
            // A local object is edited; the installed set receives the new password only through
            // store(), which takes the lock as an argument.
            product_management::InstalledProduct product = installedProducts.product(productId);
            product.settings.branchPassword = password;
            TolvanDb db("PrivateChannelPasswordController store update product setting");
            installedProducts.store(product, lock, db.session());
            db.release();
        } else {
            TolvanDb db("PrivateChannelPasswordController store new product setting");
            // Starting from the stored row, or defaults when there is none, lets the write below
            // replace the password while carrying the other settings along.
            product_management::ProductSettings settings =
                product_management::ProductSettings::storedSettingsOrDefault(GameReleaseKey(productId), db.session());
            settings.branchPassword = password;
            db.session() << settings;
            db.release();
        }
    } catch (const std::exception& error) {
        Logger::Error("Unable to persist password for product {}. {}", productId.str(),
                      error_handling::shortErrorMessage(error));
    }
}

void PrivateChannelPasswordController::updateStatus(const ProductId& productId, const std::string& status)
{
    publishAction(
        std::make_unique<communication::SendPrivateChannelPasswordStatusAction>(GameReleaseKey(productId), status));
}

}  // namespace tolvan::client::app
