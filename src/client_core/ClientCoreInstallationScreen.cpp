/*
 * Decides what follows a request to install a game, and gathers the stored data for the
 * installation screen. A request queues the game's view and goes on only for a product that is
 * neither installed nor being worked on. One InstallationScreenHandler at a time then drives the
 * rest: its signals make the core queue a form or the screen. These connections are direct, so
 * core methods run inside the handler's own calls, and a finished handler is therefore parked in
 * m_removedInstallationScreenHandler. Views, forms and the screen all leave here as notifications
 * in m_notificationQueue.
 */
#include "client_core/ClientCore.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/InstallationScreenDataListener.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "content_system/BuildsList.h"
#include "controls/InstallationScreenHandler.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductModificationTarget.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

// The installation screen: the game's view first, a stale request of the command line cleared, the
// sign-in or registration form when needed, then the screen itself; and the screen's data.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::product_modification::ProductState;
using tolvan::service_library::Logger;

namespace {

// A command-line install leaves the product as "install requested" until its page takes over; a
// screen request for it starts afresh.
bool isStaleInstallRequest(const ProductState& state)
{
    // Both halves must match. A product in RequestInstall with some other operation is not stale:
    // its rows stay, and the caller stops after the game's view.
    return state.installationState() == ProductInstallationState::RequestInstall &&
           state.operationState() == ProductOperationState::InstallPending;
}

// Publishes the form's action on the main thread, for the product's release key when there is one.
template <typename FormAction>
CoreNotification<tolvan::communication::ActionPublisher>
installationScreenFormNotification(const tolvan::fundamentals::Optional<ProductId>& productId)
{
    // Stays empty without a product, and the action is then published with an empty key.
    tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey> key;
    if (productId) {
        key = tolvan::fundamentals::GameReleaseKey(*productId);
    }
    // The key is captured by value because the notification outlives this call; the action itself
    // is created only when the notification runs.
    return makeCoreNotification<tolvan::communication::ActionPublisher>(
        [key](tolvan::communication::ActionPublisher* publisher) {
            publisher->publishAction(std::make_unique<FormAction>(key));
        });
}

}  // namespace

// Example: a stored RequestInstall/InstallPending row is deleted and the state becomes
// None/Nothing, so a product that is not installed gets a handler. If the lock is refused, the row
// and the state stay as they were and only the game's view is queued.
void ClientCore::handleShowInstallationScreenEvent(const ProductId& productId,
                                                   tolvan::frontend_communication::LoginTypes loginType)
{
    // These values stand when no row is stored, so a product without a row counts as idle in the
    // check further down.
    ProductState state(productId, ProductInstallationState::None, ProductOperationState::Nothing);
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::handleShowInstallationScreenEvent");
        if (tolvan::sql_fundamentals::hasEntry(database.session(), state)) {
            database.session() >> state;
        }
        database.release();
    }
    if (isStaleInstallRequest(state)) {
        try {
            // Declared before the database, so it is destroyed after it: the product stays locked
            // across both deletions.
            const auto lock = tolvan::product_management::ProductLocker::Instance().lock(
                productId, "ClientCore::handleShowInstallationScreenEvent");
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "ClientCore::handleShowInstallationScreenEvent -- cleanup installGame hack");
            tolvan::sql_fundamentals::deleteEntry(database.session(), state);
            // The check below reads this local copy, not the database. Without the reset, the
            // request just cleared would still end there with the game's view only.
            state = ProductState(productId, ProductInstallationState::None, ProductOperationState::Nothing);
            tolvan::sql_fundamentals::deleteEntry(database.session(),
                                                  tolvan::product_management::ProductModificationTarget(productId));
            database.release();
        } catch (const tolvan::product_management::ProductLockError& error) {
            // Whoever holds the lock is working on the product: its rows stay, and the request
            // goes on as for a product being modified, which shows the game's view only.
            Logger::Warning("The stale installation request of product '{}' was not cleared: {}", productId.str(),
                            error.what());
        }
    }
    // Queued ahead of the check, so that installed and busy products get their view too, and ahead
    // of anything the handler may queue.
    m_notificationQueue.enqueue(makeCoreNotification<InstallationScreenDataListener>(
        [productId](InstallationScreenDataListener* listener) { listener->onShowGameViewScreenRequest(productId); }));
    if (state.installationState() != ProductInstallationState::None ||
        state.operationState() != ProductOperationState::Nothing ||
        tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        return;
    }
    // The handler keeps the product and login type it was created with. A request that comes while
    // one is held changes neither; its own login type is dropped with it.
    if (!m_installationScreenHandler) {
        m_installationScreenHandler = std::make_unique<tolvan::controls::InstallationScreenHandler>(
            productId, m_userOnlineState, m_requestSender, m_genericRunner, loginType);
        auto* handler = m_installationScreenHandler.get();
        connect(handler, &tolvan::controls::InstallationScreenHandler::launchInstallationScreen, this,
                &ClientCore::launchInstallationScreen, Qt::DirectConnection);
        // The lambda turns the signal's product into the optional that showLoginForm takes, so a
        // form asked for by the handler carries a release key.
        connect(
            handler, &tolvan::controls::InstallationScreenHandler::showLoginForm, this,
            [this](const ProductId& id) { showLoginForm(id); }, Qt::DirectConnection);
        connect(
            handler, &tolvan::controls::InstallationScreenHandler::showRegisterForm, this,
            [this](const ProductId& id) { showRegisterForm(id); }, Qt::DirectConnection);
        // Covers a page that finishes loading after the handler was made; a page loaded earlier is
        // handled at the end of this method.
        connect(this, &ClientCore::pageContentLoaded, handler,
                &tolvan::controls::InstallationScreenHandler::pageContentLoaded, Qt::DirectConnection);
        connect(handler, &tolvan::controls::InstallationScreenHandler::failedInstallationScreen, this,
                &ClientCore::removeInstallationScreenHandler, Qt::DirectConnection);
    } else if (!m_installationScreenHandler->isDone()) {
        Logger::Warning("There is already an installation screen request in progress for product '{}'. Omitting the "
                        "request for product '{}'.",
                        m_installationScreenHandler->productId().str(), productId.str());
    } else {
        // Done, but not yet moved out by removeInstallationScreenHandler: the slot is still taken,
        // so no second handler is made.
        Logger::Warning("There is already an installation screen request finishing for product '{}'. Omitting the "
                        "request for product '{}'.",
                        m_installationScreenHandler->productId().str(), productId.str());
    }
    if (m_pageContentLoaded) {
        // A signal sent within this call runs its slot at once and may empty
        // m_installationScreenHandler before the call returns, so the member must not be used
        // after it without a new check.
        m_installationScreenHandler->pageContentLoaded();
    }
}

