#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>
#include <utility>

namespace tolvan::user_library::internals {

// A stored or pushed text that does not make a value of its typed game piece.
class GamePieceDeserializationFailure : public error_handling::TracedError {
public:
    explicit GamePieceDeserializationFailure(std::string message) : TracedError(std::move(message)) {}
    GamePieceDeserializationFailure(std::string message, const std::exception& root)
        : TracedError(std::move(message), root)
    {
    }
};

}  // namespace tolvan::user_library::internals
