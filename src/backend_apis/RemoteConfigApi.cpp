/*
 * One request builder serves two documents of the remote configuration service, and the two are
 * read with different strictness. The client's document is optional: an unusable answer is logged
 * and becomes an empty result. A product's document is required unless the service answers 404:
 * other failures throw, and some are also passed to the problem reporter. Both public
 * fetchConfiguration() overloads run through fetchBoth(), which reads the two platforms together,
 * optionally from a request sent earlier.
 */
#include "backend_apis/RemoteConfigApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "client_base/ClientIdentity.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "experiments/Experiment.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Join.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Version.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tolvan::backend_apis {

using fundamentals::Optional;
using fundamentals::ProductId;
using product_management::ProductConfiguration;
using service_library::Logger;

namespace http_request {

// Without an id the path is "components/tolvan_client"; with one, "/clients/" and the id follow.
// Only hasValue() decides, so an empty id would not fall back to the client's own document.
http::HttpRequest createRemoteConfigRequest(const Optional<std::string>& clientId)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.path = QString::fromStdString("components/tolvan_client" +
                                          (clientId.hasValue() ? "/clients/" + pathSegment(*clientId) : ""));
    request.endpoint = backendEndpoint(preferences::ConfigurationProvider::instance().remoteConfigHost(false));
    request.timeout = std::chrono::seconds(20);
    // The service knows releases by major.minor.patch: the build number is cut off.
    const std::string version = client_base::tolvanVersion().str(true);
    request.query.emplace("component_version", version.substr(0, version.rfind('.')));
    return request;
}

}  // namespace http_request

namespace {

// The pairs of "schedulingDelays"; for a repeated "hoursSinceLastPlayed" the first one counts.
std::map<std::int64_t, std::int64_t> remoteConfigSchedulingDelays(const json::Object& content)
{
    std::map<std::int64_t, std::int64_t> delays;
    // A missing "autoUpdates" or "schedulingDelays" means no delays and is no error. The elements
    // have no try block of their own, unlike the experiments: an exception from one of them ends
    // the reading of the whole client document.
    const auto autoUpdates = content.get<Optional<json::Object>>("autoUpdates", "content");
    if (!autoUpdates.hasValue()) {
        return delays;
    }
    const auto elements = autoUpdates->get<Optional<json::Array<json::Object>>>("schedulingDelays", "autoUpdates");
    if (!elements.hasValue()) {
        return delays;
    }
    for (const json::Object& element : *elements) {
        // emplace() leaves an existing key alone: the pairs 24/2 and 24/6 yield a delay of 2 for
        // 24 hours.
        delays.emplace(element.get<std::int64_t>("hoursSinceLastPlayed", "Object"),
                       element.get<std::int64_t>("delayByHours", "Object"));
    }
    return delays;
}

// The valid experiments in document order; an invalid one is logged and left out.
std::vector<experiments::Experiment> remoteConfigExperiments(const json::Object& content)
{
    std::vector<experiments::Experiment> result;
    const auto elements = content.get<Optional<json::Array<json::Object>>>("experiments", "content");
    if (!elements.hasValue()) {
        return result;
    }
    // The raw array is kept beside the typed one so that the error message can print an element
    // that cannot be read as an object.
    const Poco::JSON::Array& array = elements->underlying();
    for (std::size_t index = 0; index < array.size(); ++index) {
        const Poco::Dynamic::Var element = array.get(static_cast<unsigned>(index));
        // One try block per element: a bad experiment costs only itself, and those before and
        // after it are still returned.
        try {
            const json::Object experiment = (*elements)[index];
            result.emplace_back(experiments::ExperimentId(experiment.get<std::string>("id", "Experiment")),
                                experiment.get<std::uint64_t>("variantCount", "Experiment"),
                                experiment.get<Optional<std::uint64_t>>("finalVariant", "Experiment"));
        } catch (const std::exception& error) {
            std::ostringstream text;
            Poco::JSON::Stringifier::condense(element, text);
            Logger::Error("Failed to parse experiment '{}': {}", text.str(), error_handling::shortErrorMessage(error));
        }
    }
    return result;
}

[[noreturn]] void throwMissingPlatforms(const ProductId& productId, const std::vector<std::string>& missing,
                                        const json::Object& document)
{
    throw std::logic_error(fmt::format("Remote product configuration for '{}' is missing configurations for the "
                                       "following platforms: {}. Fetched configuration: '{}'.",
                                       productId, fundamentals::string_algorithms::join(missing, ", "),
                                       document.stringify()));
}

}  // namespace

