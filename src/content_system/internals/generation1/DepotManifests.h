#pragma once

#include "content_system/RawProductInformation.h"
#include "content_system_base/SupportInfo.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::content_system_base {
class ProductContentFile;
class QovSuppliedDependency;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system {
class ProductContents;
}

// The files of first-generation builds: the depot manifests of the build's game depots and the
// depots of the redistributables repository, each file stored whole at an offset of a blob. Free
// functions without state; the ones that send block the calling worker thread. An abort ends them
// without error, keeping what was added so far.
namespace tolvan::content_system::internals::generation1 {

// Adds every file and redistributable of the build's depots for the language (or neutral) to the
// contents, which name the product, generation 1, the build and the language. Duplicates stay.
void fillProductContents(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                         const fundamentals::PauseSignal& pauseSignal, const fundamentals::language::Language& language,
                         const RawProductInformation& raw, ProductContents& contents);

// Reads one depot entry of the repository manifest: a game depot's files go to each product it
// serves, a redistributable becomes a dependency (the first of a name wins).
void fetchAndParseDepotFile(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                            const fundamentals::PauseSignal& pauseSignal, const Poco::JSON::Object& depotEntry,
                            unsigned long long timestamp,
                            const std::vector<content_system_base::SupportInfo>& supportList,
                            ProductContents& contents);

// Adds the files of every depot of the redistributables repository that serves the dependency,
// below the target folder. Throws ManifestParsingError when a depot read lacks the dependency's
// installer.
void fetchAndParseRedistDepotManifest(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                      const fundamentals::PauseSignal& pauseSignal,
                                      const fundamentals::ProductId& productId,
                                      const Poco::JSON::Object& redistributablesRepository,
                                      const std::vector<content_system_base::SupportInfo>& supportList,
                                      content_system_base::QovSuppliedDependency& dependency,
                                      const std::string& targetDir);

// One file entry of a depot manifest as a content file; `targetDir` is given for the files of a
// dependency. Every path must stay below the folder it is installed into. Throws
// ManifestParsingError for a combination of flags no kind supports and for an unsafe path.
std::unique_ptr<content_system_base::ProductContentFile>
toProductContentFile(const Poco::JSON::Object& fileEntry,
                     const std::vector<content_system_base::SupportInfo>& supportList,
                     const fundamentals::Optional<std::string>& targetDir);

// Installed and download size per language of the depots serving the product or one of the DLCs;
// a neutral depot counts for every language.
SizeEstimatePerLanguage estimateSizesForDepots(const fundamentals::ProductId& productId,
                                               const std::set<fundamentals::ProductId>& dlcs,
                                               const Poco::JSON::Array& depots);

}  // namespace tolvan::content_system::internals::generation1
