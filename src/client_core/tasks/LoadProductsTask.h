#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/ClientTask.h"

#include <Poco/BasicEvent.h>
#include <Poco/EventArgs.h>
#include <Poco/Mutex.h>

#include <string>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::task {

// The second start-up step: takes the installed products, imports the product the client was
// started for when the database does not know it yet, checks each product's mini-manifest (an
// idle product without one is marked as missing it), clears each game's leftover redistributables
// folder and raises productsLoadedEvent unless it was aborted.
class LoadProductsTask : public scheduling::ClientTask {
public:
    // Raised with empty arguments on the sub-system's thread, the task as sender.
    Poco::BasicEvent<const Poco::EventArgs, Poco::FastMutex> productsLoadedEvent;

    // The product and folder the client was started for, or an empty id and folder.
    LoadProductsTask(fundamentals::ProductId productId, std::string folder,
                     http::AuthenticatedRequestSender& requestSender);

    std::string idString() const override;
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(fundamentals::AbortReason reason) override;

    void loadAllGames();
    // True for a product given at start that is neither installed nor under an operation.
    bool shouldAttemptInitialProductImport() const;
    // True when the product given at start was imported and joined the products worked on.
    bool attemptImportInitialProduct();

protected:
    ~LoadProductsTask() override;
    void doWorkImpl() override;

private:
    fundamentals::ProductId m_productId;
    std::string m_folder;
    fundamentals::AbortSignal m_abortSignal;
    std::vector<product_management::InstalledProduct> m_products;
    http::AuthenticatedRequestSender& m_requestSender;
};

}  // namespace tolvan::task
