#pragma once

#include "content_system/BuildsList.h"
#include "fundamentals/Language.h"
#include "json/Object.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

namespace tolvan::content_system {

// The selected build of a product with its repository manifest and depot list: what every reader
// of a content generation takes as its input. The default value is the empty record (generation 0,
// build 0) that an aborted fetch gives.
struct RawProductInformation {
    BuildsList buildsList;
    json::Object manifest;
    json::Array<json::Object> depots;
    std::uint8_t generation = 0;
    std::uint64_t buildId = 0;
    // The URL format of the first CDN of the build's manifest links.
    std::string manifestLink;
    // Lower case.
    std::unordered_set<std::string> tags;
    std::string versionName;
};

// Per language: the installed size, then the download size, in bytes.
using SizeEstimatePerLanguage = std::map<fundamentals::language::Language, std::pair<std::uint64_t, std::uint64_t>>;

}  // namespace tolvan::content_system
