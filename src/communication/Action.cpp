/*
 * Holds the out-of-line destructors and constructors of the action base classes, and the
 * comparison of two actions by platform alone.
 */
#include "communication/Action.h"

#include "communication/ActionVisitor.h"

namespace tolvan::communication {

ActionVisitor::~ActionVisitor() = default;

Action::~Action() = default;

PlatformAction::PlatformAction(fundamentals::SupportedPlatform platform) : m_platform(std::move(platform)) {}

bool samePlatform(const PlatformAction& left, const PlatformAction& right)
{
    return left.platform() == right.platform();
}

// The base is initialised first, so it reads the platform before the key is moved from.
GameAction::GameAction(fundamentals::GameReleaseKey key) : PlatformAction(key.platform()), m_key(std::move(key)) {}

}  // namespace tolvan::communication
