#pragma once

#include <set>
#include <string>
#include <typeindex>

namespace tolvan::data_pieces::internals {

// For a puller that hands work to a child puller: whether the parent supports every piece type the
// child does. Logs the types it lacks as an error when it does not.
bool areSupportedTypesValid(const std::type_index& puller, const std::set<std::string>& pullerTypes,
                            const std::type_index& child, const std::set<std::string>& childTypes);

}  // namespace tolvan::data_pieces::internals
