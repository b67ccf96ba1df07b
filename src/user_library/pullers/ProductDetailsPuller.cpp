/*
 * Connects two store product descriptions, the current and the older one, to the pieces each can
 * fill. Both pullers follow the same path: hasDataFor admits a release, createRequest builds the
 * request from the collection's first key, and parseResponse has createVisitor turn the answer
 * into a visitor that fills the collection. The helpers in the unnamed namespace hold what the two
 * share, above all the reading of the status code, so a change there affects both. The pullers
 * differ in the language they ask for and in the visitor they make.
 */
#include "user_library/pullers/ProductDetailsPuller.h"

#include "authentication/UserOnlineState.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "website_data/ProductDetails.h"
#include "website_data_legacy/ProductDetailsDownload.h"

#include <chrono>
#include <string>

namespace tolvan::user_library::internals {

namespace {

using fundamentals::Optional;

// The store knows only its own releases, and answers only a signed-in user.
bool productDetailsKnown(PullerEnvironmentInterface& environment, const fundamentals::GameReleaseKey& key)
{
    return environment.onlineState().isUserLoggedInAndOnline() && key.platform() == fundamentals::known_platform::Qov;
}

// Needs a collection with at least one group and one key in it, as both begin iterators are
// dereferenced unchecked. Further keys are ignored, so a collection handed to createRequest should
// hold one release.
fundamentals::GameReleaseKey productDetailsFirstKey(const GamePiecesCollection& collection)
{
    return collection.groups().begin()->second.begin()->first;
}

// How a product-details answer is taken: "skip" leaves the pieces unfilled, "empty" fills them as
// for a product the store does not describe, "read" reads the body.
enum class ProductDetailsAnswer { Skip, Empty, Read };

// Separates "the store has no such product" from "no usable answer". 200 gives Read; 404 gives
// Empty, so the pieces are answered as not set; anything else, such as 500 or 503, gives Skip,
// because it tells nothing about the product. The puller argument only names the caller in the
// log.
ProductDetailsAnswer productDetailsAnswerKind(const char* puller, const fundamentals::GameReleaseKey& key,
                                              const http::HttpResponse& response)
{
    // Comes first because the code below dereferences the status code.
    if (!response.statusCode.hasValue()) {
        service_library::Logger::Warning(
            "{} retrieved response code unknown, skipping processing of game pieces for game {}.", puller, key.str());
        return ProductDetailsAnswer::Skip;
    }
    const int status = static_cast<int>(*response.statusCode);
    if (*response.statusCode == http::HttpStatusCode::Ok) {
        return ProductDetailsAnswer::Read;
    }
    if (*response.statusCode == http::HttpStatusCode::NotFound) {
        service_library::Logger::Warning("{} retrieved response code '{}', will treat game '{}' pieces as not set.",
                                         puller, status, key.str());
        return ProductDetailsAnswer::Empty;
    }
    service_library::Logger::Warning("{} retrieved response code '{}', skipping processing of game pieces for game {}.",
                                     puller, status, key.str());
    return ProductDetailsAnswer::Skip;
}

// Every piece of the answer's release is visited when the answer makes a visitor; an answer is
// never asked for again.
template <typename Puller>
bool productDetailsVisitAnswer(Puller& puller, typename Puller::ResponseWithRequestDetails& answer)
{
    // Without a response, or with one that createVisitor declines, the pieces stay as they are and
    // the result is still true. A template, because the two createVisitor methods return unrelated
    // optional types; it calls them from outside the classes, so they have to stay public.
    if (answer.response.hasValue()) {
        auto visitor = puller.createVisitor(answer.key, *answer.response);
        if (visitor.hasValue()) {
            visitor->process(answer.collection);
        }
    }
    return true;
}

}  // namespace

ProductDetailsPuller::ProductDetailsPuller(const fundamentals::AbortSignal& abortSignal,
                                           PullerEnvironmentInterface& environment)
    : BackendPuller("ProductDetails puller", abortSignal, environment), m_environment(environment)
{
}

ProductDetailsPuller::~ProductDetailsPuller() = default;

bool ProductDetailsPuller::hasDataFor(const fundamentals::GameReleaseKey& key) const
{
    return productDetailsKnown(m_environment, key);
}

http::HttpRequest ProductDetailsPuller::createRequest(GamePiecesCollection& collection)
{
    // The product id comes from the release key, which works because hasDataFor admits only keys
    // of the store's own platform.
    return website_data::productDetailsRequest(fundamentals::ProductId(productDetailsFirstKey(collection)),
                                               m_environment.clientLanguage()());
}

Optional<ProductDetailsPiecesVisitor> ProductDetailsPuller::createVisitor(const fundamentals::GameReleaseKey& key,
                                                                          const http::HttpResponse& response)
{
    switch (productDetailsAnswerKind("ProductDetailsPuller", key, response)) {
    case ProductDetailsAnswer::Skip:
        return fundamentals::nullOpt;
    case ProductDetailsAnswer::Empty:
        // A visitor without details is not the same as no visitor: it still walks the pieces and
        // gives them their empty values, whereas nullOpt would leave them unanswered.
        return ProductDetailsPiecesVisitor(abortSignal(), fundamentals::nullOpt, m_environment.clientLanguage()(),
                                           userId());
    case ProductDetailsAnswer::Read:
        break;
    }
    // Reached for Read alone, so the body of a 404 or of an error answer is never parsed as a
    // listing.
    return ProductDetailsPiecesVisitor(abortSignal(),
                                       website_data::ProductDetails::fromRaw(response.content.toStdString()),
                                       m_environment.clientLanguage()(), userId());
}

bool ProductDetailsPuller::parseResponse(ResponseWithRequestDetails& answer)
{
    return productDetailsVisitAnswer(*this, answer);
}

LegacyProductDetailsPuller::LegacyProductDetailsPuller(const fundamentals::AbortSignal& abortSignal,
                                                       PullerEnvironmentInterface& environment)
    : BackendPuller("ProductDetails puller", abortSignal, environment), m_environment(environment)
{
}

LegacyProductDetailsPuller::~LegacyProductDetailsPuller() = default;

bool LegacyProductDetailsPuller::hasDataFor(const fundamentals::GameReleaseKey& key) const
{
    return productDetailsKnown(m_environment, key);
}

http::HttpRequest LegacyProductDetailsPuller::createRequest(GamePiecesCollection& collection)
{
    // The older API's extras and change log are kept in one language only.
    return website_data_legacy::createDownloadProductDetailsRequest(
        fundamentals::ProductId(productDetailsFirstKey(collection)), fundamentals::language::defaultClientLanguage,
        m_environment.sender().isSignedIn());
}

Optional<LegacyProductDetailsPiecesVisitor>
LegacyProductDetailsPuller::createVisitor(const fundamentals::GameReleaseKey& key, const http::HttpResponse& response)
{
    switch (productDetailsAnswerKind("LegacyProductDetailsPuller", key, response)) {
    case ProductDetailsAnswer::Skip:
        return fundamentals::nullOpt;
    case ProductDetailsAnswer::Empty:
        // Built from the id, the language and the current time alone. The body of a 404 is not
        // looked at, so unlike the 200 case this one cannot fail on its content.
        return LegacyProductDetailsPiecesVisitor(
            abortSignal(), website_data_legacy::ProductDetails(fundamentals::ProductId(key),
                                                               fundamentals::language::defaultClientLanguage,
                                                               std::chrono::system_clock::now()));
    case ProductDetailsAnswer::Read:
        break;
    }
    // This constructor parses the text and throws if it is no JSON object. Neither createVisitor
    // nor parseResponse catches that, so the error reaches the caller of parseResponse.
    return LegacyProductDetailsPiecesVisitor(key, response.content.toStdString(), abortSignal());
}

// The visitor fills the answer's collection in place; nothing is returned beyond the constant
// true.
bool LegacyProductDetailsPuller::parseResponse(ResponseWithRequestDetails& answer)
{
    return productDetailsVisitAnswer(*this, answer);
}

}  // namespace tolvan::user_library::internals
