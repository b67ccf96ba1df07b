/*
 * Gathers the data of a game's view and finds the base game of a downloadable content. For the
 * view, stored details and builds are read first and handed to a task that completes them; its
 * signals update the core and, once details and builds are both there, start the retrieval of
 * installation data. For the base game, the content's links are followed to a product ID or to
 * full details, which reach the ProductSyncListener as a notification. Both requests go through a
 * producer, a consumer and an error handler.
 */
#include "client_core/ClientCore.h"

#include "backend_apis/BackendEndpoint.h"
#include "client_core/BaseProductLookup.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ProductNotices.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/tasks/FetchGameViewInformationTask.h"
#include "client_core/tasks/GetProductDetails.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "content_system/BuildsList.h"
#include "fundamentals/StdChronoClock.h"
#include "http/FailureAtStop.h"
#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/ProductConfiguration.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "json/Serializer.h"

#include <Poco/AutoPtr.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <chrono>
#include <tuple>

// What a game's view shows (details, builds list, configuration and installation data), and the
// base game a downloadable content requires.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;
using tolvan::website_data_legacy::ProductDetails;

namespace {

using CachedGameView = std::tuple<tolvan::fundamentals::Optional<ProductDetails>,
                                  tolvan::fundamentals::Optional<tolvan::content_system::BuildsList>>;
using base_product::BaseProduct;

// The backend hosts of the configuration, as "host" or "host:port". Only these are trusted with
// the user's token: a link in store data may name any host.
std::vector<std::string> gameViewConfiguredHosts()
{
    // An entry may be empty when the configuration has no such host, so callers must skip empty
    // ones. A host added here will be sent the user's authentication when a link names it.
    const auto& configuration = tolvan::preferences::ConfigurationProvider::instance();
    return {configuration.qovApiHost(false),   configuration.contentSystemHost(false),
            configuration.filesHost(false),    configuration.usersHost(false),
            configuration.authHost(false),     configuration.cdnHost(false),
            configuration.gameplayHost(false), configuration.libraryHost(false),
            configuration.gamesDbHost(false),  configuration.qovTolvanStoreApiHost(false),
            configuration.embedHost(false)};
}

// The request for a link of store data: to a configured host at its configured port with the
// user's authentication, to any other host on port 443 without it.
tolvan::http::HttpRequest gameViewLinkRequest(const tolvan::http::ExplodedUrl& link)
{
    // Set when the link's host is a configured one. Both the authentication and the endpoint below
    // hang on it, so the token goes to no host outside the list.
    tolvan::fundamentals::Optional<tolvan::http::ServiceEndpoint> trusted;
    for (const auto& host : gameViewConfiguredHosts()) {
        if (host.empty()) {
            continue;
        }
        const auto endpoint = tolvan::backend_apis::http_request::backendEndpoint(host);
        // Compares the host alone. With "host:8443" configured, a link to the same host without a
        // port, or with another one, still goes to 8443.
        if (endpoint.host == link.endpoint.host) {
            trusted = endpoint;
            break;
        }
    }
    using Request = tolvan::http::HttpRequest;
    Request request(trusted ? Request::AuthenticationMethod::AuthorizationHeader
                            : Request::AuthenticationMethod::NoAuthentication,
                    Request::Type::Normal, Request::Priority::High);
    request.method = tolvan::http::HttpMethod::Get;
    request.version = tolvan::http::HttpVersion::Http1_1;
    // For any other host the scheme and port of the link are ignored: a plain HTTP link is asked
    // over HTTPS on 443 as well.
    request.endpoint =
        trusted ? *trusted : tolvan::http::ServiceEndpoint{tolvan::http::Scheme::Https, link.endpoint.host, 443};
    request.path = QString::fromStdString(tolvan::backend_apis::http_request::relativePath(link.path.toStdString()));
    request.query = link.query;
    request.timeout = std::chrono::seconds(20);
    return request;
}

// Returns a pair of which at most one half is set: the ID when the link itself tells it, the
// details when they had to be fetched. Both are empty after a failed request or an unreadable
// answer, which are logged here and not thrown.
BaseProduct baseProductFromLink(tolvan::http::AuthenticatedRequestSender& sender,
                                const tolvan::fundamentals::AbortSignal& abort, const ProductId& contentId,
                                const std::string& href, const tolvan::fundamentals::language::Language& language)
{
    const auto apiHost = tolvan::preferences::ConfigurationProvider::instance().qovApiHost(false);
    // A link from which the ID can be read needs no request at all.
    if (const auto baseId = product_notices::gamesApiProductId(apiHost, href)) {
        return {ProductId(*baseId), tolvan::fundamentals::nullOpt};
    }
    auto request = gameViewLinkRequest(tolvan::http::explodeUrl(href));
    tolvan::http::HttpResponse response;
    // Blocks the calling thread until the answer, the last attempt or the abort, so this belongs
    // on a worker thread.
    const auto state = tolvan::http::synchronous_request::makeRequest(
        sender, request, response, tolvan::http::synchronous_request::RetryPolicy::FewAttempts, abort,
        tolvan::fundamentals::stdChronoClock);
    // The status code is optional and is tested before it is read, as a request may end without
    // one.
    if (state == tolvan::http::synchronous_request::RequestState::Ready && response.statusCode &&
        *response.statusCode == tolvan::http::HttpStatusCode::Ok) {
        Poco::JSON::Object::Ptr object;
        // Parsing can succeed and still leave a null object, so both are checked before the object
        // is dereferenced.
        if (!tolvan::json::Serializer::DeserializeFromBuffer(object, response.content) || !object) {
            Logger::Error("Failed to deserialize product details for base product of '{}'.", contentId.str());
            return {};
        }
        return {tolvan::fundamentals::nullOpt, ProductDetails(*object, language, std::chrono::system_clock::now())};
    }
    // A request the client's stop refused or cut is no failure of the store's.
    tolvan::http::logFailureUnlessTheStop(
        sender, fmt::format("error code '{}'", tolvan::backend_apis::http_request::statusText(response)),
        fmt::format("Failed fetching base product details for '{}'", contentId.str()),
        fmt::format("The base product details of '{}' are not fetched", contentId.str()));
    return {};
}

}  // namespace