void ClientCore::launchInstallationScreen(const ProductId& productId)
{
    // The screen is queued before the handler is given up; the notification holds its own copy of
    // the id.
    showInstallationScreen(productId);
    removeInstallationScreenHandler();
}

void ClientCore::showInstallationScreen(const ProductId& productId)
{
    m_notificationQueue.enqueue(
        makeCoreNotification<InstallationScreenDataListener>([productId](InstallationScreenDataListener* listener) {
            listener->onShowInstallationScreenRequest(productId);
        }));
}

void ClientCore::showLoginForm(const tolvan::fundamentals::Optional<ProductId>& productId)
{
    m_notificationQueue.enqueue(
        installationScreenFormNotification<tolvan::communication::ShowLoginFormAction>(productId));
}

void ClientCore::showRegisterForm(const tolvan::fundamentals::Optional<ProductId>& productId)
{
    m_notificationQueue.enqueue(
        installationScreenFormNotification<tolvan::communication::ShowRegisterFormAction>(productId));
}

void ClientCore::removeInstallationScreenHandler()
{
    // Called from inside one of the handler's signals, so it is not destroyed here; a deferred
    // delete could run after the core and its runner are gone.
    if (m_installationScreenHandler) {
        // The assignment destroys the handler parked before, so at most one is kept. The null
        // check matters: a second call with no current handler would otherwise move null in and
        // destroy the parked one, perhaps while its signal is still running.
        m_removedInstallationScreenHandler = std::move(m_installationScreenHandler);
    }
}

void ClientCore::handleLoginPopupClosed()
{
    // Ends the request under way, so that the next one can create a new handler. Does nothing when
    // no handler is held.
    removeInstallationScreenHandler();
}

// Passes on what is stored for the product. Details and builds are looked up independently, and
// either may reach the provider empty.
void ClientCore::handleInstallationScreenDataRequest(const ProductId& productId)
{
    const auto language = tolvan::preferences::Preferences::Instance().language();
    OptionalProductDetails details;
    // Details are looked up by language as well: those stored in another language only do not
    // count after the preference changes.
    if (tolvan::website_data_legacy::hasProductDetails(productId, language)) {
        details = tolvan::website_data_legacy::storedProductDetails(productId, language,
                                                                    "InstallDataScreenRequest - ProductDetails");
    }
    tolvan::fundamentals::Optional<tolvan::content_system::BuildsList> buildsList;
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("InstallDataScreenRequest - BuildsList");
        // Built from the id alone to find the row; it is copied to buildsList only once filled, so
        // an empty optional means that no list is stored.
        tolvan::content_system::BuildsList stored(productId);
        if (tolvan::sql_fundamentals::hasEntry(database.session(), stored)) {
            database.session() >> stored;
            buildsList = stored;
        }
        database.release();
    }
    // Called after the block above has ended, so its database object is gone by the time the
    // provider starts.
    m_installationDataProvider->retrieve(productId, buildsList, details, false);
}

}  // namespace TolvanClient
