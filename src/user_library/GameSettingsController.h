#pragma once

#include "product_management/ProductBuildIdentification.h"

#include <functional>
#include <utility>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Applies the per-game settings the pages change; a changed build is handed to the update callback.
// No page sends such a change yet, so it holds the callback and waits.
class GameSettingsController {
public:
    using UpdateCallback = std::function<void(const product_management::ProductBuildIdentification&)>;

    GameSettingsController(scheduling::OperationExecutor& executor, UpdateCallback update)
        : m_executor(executor), m_update(std::move(update))
    {
    }

private:
    scheduling::OperationExecutor& m_executor;
    UpdateCallback m_update;
};

}  // namespace tolvan::user_library
