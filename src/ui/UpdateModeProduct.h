#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <string>

namespace tolvan::ui {

// The product the client was started to update (update mode). The branch password is a secret:
// it is never written to a log.
struct UpdateModeProduct {
    fundamentals::ProductId productId;
    fundamentals::Optional<std::string> gameName;
    fundamentals::Optional<std::uint64_t> buildId;
    fundamentals::Optional<std::string> branch;
    fundamentals::Optional<std::string> branchPassword;
};

}  // namespace tolvan::ui
