#pragma once

#include <chrono>

namespace Poco::Dynamic {
class Var;
}  // namespace Poco::Dynamic

namespace tolvan::fundamentals::poco::internals {

// A duration as the dynamic value that JSON objects store: its count of seconds as a signed
// 64-bit integer. Used with Optional::map.
struct ToVar {
    Poco::Dynamic::Var operator()(const std::chrono::seconds& value) const;
};

}  // namespace tolvan::fundamentals::poco::internals
