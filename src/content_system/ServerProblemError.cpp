/*
 * Builds the exception for a failed service exchange, handing message and optional cause to the
 * base class and storing the HTTP status unchecked.
 */
#include "content_system/ServerProblemError.h"

namespace tolvan::content_system {

ServerProblemError::ServerProblemError(const std::string& message, int httpStatus)
    : ContentSystemError(message), m_httpStatus(httpStatus)
{
}

ServerProblemError::ServerProblemError(const std::string& message, int httpStatus, const std::exception& root)
    : ContentSystemError(message, root), m_httpStatus(httpStatus)
{
}

}  // namespace tolvan::content_system
