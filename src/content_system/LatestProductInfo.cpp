#include "content_system/LatestProductInfo.h"

#include <utility>

namespace tolvan::content_system {

LatestProductInfo::LatestProductInfo() : languages(fundamentals::ProductId::Empty, fundamentals::nullOpt) {}

LatestProductInfo::LatestProductInfo(std::unordered_map<fundamentals::ProductId, std::string> productNames_,
                                     AvailableProductLanguages languages_, std::uint64_t buildId_, bool disableSync_,
                                     fundamentals::ProductId productId_, std::set<fundamentals::ProductId> dlcs_)
    : productNames(std::move(productNames_)), languages(std::move(languages_)), buildId(buildId_),
      disableSync(disableSync_), productId(std::move(productId_)), dlcs(std::move(dlcs_))
{
}

}  // namespace tolvan::content_system
