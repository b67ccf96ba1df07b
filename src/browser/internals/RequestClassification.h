#pragma once

#include "browser/internals/engine/ResourceRequest.h"
#include "service_library/EnvironmentSettings.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Poco {
class URI;
}

// Which addresses the client's pages may load and which belong to the client's own services.
namespace tolvan::browser::internals {

// "http", "https", "file", "blob", "about" and the client's own scheme "qovtolvan", exactly as the
// parsed URI holds the scheme.
bool isSupportedProtocol(const Poco::URI& uri);

// The host belongs to the maker's web domain or the product's domain (the domain itself or a
// sub-domain), ignoring case.
bool isQovOrTolvanDomain(const std::string& host);

// The host is one of the configured service hosts (with its port when the address names one) or
// belongs to one of the environment's own domains, ignoring case.
bool isQovDomain(const Poco::URI& uri);
bool isQovDomain(const Poco::URI& uri, service_library::EnvironmentSettings::EnvironmentType environment,
                 const std::set<std::string>& serviceHosts);

// The domains of the client's own services in the environment (a host belongs to one when it is the
// domain or a sub-domain of it); nothing for an unknown environment value.
std::optional<std::vector<std::string>> ownDomainsOf(service_library::EnvironmentSettings::EnvironmentType environment);

// The domains whose language cookie the client keeps in the browsers' cookie store: the
// environment's own domain outside production; the maker's web domain and the services domain in
// production; none for any other value.
std::vector<std::string> languageCookieDomains(service_library::EnvironmentSettings::EnvironmentType environment);

// An own service over "https" or "http": the branch that may add the token, the language cookie
// and the extra headers (the token itself goes over "https" only).
bool shouldAttachAccessToken(const Poco::URI& uri);
// The same with the isQovDomain answer known already.
bool shouldAttachAccessToken(const Poco::URI& uri, bool ownDomain);

// May the request load inside the client's pages: a main-frame document only from a file; a
// sub-frame document from a file, an own domain or the allow-list of outside addresses; anything
// else from anywhere. An address that cannot be parsed is not allowed.
bool isRequestAllowed(const engine::ResourceRequest& request);
// The same with the request's address parsed and its isQovDomain answer known already.
bool isRequestAllowed(const engine::ResourceRequest& request, const Poco::URI& uri, bool ownDomain);

// Whether a document at that address (or of that origin) may have the client's headers sent for its
// requests: one of the client's pages (a file) or an own domain over "https". No address (the engine
// tells none for an opaque origin) is no document of the client's: a request the client itself
// starts is told by ResourceRequest::clientStarted instead.
bool isTrustedDocument(const std::string& address);

// The substitute referrer, set on a request without one whose address holds the trigger text.
void AttachReferrer(engine::ResourceRequest& request);

// A game claim's user id and release key as its address gives them ("/users/{id}/" and
// "/releases/{key}/"), with the error lines of a malformed address; user 0 and an empty key when
// a part is missing or malformed.
struct GameClaimParts {
    std::uint64_t userId = 0;
    std::string releaseKey;
};
GameClaimParts gameClaimPartsOf(const std::string& url);

}  // namespace tolvan::browser::internals
