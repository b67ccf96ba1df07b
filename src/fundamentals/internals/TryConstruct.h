#pragma once

#include "fundamentals/Optional.h"
#include "service_library/Logger.h"

#include <exception>
#include <utility>

namespace tolvan::fundamentals::internals {

// Constructs a T, or gives an empty Optional (and logs a warning) when construction throws; nothing
// propagates. For example a Path from text that may be empty or malformed.
template <typename T>
struct TryConstruct {
    template <typename... Args>
    Optional<T> operator()(Args&&... args) const noexcept
    {
        try {
            return Optional<T>(InPlace{}, std::forward<Args>(args)...);
        } catch (const std::exception& error) {
            service_library::Logger::Warning("Failed to construct requested object. {}", error.what());
        } catch (...) {
            service_library::Logger::Warning(
                "Failed to construct requested object. An unknown error prevented construction.");
        }
        return nullOpt;
    }
};

}  // namespace tolvan::fundamentals::internals
