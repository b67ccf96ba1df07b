/*
 * Holds only the language mapping, which ignores both arguments and throws; the storage wrapper is
 * wholly inline.
 */
#include "external_platforms_fundamentals/ExternalPlatformStorage.h"

#include <stdexcept>

namespace tolvan::external_platforms_fundamentals {

std::string QovLanguageMapper::toQov(const std::string&, const fundamentals::SupportedPlatform&)
{
    throw std::logic_error("Not Implemented");
}

}  // namespace tolvan::external_platforms_fundamentals
