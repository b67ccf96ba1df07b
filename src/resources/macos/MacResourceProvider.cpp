/*
 * Answers every resolution alike, with empty PNG data and false, so the two queries agree.
 */
#include "resources/macos/MacResourceProvider.h"

namespace tolvan::resources::macos {

std::string MacResourceProvider::iconRawPNG(unsigned int /*resolution*/) const
{
    return {};
}

bool MacResourceProvider::iconExists(unsigned int /*resolution*/) const
{
    return false;
}

}  // namespace tolvan::resources::macos
