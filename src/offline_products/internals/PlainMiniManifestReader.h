#pragma once

#include "offline_products/MiniManifestLoader.h"

#include <optional>
#include <string_view>

namespace tolvan::offline_products::internals {

// Reads the common plain form of a mini-manifest in one pass, without building a JSON document:
// strict JSON whose texts are printable ASCII without escapes, ids and build ids as non-negative
// integers, flags as true/false, and file play tasks that carry a path, a name (or are primary)
// and no additional paths. Anything else, and anything the document reader would refuse or warn
// about, gives nothing: the caller then reads the text with the document reader, which decides,
// logs and reports as before. What it does read equals what that reader makes of the text.
// The record's file path is left to the caller.
std::optional<MiniManifestLoader::RawMiniManifest> readPlainMiniManifest(std::string_view text);

}  // namespace tolvan::offline_products::internals
