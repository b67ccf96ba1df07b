#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>
#include <utility>

namespace tolvan::json {

// The error of the JSON layer: a traced error whose message is taken unchanged.
class JsonError : public error_handling::TracedError {
public:
    explicit JsonError(std::string message) : TracedError(std::move(message)) {}
    JsonError(std::string message, const std::exception& root) : TracedError(std::move(message), root) {}
};

}  // namespace tolvan::json
