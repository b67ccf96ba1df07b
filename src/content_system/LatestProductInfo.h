#pragma once

#include "content_system/AvailableProductLanguages.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace tolvan::content_system {

// The selected build of a product without its files: the names of the product and its DLCs, the
// languages per product, the build, whether the build is not to be synchronised, and the DLCs the
// build lists. The default value is an aborted look-up's: nothing, for the empty product id.
struct LatestProductInfo {
    LatestProductInfo();
    LatestProductInfo(std::unordered_map<fundamentals::ProductId, std::string> productNames,
                      AvailableProductLanguages languages, std::uint64_t buildId, bool disableSync,
                      fundamentals::ProductId productId, std::set<fundamentals::ProductId> dlcs);

    std::unordered_map<fundamentals::ProductId, std::string> productNames;
    AvailableProductLanguages languages;
    std::uint64_t buildId = 0;
    bool disableSync = false;
    fundamentals::ProductId productId;
    std::set<fundamentals::ProductId> dlcs;
};

}  // namespace tolvan::content_system