RemoteConfigApi::RemoteConfigApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender)
    : ResponseFetcher(sender, abort)
{
}

RemoteConfigApi::~RemoteConfigApi() = default;

Optional<communication::ClientRemoteConfiguration> RemoteConfigApi::fetchClientRemoteConfig()
{
    http::HttpRequest request = http_request::createRemoteConfigRequest(fundamentals::nullOpt);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    // The status is tested for presence before it is dereferenced. Anything but a 200 with a body
    // counts as "no configuration" and is logged at debug level only.
    if (!response.statusCode.hasValue() || static_cast<int>(*response.statusCode) != 200 ||
        response.content.isEmpty()) {
        Logger::Debug("No remote config available (URL: {:uo}).", request);
        return fundamentals::nullOpt;
    }
    const auto document = json::Object::fromBytes(response.content);
    if (!document.hasValue()) {
        Logger::Error("Error when parsing client remote config.");
        return fundamentals::nullOpt;
    }
    try {
        communication::ClientRemoteConfiguration configuration;
        // Keeps the body as received, next to the values read from it.
        configuration.text = response.content.toStdString();
        const auto content = document->get<json::Object>("content", "Object");
        configuration.schedulingDelays = remoteConfigSchedulingDelays(content);
        configuration.experiments = remoteConfigExperiments(content);
        return configuration;
    } catch (const std::exception& error) {
        // All or nothing at this level: whatever was already filled in is dropped with the local
        // object, the text included.
        Logger::Error("Error in client remote config: {}", error_handling::shortErrorMessage(error));
        return fundamentals::nullOpt;
    }
}

// The request is built from m_clientId because the parameter has been moved from by then. This
// relies on m_clientId being declared before m_sent in the class, as members are initialised in
// that order.
ProductConfigurationRequestAhead::ProductConfigurationRequestAhead(http::AuthenticatedRequestSender& sender,
                                                                   ProductId productId, std::string clientId)
    : m_productId(std::move(productId)), m_clientId(std::move(clientId)),
      m_sent(std::make_unique<http::synchronous_request::RequestSentAhead>(
          sender, http_request::createRemoteConfigRequest(m_clientId), fundamentals::stdChronoClock))
{
}

ProductConfigurationRequestAhead::~ProductConfigurationRequestAhead() = default;

ProductConfigurationPair RemoteConfigApi::fetchConfiguration(const ProductId& productId, const std::string& clientId,
                                                             const std::string&)
{
    return fetchBoth(productId, clientId, nullptr);
}

