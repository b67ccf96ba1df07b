#pragma once

#include "content_system_base/ContentSystemErrors.h"

#include <exception>
#include <string>

namespace tolvan::content_system {

// A content-system service or CDN exchange that gave no usable answer; keeps the HTTP status the
// failure is reported with.
class ServerProblemError : public content_system_base::ContentSystemError {
public:
    ServerProblemError(const std::string& message, int httpStatus);
    ServerProblemError(const std::string& message, int httpStatus, const std::exception& root);

    int httpStatus() const { return m_httpStatus; }

private:
    int m_httpStatus;
};

}  // namespace tolvan::content_system
