#pragma once

#include "fundamentals/Optional.h"

#include <string>

class QVariant;

namespace tolvan::fundamentals::internals {

// Optional values as Qt variants: an empty value is an invalid (null) variant, a text a QString.
struct ToVariant {
    QVariant operator()(NullOpt) const;
    QVariant operator()(const Optional<std::string>& value) const;
};

}  // namespace tolvan::fundamentals::internals
