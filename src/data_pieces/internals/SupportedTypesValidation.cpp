#include "data_pieces/internals/SupportedTypesValidation.h"

#include "fundamentals/TypeName.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tolvan::data_pieces::internals {

bool areSupportedTypesValid(const std::type_index& puller, const std::set<std::string>& pullerTypes,
                            const std::type_index& child, const std::set<std::string>& childTypes)
{
    std::vector<std::string> missing;
    std::set_difference(childTypes.begin(), childTypes.end(), pullerTypes.begin(), pullerTypes.end(),
                        std::back_inserter(missing));
    if (missing.empty()) {
        return true;
    }
    service_library::Logger::Error("Puller '{}' is missing the following data piece types supported by its child "
                                   "'{}': '{}'",
                                   fundamentals::typeName(puller), fundamentals::typeName(child),
                                   fmt::join(missing, "', '"));
    return false;
}

}  // namespace tolvan::data_pieces::internals
