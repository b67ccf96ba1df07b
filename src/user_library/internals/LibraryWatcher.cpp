/*
 * Turns the end of an object's life into a published action: the constructor only stores the
 * platform, and the destructor builds the action from it, so no holder has to signal completion
 * itself.
 */
#include "user_library/internals/LibraryWatcher.h"

#include "external_platform_actions/ImportActions.h"
#include "service_library/Logger.h"

#include <memory>
#include <utility>

namespace tolvan::user_library::internals {

using service_library::Logger;

LibraryWatcher::LibraryWatcher(fundamentals::SupportedPlatform platform) : m_platform(std::move(platform)) {}

LibraryWatcher::~LibraryWatcher()
{
    // A destructor is noexcept by default, so an exception leaving it would end the process; a
    // failure to build or publish the action is logged here instead.
    try {
        publishAction(std::make_unique<external_platforms::SubscriptionLibraryOperationsFinishedAction>(m_platform));
        Logger::Debug("Library watcher will publish SubscriptionLibraryOperationsFinishedAction for platform '{}'.",
                      m_platform);
    } catch (...) {
        Logger::Error("Failed to publish SubscriptionLibraryOperationsFinishedAction for platform '{}'.", m_platform);
    }
}

}  // namespace tolvan::user_library::internals
