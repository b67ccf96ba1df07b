#include "fundamentals/StoreType.h"

#include <fmt/format.h>

namespace tolvan::fundamentals {

bool isKnownStoreType(const StoreType& storeType)
{
    return storeType == storeQovCom || storeType == storeNone;
}

}  // namespace tolvan::fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::fundamentals::StoreType>::format(const tolvan::fundamentals::StoreType& storeType,
                                                        fmt::format_context& context) const
{
    return fmt::formatter<std::string_view>::format(storeType.str(), context);
}
