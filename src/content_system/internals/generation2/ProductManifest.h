#pragma once

#include "content_system/AvailableProductLanguages.h"
#include "content_system/RawDependencyDepot.h"
#include "content_system/RawProductInformation.h"
#include "content_system_base/DiffPatchAlgorithm.h"
#include "content_system_base/Generation2.h"
#include "content_system_base/SupportInfo.h"
#include "fundamentals/Language.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::content_system::internals {
class ProductDepot;
class DependencyDepot;
}  // namespace tolvan::content_system::internals

// The readers of a generation-2 build's repository manifest: the products of the build, their
// depots, the install folder and the dependencies the build needs.
namespace tolvan::content_system::internals::generation2 {

struct ParsedManifest {
    Poco::JSON::Object manifest;
    Poco::JSON::Array depots;
    std::string installDirectory;
    bool scriptInterpreter = false;
};

// The repository manifest as error messages show it: compact, with the game's client secret
// masked.
std::string gameManifestTextForMessage(const Poco::JSON::Object& manifest);

// Throws ManifestParsingError "JSON Field '{key}' is null (or does not exist). {context}: {manifest}"
// with the manifest as gameManifestTextForMessage shows it.
void verifyGameManifestFieldNotNull(const std::string& context, const Poco::JSON::Object& manifest,
                                    const std::string& key);

// Throws ManifestDeserializationError for text that is no JSON object, ManifestParsingError for a
// missing "depots" or "installDirectory" and for values of the wrong type.
ParsedManifest parseManifest(const std::string& text);

// The manifest's "scriptInterpreter": false when absent, null or not a boolean value.
bool readScriptInterpreterFlag(const Poco::JSON::Object& manifest);

// Adds every file of the depots that match the system, the bitness and the language, the build's
// required dependencies and its support executables to the contents. The result holds the depot
// manifest file of every dependency added, by name; it is empty when aborted.
std::map<std::string, RawDependencyDepot>
fillProductContents(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                    const fundamentals::PauseSignal& pauseSignal, const fundamentals::language::Language& language,
                    const RawProductInformation& information, ProductContents& contents,
                    const fundamentals::platform::OperatingSystem& system,
                    const fundamentals::platform::OsBitness& bitness);

// Fetches the depots' manifests (each named by its hash under the base URL, checked against it) and
// adds their items, depot by depot in the given order, to the base product's files or to those of
// the depot's DLC. The manifests are fetched side by side, as each is a round trip of its own; when
// fetches failed, the error of the first such depot in order is thrown and no depot is added.
void fetchAndParseDepotFiles(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                             const fundamentals::PauseSignal& pauseSignal, const std::vector<ProductDepot>& depots,
                             const std::string& base, const std::vector<content_system_base::SupportInfo>& supportInfo,
                             ProductContents& contents, content_system_base::generation2::ProductContentFileType type,
                             const fundamentals::Optional<content_system_base::DiffPatchAlgorithm>& algorithm);

// The languages of the base product and of every DLC, from the depots, for the build.
AvailableProductLanguages createAvailableProductLanguages(const RawProductInformation& information);

// The title of every product of the build; the first entry of a product wins.
std::unordered_map<fundamentals::ProductId, std::string> parseProductNames(const RawProductInformation& information);

// Every product of the build but the given one.
std::set<fundamentals::ProductId> parseDlcProducts(const fundamentals::ProductId& productId,
                                                   const RawProductInformation& information);

// Installed and download sizes per language for this machine: the depots of the product and of
// the DLCs, the neutral language's share added to every other language, and the dependencies'
// sizes added to every entry.
SizeEstimatePerLanguage estimateSizesForDepots(const fundamentals::ProductId& productId,
                                               const std::set<fundamentals::ProductId>& dlcs,
                                               const std::vector<ProductDepot>& depots,
                                               const std::vector<DependencyDepot>& dependencies);

}  // namespace tolvan::content_system::internals::generation2
