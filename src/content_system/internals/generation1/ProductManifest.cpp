#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system_base/ManifestProductId.h"

#include "content_system/ManifestRequests.h"
#include "content_system/RawProductInformation.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "json/FieldHelpers.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <sstream>

namespace tolvan::content_system::internals::generation1 {

namespace {

using content_system_base::ManifestDeserializationError;
using content_system_base::ManifestParsingError;
using fundamentals::ProductId;
using fundamentals::language::Language;
using Poco::JSON::Array;
using Poco::JSON::Object;

// Every failure of a directory link is reported with this status, whatever the service answered.
constexpr int generation1LinkProblemStatus = 200;

http::HttpRequest generation1DirectoryRequest(const std::string& path)
{
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = multi_cdn::contentSystemEndpoint();
    request.path = "open_link";
    request.query.addEncoded("path", path);
    request.timeout = std::chrono::seconds(10);
    return request;
}

}  // namespace

Object::Ptr manifestObjectOf(const Object& object, const std::string& key)
{
    Object::Ptr child = object.getObject(key);
    if (child.isNull()) {
        throw Poco::NullPointerException("'" + key + "' is not an object");
    }
    return child;
}

Array::Ptr manifestArrayOf(const Object& object, const std::string& key)
{
    Array::Ptr array = object.getArray(key);
    if (array.isNull()) {
        throw Poco::NullPointerException("'" + key + "' is not an array");
    }
    return array;
}

Object::Ptr manifestElementObject(const Array& array, std::size_t index)
{
    Object::Ptr element = array.getObject(static_cast<unsigned>(index));
    if (element.isNull()) {
        throw Poco::NullPointerException("An element of the array is not an object");
    }
    return element;
}

std::string compactJsonText(const Object& object)
{
    std::ostringstream text;
    object.stringify(text, 0);
    return fundamentals::string_algorithms::quoteOutsideText(text.str());
}

ParsedManifest parseManifest(const std::string& text)
{
    const Object::Ptr root = parseManifestJson(text, "The repository manifest", repositoryManifestTextBounds);
    if (root.isNull()) {
        throw ManifestDeserializationError("Failed to deserialize the JSON. Manifest: " + text);
    }
    if (!root->has("product")) {
        throw ManifestParsingError("Failed to locate the product JSON key. Manifest: " + text);
    }
    const Object::Ptr product = manifestObjectOf(*root, "product");
    if (!product->has("depots")) {
        throw ManifestParsingError("Failed to locate the depots JSON key. Manifest: " + text);
    }
    const Array::Ptr depots = manifestArrayOf(*product, "depots");
    refuseDepotsPastBound(depots->size());
    Array copied;
    for (std::size_t index = 0; index < depots->size(); ++index) {
        copied.add(manifestElementObject(*depots, index));
    }
    if (!product->has("installDirectory")) {
        throw ManifestParsingError("Failed to locate the install directory JSON key. Manifest: " + text);
    }
    std::string installDirectory = product->get("installDirectory").convert<std::string>() + ".app";
    return ParsedManifest{*root, std::move(copied), std::move(installDirectory)};
}

http::HttpRequest createManifestDirectoryRequest(const ProductId& productId, unsigned long long timestamp)
{
    return generation1DirectoryRequest(
        fmt::format("manifests/{}/{}/{}", productId.str(),
                    fundamentals::string_algorithms::toLower(fundamentals::constants::operatingSystemType), timestamp));
}

http::HttpRequest createRedistributableManifestsDirectoryRequest(unsigned long long timestamp)
{
    return generation1DirectoryRequest(fmt::format("redists/manifests/{}", timestamp));
}

std::string sendRequestAndObtainLinkWithProductId(http::RequestSender& sender,
                                                  const fundamentals::AbortSignal& abortSignal,
                                                  const fundamentals::PauseSignal& pauseSignal,
                                                  const ProductId& productId, unsigned long long timestamp)
{
    http::HttpRequest request = createManifestDirectoryRequest(productId, timestamp);
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::ManyAttempts,
                                                              abortSignal, pauseSignal, fundamentals::stdChronoClock);
    if (abortSignal) {
        return {};
    }
    if (state != http::synchronous_request::RequestState::Ready || !response.isSuccess() ||
        response.content.isEmpty()) {
        throw ServerProblemError(fmt::format("Http error, response code: {}", response.statusCode),
                                 generation1LinkProblemStatus);
    }
    const std::string body = response.content.toStdString();
    Object::Ptr answer;
    if (!json::Serializer::DeserializeFromBuffer(answer, body) || answer.isNull()) {
        throw ManifestDeserializationError("Failed to deserialize the JSON. Manifest: " + body);
    }
    return answer->get("link").convert<std::string>();
}

