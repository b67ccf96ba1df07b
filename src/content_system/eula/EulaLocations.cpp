/*
 * Finds the licence URLs of a product by sending HEAD requests to the content-system host and
 * keeping the URLs that answer with success. For each licence a path is built from its kind, id
 * and language, tested in the wanted language and then in the default one. A custom licence ends
 * the search at once; otherwise the store's own licence is mandatory, and those of dependencies
 * and developer are optional. The tests run one after another on the calling thread.
 */
#include "content_system/eula/EulaLocations.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <ostream>
#include <stdexcept>

namespace tolvan::content_system::eula {

namespace {

using fundamentals::language::Language;

// The order matters: these strings are initialised from top to bottom, and the later ones are
// built from baseEulaPath.
const std::string baseEulaPath = "content-system/v2/eulas";
const std::string customEulaPath = baseEulaPath + "/custom_eula";
const std::string dependenciesEulaPath = baseEulaPath + "/dependencies";
const std::string baseEulaFileName = "eula_";

// Serves the warning text only; an unknown language gets a fixed word instead of its English name.
std::string eulaLanguageName(const Language& language)
{
    if (language.qovLanguage() == fundamentals::language::UnknownQovLanguage) {
        return "unknown";
    }
    return language.englishName();
}

// Dependency licences are the only ones with an .html ending, and they do not depend on the
// operating system. For id 42 and language code en the path is
// content-system/v2/eulas/dependencies/42/eula_en.html. The id is inserted as given.
std::string eulaLocationPath(EulaType type, const std::string& id, const Language& language)
{
    const std::string fileName = baseEulaFileName + language.code();
    const std::string& os = fundamentals::constants::operatingSystemType;
    switch (type) {
    case EulaType::Qov:
        return baseEulaPath + "/" + fileName;
    case EulaType::Dependency:
        return dependenciesEulaPath + "/" + id + "/" + fileName + ".html";
    case EulaType::Developer:
        return baseEulaPath + "/" + id + "/" + os + "/" + fileName;
    case EulaType::Custom:
        return customEulaPath + "/" + id + "/" + os + "/" + fileName;
    }
    // The switch has no default, so a value outside the enumeration ends here instead of giving an
    // empty path.
    throw std::logic_error("Unknown EULA type: " + std::to_string(static_cast<int>(type)));
}

// The URL of the licence when it exists, else empty; the user's language first, then English.
std::string checkSingleLocationWithFallback(EulaType type, const std::string& id, const Language& language,
                                            http::RequestSender& sender, const fundamentals::AbortSignal& abort)
{
    http::HttpRequest request = internals::createEulaExistanceTestRequest(id, language, type);
    http::HttpResponse response;
    // One attempt per language: a failed test moves on to the fallback instead of being repeated.
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::OnlyOnce, abort,
                                                              fundamentals::stdChronoClock);
    // Both conditions are needed, as a finished exchange may still carry an error status. Any
    // other outcome, a network failure included, counts as a licence that does not exist.
    if (state == http::synchronous_request::RequestState::Ready && response.isSuccess()) {
        // The result is the URL of the tested request itself, so it carries the language that was
        // really found.
        return fmt::format("{:u}", request);
    }
    // Ends the recursion: the second call is made with the default language, so there are at most
    // two rounds.
    if (language == fundamentals::language::defaultClientLanguage) {
        return {};
    }
    return checkSingleLocationWithFallback(type, id, fundamentals::language::defaultClientLanguage, sender, abort);
}

}  // namespace

bool operator==(const EulaLocations& left, const EulaLocations& right)
{
    // The dependency licences are compared in order; the same pairs in another order make the
    // locations unequal.
    return left.qovEula == right.qovEula && left.dependencyEulas == right.dependencyEulas &&
           left.developerEula == right.developerEula && left.customEula == right.customEula;
}

std::ostream& operator<<(std::ostream& stream, const EulaLocations& locations)
{
    stream << "QOV='" << locations.qovEula << "', Dependencies=( ";
    // Each entry brings its own trailing space, so an empty list prints as "Dependencies=( )".
    for (const auto& [id, url] : locations.dependencyEulas) {
        stream << id << "=" << url << " ";
    }
    return stream << "), Developer='" << locations.developerEula << "', Custom='" << locations.customEula << "'";
}

namespace internals {

http::HttpRequest createEulaExistanceTestRequest(const std::string& id, const Language& requestedLanguage,
                                                 EulaType type)
{
    Language language = requestedLanguage;
    if (!fundamentals::language::isSupportedClientLanguage(language)) {
        // Logged before the replacement below, so that the warning names the language that was
        // asked for.
        service_library::Logger::Warning("Unsupported EULA language: '{}'. Falling back to {}.",
                                         eulaLanguageName(language),
                                         fundamentals::language::defaultClientLanguage.englishName());
        language = fundamentals::language::defaultClientLanguage;
    }
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal);
    // HEAD gives the status without transferring the licence text.
    request.method = http::HttpMethod::Head;
    request.endpoint = http::httpsEndpoint(preferences::ConfigurationProvider::instance().contentSystemHost(false));
    if (service_library::EnvironmentSettings::GetEnvironment() ==
        service_library::EnvironmentSettings::EnvironmentType::Test) {
        // The test environment serves the licences over plain http; a port of the host stays.
        request.endpoint.scheme = http::Scheme::Http;
        // Only the https default port is changed: 443 becomes 80, while a port such as 8443 is
        // kept.
        if (request.endpoint.port == std::uint16_t{443}) {
            request.endpoint.port = 80;
        }
    }
    request.path = "open_link/download";
    request.timeout = std::chrono::seconds(10);
    request.acceptEncodings = 0;
    request.query.addEncoded("path", eulaLocationPath(type, id, language));
    return request;
}

}  // namespace internals

EulaLocations locations(const fundamentals::ProductId& productId, const std::vector<std::string>& dependencyIds,
                        const Language& language, http::RequestSender& sender, const fundamentals::AbortSignal& abort)
{
    EulaLocations result;
    // Asked first because a hit makes the other tests needless. Without a custom licence or
    // dependencies, English takes three tests in all, another language four to six.
    result.customEula = checkSingleLocationWithFallback(EulaType::Custom, productId.str(), language, sender, abort);
    if (!result.customEula.empty()) {
        return result;
    }
    // The id is empty because the path of this licence does not contain one.
    result.qovEula = checkSingleLocationWithFallback(EulaType::Qov, "", language, sender, abort);
    // The only missing licence that is an error; it also ends the search before the dependencies
    // are asked for.
    if (result.qovEula.empty()) {
        throw error_handling::TracedError("Could not find QOV EULA for " + productId.str());
    }
    for (const std::string& dependencyId : dependencyIds) {
        std::string url = checkSingleLocationWithFallback(EulaType::Dependency, dependencyId, language, sender, abort);
        if (url.empty()) {
            service_library::Logger::Warning("Cannot find EULA for dependency '{}' of product '{}'.", dependencyId,
                                             productId.str());
            continue;
        }
        // Skipped dependencies leave no gap: for ids A, B, C without a licence for B the list
        // holds A and C. Match entries by id, not by position.
        result.dependencyEulas.emplace_back(dependencyId, std::move(url));
    }
    // May stay empty; unlike a missing dependency licence, this is not logged.
    result.developerEula =
        checkSingleLocationWithFallback(EulaType::Developer, productId.str(), language, sender, abort);
    return result;
}

}  // namespace tolvan::content_system::eula