ProductConfigurationPair RemoteConfigApi::fetchBoth(const ProductId& productId, const std::string& clientId,
                                                    ProductConfigurationRequestAhead* ahead)
{
    // Comes before the check of the client id, so an aborted call returns the empty pair even for
    // an empty id.
    if (m_abort) {
        Logger::Info("Fetching product configuration for '{}' was aborted. Returning empty.", productId);
        return {ProductConfiguration(productId), ProductConfiguration(productId)};
    }
    Logger::Info("Fetching product configuration for '{}'.", productId);
    if (clientId.empty()) {
        throw std::logic_error(
            fmt::format("Empty client ID for product {} while fetching remote config", productId.str()));
    }
    http::HttpRequest request = http_request::createRemoteConfigRequest(clientId);
    // The null test has to stay first, as the others dereference the pointer. When the product or
    // the client id differs, or the answer was taken before, an ordinary request is made and
    // `ahead` is left as it is.
    const bool takesAhead =
        ahead != nullptr && !ahead->sent().taken() && ahead->productId() == productId && ahead->clientId() == clientId;
    // The request is handed over in both cases, since the answer sent ahead stands only for the
    // first attempt. The messages below print it too.
    const http::HttpResponse response =
        takesAhead ? fetchResponse(ahead->sent(), request, http::synchronous_request::RetryPolicy::ManyAttempts)
                   : fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    if (!response.statusCode.hasValue()) {
        throw error_handling::TracedError(fmt::format(
            "Unable to fetch remote product configuration for '{}' (URL: {:uo}). Response has no status code.",
            productId, request));
    }
    const int status = static_cast<int>(*response.statusCode);
    auto& reporter = problem_reporter::legacy::ProblemReporter::Instance();
    // Has to precede the general status check: a product without a remote document is a normal
    // case, neither reported nor thrown.
    if (status == 404) {
        Logger::Debug("No remote product configuration for '{}' (URL: {:uo}).", productId, request);
        return {ProductConfiguration(productId), ProductConfiguration(productId)};
    }
    // Exactly 200 passes. A 204 or a 500 is reported and thrown alike.
    if (status != 200) {
        reporter.fetchingProductConfigurationFailed(productId.str(), fmt::format("{:uo}", request), status,
                                                    "Fetching failed");
        throw error_handling::TracedError(
            fmt::format("Unable to fetch remote product configuration for '{}' (URL: {:uo}). Response code '{}'.",
                        productId, request, status));
    }
    Logger::Debug("Fetched product configuration for product '{}'.", productId);
    // A 200 without a body is reported as a failed fetch, with status 200, before the parser sees
    // it.
    if (response.content.isEmpty()) {
        reporter.fetchingProductConfigurationFailed(productId.str(), fmt::format("{:uo}", request), status,
                                                    "Fetched config is empty");
        throw std::logic_error(fmt::format("Remote product configuration for '{}' is empty!", productId));
    }
    const auto document = json::Object::fromBytes(response.content);
    if (!document.hasValue()) {
        const std::string body = response.content.toStdString();
        reporter.parsingProductConfigurationFailed(productId.str(), body);
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize remote config for product '{}'. Content: '{}'", productId, body));
    }
    Logger::Debug("Parsed remote product configuration JSON for product '{}'.", productId);
    // Read as Optional so that a missing "content" gets a message with the product and the whole
    // document.
    const auto content = document->get<Optional<json::Object>>("content", "Remote config");
    if (!content.hasValue()) {
        throw std::logic_error(
            fmt::format("Remote config for product '{}' is missing '{}' object. Fetched configuration: '{}'.",
                        productId, "content", document->stringify()));
    }
    const auto windows = content->get<Optional<json::Object>>("Windows", "content");
    const auto macOs = content->get<Optional<json::Object>>("MacOS", "content");
    // Both gaps are collected before throwing, so one error can name "Windows, MacOS". Both
    // platforms are required even when the caller wants only one of them.
    std::vector<std::string> missing;
    if (!windows.hasValue()) {
        missing.emplace_back("Windows");
    }
    if (!macOs.hasValue()) {
        missing.emplace_back("MacOS");
    }
    if (!missing.empty()) {
        throwMissingPlatforms(productId, missing, *document);
    }
    // Stays empty when the document has no "installation"; otherwise the same rules go into both
    // halves.
    Optional<product_management::InstallationConfiguration> installation;
    if (const auto rules = content->get<Optional<json::Object>>("installation", "content"); rules.hasValue()) {
        installation = product_management::InstallationConfiguration::fromJson(productId, *rules);
    }
    // Taken once, so that both halves carry the same creation time, cut to whole microseconds.
    const auto createdAt = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Gives each half an object of its own, owned by the Ptr, because `document` ends with this
    // function.
    const auto platformObject = [](const json::Object& object) {
        return Poco::JSON::Object::Ptr(new Poco::JSON::Object(object.underlying()));
    };
    return {ProductConfiguration(productId, platformObject(*windows), installation, createdAt),
            ProductConfiguration(productId, platformObject(*macOs), installation, createdAt)};
}

ProductConfiguration RemoteConfigApi::fetchConfiguration(const ProductId& productId, const std::string& clientId,
                                                         const std::string&,
                                                         fundamentals::platform::OperatingSystem system,
                                                         ProductConfigurationRequestAhead* ahead)
{
    // The system is settled before fetchBoth(), so an unknown value costs no request. If a test
    // throws, the flags stay false and the check below refuses the value.
    bool windows = false;
    bool macOs = false;
    try {
        windows = fundamentals::platform::isWindows(system);
        macOs = fundamentals::platform::isMacOs(system);
    } catch (const error_handling::TracedError&) {
        // A value of neither family: refused below.
    }
    if (!windows && !macOs) {
        throw std::logic_error(fmt::format("Unknown operating system value: {}", static_cast<std::int32_t>(system)));
    }
    ProductConfigurationPair pair = fetchBoth(productId, clientId, ahead);
    // The halves are members of a local pair, which a plain return would copy; std::move avoids
    // that.
    return windows ? std::move(pair.first) : std::move(pair.second);
}

}  // namespace tolvan::backend_apis