Object fetchDepot(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                  const fundamentals::PauseSignal& pauseSignal, const ProductId& productId,
                  unsigned long long timestamp, const std::string& manifestName)
{
    const std::string link =
        sendRequestAndObtainLinkWithProductId(sender, abortSignal, pauseSignal, productId, timestamp);
    if (abortSignal) {
        return Object();
    }
    const std::string text = downloadSingleRepository(sender, abortSignal, pauseSignal, link + "/" + manifestName);
    if (abortSignal) {
        return Object();
    }
    const Object::Ptr depot = parseManifestJson(text, fmt::format("The depot manifest '{}'", manifestName));
    if (depot.isNull()) {
        throw ManifestDeserializationError("Failed to deserialize the JSON. Manifest: " +
                                           fundamentals::string_algorithms::quoteOutsideText(text));
    }
    return *depot;
}

std::set<Language> depotLanguages(const Object& depot)
{
    if (!depot.has("languages")) {
        return {Language::NeutralLanguage};
    }
    const Array::Ptr languages = manifestArrayOf(depot, "languages");
    std::set<Language> result;
    for (std::size_t index = 0; index < languages->size(); ++index) {
        const std::string name = languages->get(static_cast<unsigned>(index)).extract<std::string>();
        result.insert(name == "Neutral" ? Language::NeutralLanguage : Language::fromEnglishNameGeneration1(name));
    }
    return result;
}

AvailableProductLanguages createAvailableProductLanguages(const RawProductInformation& raw)
{
    try {
        AvailableProductLanguages::LanguagesMap languages;
        const Array& depots = raw.depots.underlying();
        for (std::size_t index = 0; index < depots.size(); ++index) {
            const Object::Ptr depot = manifestElementObject(depots, index);
            if (depot->has("redist")) {
                continue;
            }
            if (!depot->has("gameIDs")) {
                throw ManifestParsingError("Missing key 'gameIDs'.");
            }
            const Array::Ptr gameIds = manifestArrayOf(*depot, "gameIDs");
            const Array::Ptr names = depot->has("languages") ? depot->getArray("languages") : Array::Ptr();
            for (std::size_t game = 0; game < gameIds->size(); ++game) {
                auto& set = languages[ProductId(gameIds->get(static_cast<unsigned>(game)).convert<std::string>())];
                if (names.isNull()) {
                    set.insert(Language::NeutralLanguage);
                    continue;
                }
                for (std::size_t name = 0; name < names->size(); ++name) {
                    set.insert(Language::fromEnglishNameGeneration1(
                        names->get(static_cast<unsigned>(name)).convert<std::string>()));
                }
                createAvailableLanguagesList(set);
            }
        }
        const Object::Ptr product = manifestObjectOf(raw.manifest.underlying(), "product");
        const ProductId rootId(product->get("rootGameID").convert<std::string>());
        return AvailableProductLanguages(rootId, fundamentals::Optional<unsigned long long>(raw.buildId),
                                         std::move(languages));
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError("Failed to create the available game versions.", error);
    }
}

bool parseDisableSync(const RawProductInformation& raw)
{
    try {
        const Object::Ptr product = manifestObjectOf(raw.manifest.underlying(), "product");
        if (!product->has("disableSync")) {
            return false;
        }
        return product->get("disableSync").convert<bool>();
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError("Failed to parse disable sync.", error);
    }
}

std::unordered_map<ProductId, std::string> parseProductNames(const RawProductInformation& raw)
{
    const Object::Ptr product = manifestObjectOf(raw.manifest.underlying(), "product");
    json::verifyFieldExists<ManifestParsingError>("Game manifest", *product, "gameIDs");
    const Array::Ptr games = manifestArrayOf(*product, "gameIDs");
    std::unordered_map<ProductId, std::string> names;
    for (std::size_t index = 0; index < games->size(); ++index) {
        const Object::Ptr game = manifestElementObject(*games, index);
        json::verifyFieldExists<ManifestParsingError>("Product object", *game, "gameID");
        json::verifyFieldExists<ManifestParsingError>("Product object", *game, "name");
        const Object::Ptr name = manifestObjectOf(*game, "name");
        if (name->size() != 1) {
            throw ManifestParsingError("More product names than 1");
        }
        const auto& entry = *name->begin();
        if (entry.first != "en" && entry.first != "Neutral") {
            throw ManifestParsingError("Code different than 'en' or neutral");
        }
        const ProductId id(game->get("gameID").convert<std::string>());
        names.emplace(id, entry.second.extract<std::string>());
    }
    return names;
}

std::set<ProductId> parseDlcProducts(const ProductId& productId, const RawProductInformation& raw)
{
    const Object::Ptr product = manifestObjectOf(raw.manifest.underlying(), "product");
    json::verifyFieldExists<ManifestParsingError>("Game DLC manifest", *product, "gameIDs");
    const Array::Ptr games = manifestArrayOf(*product, "gameIDs");
    std::set<ProductId> dlcs;
    for (std::size_t index = 0; index < games->size(); ++index) {
        const Object::Ptr game = manifestElementObject(*games, index);
        json::verifyFieldExists<ManifestParsingError>("Product DLC object", *game, "gameID");
        const std::string id = game->get("gameID").convert<std::string>();
        if (id != productId.str()) {
            dlcs.insert(content_system_base::manifestProductId(id, "product DLC object"));
        }
    }
    return dlcs;
}

}  // namespace tolvan::content_system::internals::generation1
