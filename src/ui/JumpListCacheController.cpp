#include "ui/JumpListCacheController.h"

#include <utility>

namespace tolvan::ui {

JumpListCacheController::JumpListCacheController(scheduling::OperationExecutor& /*executor*/,
                                                 std::function<unsigned long long()> userId)
    : m_userId(std::move(userId))
{
}

}  // namespace tolvan::ui