// Finds the base game in two steps: get the content's links, from the given details or else by
// fetching them, then follow the first usable entry of "requiresGames". Failed fetches give an
// empty result, while links of an unexpected shape throw, so callers need a handler for
// exceptions.
BaseProduct base_product::baseProductOfContent(tolvan::http::AuthenticatedRequestSender& sender,
                                               const tolvan::fundamentals::AbortSignal& abort,
                                               const ProductDetails& details,
                                               const tolvan::fundamentals::language::Language& language)
{
    const ProductId contentId = details.productId;
    Poco::JSON::Object::Ptr links;
    // The given links are used if they parse and have a "self" entry; anything less leads to a
    // fresh fetch of the details.
    if (!details.links || !tolvan::json::Serializer::DeserializeFromBuffer(links, *details.links) || !links ||
        !links->has("self")) {
        const auto fetched = ContentSystem::Tasks::GetProductDetails(sender, abort, contentId, language, false);
        if (!fetched) {
            // No details came: the request may be one the client's stop refused or cut.
            tolvan::http::logFailureUnlessTheStop(
                sender, "no details came",
                fmt::format("Failed to fetch DLC product details of '{}' while fetching base product ID",
                            contentId.str()),
                fmt::format("The DLC product details of '{}' are not fetched for its base product ID",
                            contentId.str()));
            return {};
        }
        if (!fetched->links) {
            Logger::Error("Failed to fetch DLC product details of '{}' while fetching base product ID.",
                          contentId.str());
            return {};
        }
        // May still hold the parsed object that lacked "self". Clearing it makes the null check
        // below speak of the fetched links.
        links = nullptr;
        if (!tolvan::json::Serializer::DeserializeFromBuffer(links, *fetched->links) || !links) {
            Logger::Error("Failed to deserialize product details of '{}' while fetching base product ID.",
                          contentId.str());
            return {};
        }
    }
    const auto required = links->getArray("requiresGames");
    // Poco returns a null pointer when the key is absent or holds no array, and both cases end
    // here. An empty array passes and leads to the empty result at the end.
    if (!required) {
        throw tolvan::error_handling::TracedError("The links have no \"requiresGames\".");
    }
    for (std::size_t index = 0; index < required->size(); ++index) {
        const auto element = required->getObject(static_cast<unsigned int>(index));
        if (!element) {
            throw tolvan::error_handling::TracedError("An element of \"requiresGames\" is no object.");
        }
        // Asks for the key first, because getValue throws on a missing one, and an entry without a
        // link is to be skipped.
        const auto href = element->has("href") ? element->getValue<std::string>("href") : std::string();
        if (href.empty()) {
            continue;
        }
        // The first entry with a link decides, whatever comes of it. For an entry without href
        // followed by links A and B, the first is skipped, A is followed and B is never tried,
        // even if A fails.
        return baseProductFromLink(sender, abort, contentId, href, language);
    }
    return {};
}

