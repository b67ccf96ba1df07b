#pragma once

#include "content_system/AvailableProductLanguages.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <set>
#include <string>
#include <unordered_map>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class HttpRequest;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::content_system {
struct RawProductInformation;
}

// The reader of first-generation repository manifests: plain JSON whose "product" lists the
// build's depots, products and install folder, and the content service's links to the folders
// that hold the depot manifests. Free functions without state; the ones that send block the
// calling worker thread.
namespace tolvan::content_system::internals::generation1 {

struct ParsedManifest {
    // The whole repository manifest (the root object).
    Poco::JSON::Object manifest;
    // A copy of "product"."depots", every element held as an object.
    Poco::JSON::Array depots;
    // "product"."installDirectory" followed by ".app".
    std::string installDirectory;
};

// Throws ManifestDeserializationError for text that is not a JSON object and ManifestParsingError
// for a missing "product", "depots" or "installDirectory".
ParsedManifest parseManifest(const std::string& text);

// "open_link" with "path" = "manifests/{product id}/osx/{timestamp}": the folder of the build's
// depot manifests.
http::HttpRequest createManifestDirectoryRequest(const fundamentals::ProductId& productId,
                                                 unsigned long long timestamp);
// "open_link" with "path" = "redists/manifests/{timestamp}".
http::HttpRequest createRedistributableManifestsDirectoryRequest(unsigned long long timestamp);

// The URL of the build's manifest folder; empty when aborted. Throws ServerProblemError for no or
// a failed answer and ManifestDeserializationError for one that is not JSON.
std::string sendRequestAndObtainLinkWithProductId(http::RequestSender& sender,
                                                  const fundamentals::AbortSignal& abortSignal,
                                                  const fundamentals::PauseSignal& pauseSignal,
                                                  const fundamentals::ProductId& productId,
                                                  unsigned long long timestamp);

// One depot manifest of the build, parsed; an empty object when aborted. The folder link is asked
// for again on every call.
Poco::JSON::Object fetchDepot(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                              const fundamentals::PauseSignal& pauseSignal, const fundamentals::ProductId& productId,
                              unsigned long long timestamp, const std::string& manifestName);

// The languages of a depot entry by their English names; the neutral language alone without
// "languages".
std::set<fundamentals::language::Language> depotLanguages(const Poco::JSON::Object& depot);

// Per product of the build, from the game depots; throws ManifestParsingError.
AvailableProductLanguages createAvailableProductLanguages(const RawProductInformation& raw);
// "product"."disableSync", false when absent; throws ManifestParsingError for a value that is
// not a boolean.
bool parseDisableSync(const RawProductInformation& raw);
// The name of each product of "gameIDs"; the first name of a product wins.
std::unordered_map<fundamentals::ProductId, std::string> parseProductNames(const RawProductInformation& raw);
// Every product of "gameIDs" but the given one.
std::set<fundamentals::ProductId> parseDlcProducts(const fundamentals::ProductId& productId,
                                                   const RawProductInformation& raw);

// Reading steps shared by the generation-1 readers: a member or element that is not of the kind
// asked for is the JSON library's null-pointer error; the text form is compact JSON.
Poco::JSON::Object::Ptr manifestObjectOf(const Poco::JSON::Object& object, const std::string& key);
Poco::JSON::Array::Ptr manifestArrayOf(const Poco::JSON::Object& object, const std::string& key);
Poco::JSON::Object::Ptr manifestElementObject(const Poco::JSON::Array& array, std::size_t index);
std::string compactJsonText(const Poco::JSON::Object& object);

}  // namespace tolvan::content_system::internals::generation1
