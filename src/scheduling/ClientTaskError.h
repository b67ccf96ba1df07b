#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace tolvan::scheduling {

// A task that ended in failure.
class ClientTaskError : public error_handling::TracedError {
public:
    explicit ClientTaskError(const std::string& message);
};

// A task that could not reach a service: logged and raised as the sub-system's taskError, not
// reported.
class TaskConnectionError : public ClientTaskError {
public:
    explicit TaskConnectionError(const std::string& message);
};

}  // namespace tolvan::scheduling
