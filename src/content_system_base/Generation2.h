#pragma once

#include "content_system_base/DiffPatchAlgorithm.h"
#include "content_system_base/SupportInfo.h"
#include "fundamentals/Optional.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Conversion of the items of generation-2 depot manifests into the content file model.
namespace tolvan::content_system_base {
class ProductContentFile;
class PhysicalFile;
class SmallFilesContainer;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system_base::generation2 {

// What the items of a depot may be.
enum class ProductContentFileType : std::uint8_t {
    Game = 0,
    Dependency = 1,
    DiffPatch = 2,
};

// One item as a content file. Throws ManifestParsingError for a malformed item (errors of the JSON
// library become "{kind} depot file entry failed parsing: {item}" with the error as root).
std::unique_ptr<ProductContentFile> toProductContentFile(const Poco::JSON::Object& item,
                                                         const std::vector<SupportInfo>& supportInfo,
                                                         const fundamentals::Optional<std::string>& containerHash,
                                                         ProductContentFileType kind,
                                                         const fundamentals::Optional<DiffPatchAlgorithm>& algorithm);

// The depot's "smallFilesContainer"; `containerHash` receives its MD5. A value of the wrong kind in
// it throws ManifestParsingError with the library's error as its root.
std::unique_ptr<SmallFilesContainer> extractSmallFilesContainer(const Poco::JSON::Object& depot,
                                                                bool containsDiffPatches,
                                                                fundamentals::Optional<std::string>& containerHash);

namespace internals {
std::string extractMd5(const Poco::JSON::Object& object, const Poco::JSON::Array::Ptr& chunks,
                       const std::string& kindName);
fundamentals::Optional<std::string> extractSha256(const Poco::JSON::Object& object,
                                                  const Poco::JSON::Array::Ptr& chunks);
void parseChunksAndAddToContentFile(const Poco::JSON::Array::Ptr& chunks, PhysicalFile& file);
}  // namespace internals

}  // namespace tolvan::content_system_base::generation2