// Works in two stages: the producer reads what the databases hold, and the consumer starts a task
// with it. The refresh flags play no part in the reading; two of them go to the task and the third
// to the installation data.
void ClientCore::fetchGameViewInformation(const ProductId& productId,
                                          const tolvan::fundamentals::language::Language& language, bool refreshDetails,
                                          bool refreshBuildsList, bool refreshInstallationData)
{
    // Either half of the result may be empty, which tells the task that nothing is stored for it.
    // The abort is checked between the reads, so a stop waits for one of them at most.
    auto producer = [productId, language](const tolvan::fundamentals::AbortSignal& abort) -> CachedGameView {
        if (abort) {
            return {};
        }
        Logger::Debug("Fetching product detail for product ID {} in language {}.", productId.str(), language.code());
        tolvan::fundamentals::Optional<ProductDetails> details;
        if (tolvan::website_data_legacy::hasProductDetails(productId, language)) {
            // Read after the check above, so a product without stored details leaves the optional
            // empty.
            details =
                tolvan::website_data_legacy::storedProductDetails(productId, language, "fetchGameViewInformation");
        }
        if (abort) {
            return {};
        }
        tolvan::fundamentals::Optional<tolvan::content_system::BuildsList> buildsList;
        {
            tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::fetchGameViewInformation");
            // Starts with just the product ID, by which the entry is looked up; the stored row
            // then fills in the rest.
            tolvan::content_system::BuildsList stored(productId);
            if (tolvan::sql_fundamentals::hasEntry(database.session(), stored)) {
                database.session() >> stored;
                buildsList = stored;
            }
            database.release();
        }
        if (abort) {
            return {};
        }
        return {details, buildsList};
    };
    auto consumer = [this, productId, language, refreshDetails, refreshBuildsList,
                     refreshInstallationData](CachedGameView&& cached) {
        // The pointer holds a reference until the end of the consumer, so the task stays alive
        // while its signals are connected and is freed if the push is refused.
        Poco::AutoPtr<FetchGameViewInformationTask> task(
            new FetchGameViewInformationTask(m_requestSender, productId, language, std::get<0>(cached),
                                             std::get<1>(cached), refreshDetails, refreshBuildsList));
        // All connections are made before the push, since the task may emit as soon as it runs.
        // Being direct, they call the handlers on the emitting thread, so the handlers must cope
        // with being called from there.
        connect(
            task.get(), &FetchGameViewInformationTask::productDetailsFetched, this,
            [this](const ProductDetails& details) { handleProductDetailsUpdate(details); }, Qt::DirectConnection);
        connect(
            task.get(), &FetchGameViewInformationTask::buildsListFetched, this,
            [this](const tolvan::content_system::BuildsList& list) { handleBuildsListUpdate(list); },
            Qt::DirectConnection);
        // Installation data depends on both the details and the builds list, so it is asked for
        // from this signal and not from the two above.
        connect(
            task.get(), &FetchGameViewInformationTask::allDataAvailable, this,
            [this, productId, refreshInstallationData](const ProductDetails& details,
                                                       const tolvan::content_system::BuildsList& list) {
                m_installationDataProvider->retrieve(productId, list, details, refreshInstallationData);
            },
            Qt::DirectConnection);
        connect(
            task.get(), &FetchGameViewInformationTask::productConfigurationStored, this,
            [this](const tolvan::product_management::ProductConfiguration& configuration) {
                handleProductConfigurationStored(configuration);
            },
            Qt::DirectConnection);
        // A view already being gathered for the product is enough: the refusal ends the request.
        static_cast<void>(m_subSystemController.pushUniqueTask(task));
    };
    auto errorHandler = [productId, language](const std::exception& error) {
        Logger::Error("Fetching game view information for product ID {} in language {} had an error. {}",
                      productId.str(), language.code(), error.what());
    };
    m_gameViewInformationFetcher.runProducer("Fetch game view information for product ID " + productId.str() +
                                                 " in language " + language.englishName(),
                                             std::move(producer), std::move(consumer), std::move(errorHandler));
}

// Takes the language from the preferences at the time of the call, so a later change of it does
// not affect a request already made.
void ClientCore::fetchBaseProductIdOrDetails(const ProductDetails& details,
                                             tolvan::frontend_communication::GameViewTabId tab)
{
    const auto language = tolvan::preferences::Preferences::Instance().language();
    const ProductId contentId = details.productId;
    // Captured by reference along with the notification queue below, so both members must outlive
    // the work handed to the fetcher. The details are copied, as the caller's reference need not
    // last.
    auto& sender = m_requestSender;
    auto producer = [&sender, details, language](const tolvan::fundamentals::AbortSignal& abort) {
        return base_product::baseProductOfContent(sender, abort, details, language);
    };
    auto& queue = m_notificationQueue;
    auto consumer = [&queue, tab](BaseProduct&& result) {
        // An empty result is passed on too, so the listener must expect neither an ID nor details.
        // The tab goes through untouched, to tell the listener which view asked.
        queue.enqueue(makeCoreNotification<ProductSyncListener>([result, tab](ProductSyncListener* listener) {
            listener->onBaseProductIdOrDetailsFetched(result.first, result.second, tab);
        }));
    };
    // Errors thrown for malformed links end here and are just logged: the listener gets no
    // notification in that case, unlike after a failed fetch.
    auto errorHandler = [contentId](const std::exception& error) {
        Logger::Error("Unexpected error occurred while retrieving base product's ID in fetchBaseProductIdOrDetails "
                      "({}): {}",
                      contentId.str(), error.what());
    };
    m_productDetailsFetcher.runProducer("Fetch base product id or details of product ID" + contentId.str(),
                                        std::move(producer), std::move(consumer), std::move(errorHandler));
}

}  // namespace TolvanClient
