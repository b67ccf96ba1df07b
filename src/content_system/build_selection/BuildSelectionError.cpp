/*
 * Builds the errors of build selection: message and optional cause go to the base class, and the
 * status that callers branch on is stored here.
 */
#include "content_system/build_selection/BuildSelectionError.h"

namespace tolvan::content_system::build_selection {

BuildSelectionError::BuildSelectionError(const std::string& message, RemoteManifestStatus status)
    : ContentSystemError(message), m_status(status)
{
}

BuildSelectionError::BuildSelectionError(const std::string& message, const std::exception& root,
                                         RemoteManifestStatus status)
    : ContentSystemError(message, root), m_status(status)
{
}

}  // namespace tolvan::content_system::build_selection
