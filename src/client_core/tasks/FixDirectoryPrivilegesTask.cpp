#include "client_core/tasks/FixDirectoryPrivilegesTask.h"

#include "error_handling/TracedError.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <chrono>
#include <exception>
#include <unordered_map>

namespace TolvanClient {

using tolvan::product_modification::ProductInstallationState;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

FixDirectoryPrivilegesTask::FixDirectoryPrivilegesTask() = default;

FixDirectoryPrivilegesTask::~FixDirectoryPrivilegesTask() = default;

std::string FixDirectoryPrivilegesTask::idString() const
{
    return "FixDirectoryPrivilegesTask";
}

tolvan::scheduling::AnonymousModeReaction FixDirectoryPrivilegesTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId FixDirectoryPrivilegesTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::offlineGames;
}

bool FixDirectoryPrivilegesTask::isPeriodicallyScheduled() const
{
    return false;
}

void FixDirectoryPrivilegesTask::onAuthLost() {}

void FixDirectoryPrivilegesTask::abort(tolvan::fundamentals::AbortReason) {}

void FixDirectoryPrivilegesTask::doWorkImpl()
{
    bool storedAny = true;
    while (storedAny) {
        storedAny = false;
        const auto products = tolvan::product_management::InstalledProducts::Instance().products();
        std::unordered_map<tolvan::fundamentals::ProductId, tolvan::product_modification::ProductState> states;
        {
            TolvanDb db("FixDirectoryPrivilegesTask::doWorkImpl retrieve states");
            states = tolvan::product_modification::allProductStatesByProductId(db.session());
            db.release();
        }
        for (const auto& product : products) {
            const auto found = states.find(product.productId());
            auto state =
                found != states.end() ? found->second : tolvan::product_modification::ProductState(product.productId());
            if (state.installationState() == ProductInstallationState::OfflineUnplayable) {
                storedAny = fixInstallationDirPrivileges(product, state) || storedAny;
            }
        }
    }
}

bool FixDirectoryPrivilegesTask::fixInstallationDirPrivileges(
    const tolvan::product_management::InstalledProduct& product, tolvan::product_modification::ProductState state)
{
    bool stored = false;
    state.setInstallationState(ProductInstallationState::Offline);
    try {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(
            product.productId(), "fixInstallationDirPrivileges", std::chrono::milliseconds(60000));
        TolvanDb db("FixDirectoryPrivilegesTask::fixInstallationDirPrivileges store state " +
                    product.productId().str());
        db.session() << state;
        db.release();
        stored = true;
    } catch (const tolvan::product_management::ProductNotFoundError& error) {
        Logger::Error("FixDirectoryPrivilegesTask failed updating the product: {}",
                      tolvan::error_handling::shortErrorMessage(error));
    } catch (const tolvan::product_management::ProductLockError& error) {
        Logger::Error("FixDirectoryPrivilegesTask failed locking product: {}",
                      tolvan::error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("FixDirectoryPrivilegesTask failed persisting new product state: {}",
                      tolvan::error_handling::shortErrorMessage(error));
    }
    productFixedEvent.notify(this, product.productId());
    return stored;
}

}  // namespace TolvanClient
