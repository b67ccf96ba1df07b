#include "website_data/ProductDetails.h"

#include "backend_apis/BackendEndpoint.h"
#include "http/HttpRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <string_view>

namespace tolvan::website_data {

using fundamentals::Optional;
using fundamentals::language::Language;
using service_library::Logger;

namespace {

using DetailsObjects = Optional<json::Array<json::Object>>;

// A video item of the document: all three texts are required, and the document names no title.
struct ProductDetailsVideoItem {
    std::string provider;
    std::string videoId;
    std::string thumbnailId;
};

Optional<std::string> productDetailsLink(const json::Object& links, const char* name, const char* context)
{
    const auto link = links.get<Optional<json::Object>>(name, "ProductDetails/_links");
    if (!link.hasValue()) {
        return {};
    }
    return link->get<Optional<std::string>>("href", context);
}

Language productDetailsLanguage(const json::Object& language)
{
    constexpr const char* context = "ProductDetails/_embedded/localizations/[]/_embedded/language";
    const auto code = language.get<Optional<std::string>>("code", context);
    if (code.hasValue()) {
        if (const auto known = Language::tryFromCode(*code); known.hasValue()) {
            return *known;
        }
    }
    const auto byName = Language::tryFromEnglishName(language.get<std::string>("name", context), false);
    if (!byName.hasValue()) {
        throw json::JsonError("Failed to deserialize language");
    }
    return *byName;
}

// Each element that is an object but cannot be read is left out with the warning; an element that
// is no object ends the whole parse.
template <typename ReadElement>
void forEachDetailsElement(const json::Object& embedded, const char* field, const char* warning,
                           const std::string& productId, const ReadElement& readElement)
{
    const auto elements = embedded.get<DetailsObjects>(field, "ProductDetails/_embedded");
    if (!elements.hasValue()) {
        return;
    }
    for (const json::Object element : *elements) {
        try {
            readElement(element);
        } catch (const json::JsonError& error) {
            Logger::Warning(fmt::runtime(warning), productId, error.what());
        }
    }
}

void readProductDetailsLocalizations(const json::Object& embedded, ProductDetails& details)
{
    forEachDetailsElement(
        embedded, "localizations", "Failed to deserialize a localization item in product details for '{}': {}",
        details.productId.str(), [&details](const json::Object& element) {
            constexpr const char* elementContext = "ProductDetails/_embedded/localizations/[]/_embedded";
            const auto inner = element.get<json::Object>("_embedded", "ProductDetails/_embedded/localizations/[]");
            const Language language = productDetailsLanguage(inner.get<json::Object>("language", elementContext));
            const auto scope = inner.get<json::Object>("localizationScope", elementContext);
            std::string type = scope.get<std::string>("type", fmt::format("{}/localizationScope", elementContext));
            details.localizations[language].insert(std::move(type));
        });
}

void readProductDetailsSystems(const json::Object& embedded, ProductDetails& details)
{
    forEachDetailsElement(embedded, "supportedOperatingSystems",
                          "Failed to deserialize a supported operating system item in product details for '{}': {}",
                          details.productId.str(), [&details](const json::Object& element) {
                              constexpr const char* context =
                                  "ProductDetails/_embedded/supportedOperatingSystems/[]/operatingSystem";
                              const auto system = element.get<json::Object>(
                                  "operatingSystem", "ProductDetails/_embedded/supportedOperatingSystems/[]");
                              const auto name = system.get<std::string>("name", context);
                              auto versions = system.get<Optional<std::string>>("versions", context);
                              fundamentals::OsCompatibility os = fundamentals::OsCompatibility::Unknown;
                              if (name == "windows") {
                                  os = fundamentals::OsCompatibility::Windows;
                              } else if (name == "osx") {
                                  os = fundamentals::OsCompatibility::MacOs;
                              } else if (name == "linux") {
                                  os = fundamentals::OsCompatibility::Linux;
                              } else {
                                  throw json::JsonError("Unrecognized operatingSystem.name.");
                              }
                              details.supportedOperatingSystems.push_back({os, std::move(versions)});
                          });
}

void readProductDetailsScreenshots(const json::Object& embedded, ProductDetails& details)
{
    forEachDetailsElement(
        embedded, "screenshots", "Failed to deserialize a screenshot item in product details for '{}': {}",
        details.productId.str(), [&details](const json::Object& element) {
            const auto links = element.get<json::Object>("_links", "ProductDetails/_embedded/screenshots/[]");
            const auto self = links.get<json::Object>("self", "ProductDetails/_embedded/screenshots/[]/_links");
            details.media.screenshots.push_back(
                self.get<std::string>("href", "ProductDetails/_embedded/screenshots/[]/_links/self"));
        });
}

StoreProductState productDetailsState(const json::Object& document, const std::string& productId)
{
    const auto status = document.get<Optional<std::string>>("releaseStatus", "ProductDetails");
    if (!status.hasValue()) {
        Logger::Warning("No release status for '{}'! Assuming {}.", productId, StoreProductState::Default);
        return StoreProductState::Default;
    }
    if (const auto known = storeProductStateFromText(*status); known.has_value()) {
        return *known;
    }
    Logger::Warning("Unrecognized release status, '{}', for product '{}'! Falling back to {}.", *status, productId,
                    StoreProductState::Default);
    return StoreProductState::Default;
}

ProductDetails readProductDetails(const json::Object& document)
{
    ProductDetails details;
    const auto embedded = document.get<json::Object>("_embedded", "ProductDetails");
    const auto product = embedded.get<json::Object>("product", "ProductDetails/_embedded");
    details.productId = fundamentals::ProductId(product.get<std::uint64_t>("id", "ProductDetails/_embedded/product"));

    const auto links = document.get<json::Object>("_links", "ProductDetails");
    details.links.forum = productDetailsLink(links, "forum", "ProductDetails/_links/forum");
    details.links.store = productDetailsLink(links, "store", "ProductDetails/_links/store");
    details.links.support = productDetailsLink(links, "support", "ProductDetails/_links/support");
    details.links.logo = productDetailsLink(links, "logo", "ProductDetails/_links/logo");

    details.tags = json::extractMappingArray<ProductDetails::Tag>(embedded, "ProductDetails/_embedded", "properties",
                                                                  "slug", "name");
    details.features = json::extractMappingArray<ProductDetails::Feature>(embedded, "ProductDetails/_embedded",
                                                                          "features", "id", "name");
    readProductDetailsLocalizations(embedded, details);
    readProductDetailsSystems(embedded, details);
    readProductDetailsScreenshots(embedded, details);
    for (ProductDetailsVideoItem& video : json::extractMappingArray<ProductDetailsVideoItem>(
             embedded, "ProductDetails/_embedded", "videos", "provider", "videoId", "thumbnailId")) {
        details.media.videos.push_back(client_base::ProductVideo{std::move(video.provider), std::move(video.videoId),
                                                                 std::move(video.thumbnailId), fundamentals::nullOpt});
    }
    details.state = productDetailsState(document, details.productId.str());

    const auto productLinks = product.get<Optional<json::Object>>("_links", "ProductDetails/_embedded/product");
    if (productLinks.hasValue()) {
        const auto image =
            productLinks->get<Optional<json::Object>>("image", "ProductDetails/_embedded/product/_links");
        if (image.hasValue()) {
            details.horizontalCover =
                image->get<Optional<std::string>>("href", "ProductDetails/_embedded/product/_links/image");
        }
    }
    return details;
}

}  // namespace

Optional<ProductDetails> ProductDetails::fromJson(const json::Object& document)
{
    try {
        return readProductDetails(document);
    } catch (const std::exception& error) {
        Logger::Error("Failed to parse JSON ({}) as product details V2. {}", document.stringify(), error.what());
    } catch (...) {
        Logger::Error("Failed to parse JSON ({}) as product details V2 due to unknown error.", document.stringify());
    }
    return {};
}

Optional<ProductDetails> ProductDetails::fromRaw(const std::string& text)
{
    const auto document = json::Object::parse(text);
    if (!document.hasValue()) {
        return {};
    }
    return fromJson(*document);
}

http::HttpRequest productDetailsRequest(const fundamentals::ProductId& productId, const Language& language)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().qovApiHost(false));
    request.path = QString::fromStdString(fmt::format("v2/games/{}", productId.str()));
    request.query.emplace("locale", language.code());
    request.query.emplace("nonComplete", "1");
    request.useETagCache = true;
    request.timeout = std::chrono::seconds(20);
    return request;
}

}  // namespace tolvan::website_data
