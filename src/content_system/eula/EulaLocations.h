#pragma once

#include "content_system/eula/EulaType.h"

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class HttpRequest;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::content_system::eula {

// Where the licence agreements of one product are on the content-system service, for one
// language. Empty texts stand for licences that do not exist.
struct EulaLocations {
    // The store's own licence; empty when a custom licence replaces everything.
    std::string qovEula;
    // (dependency id, URL) in the order the dependency ids were asked for; dependencies without
    // a licence are absent.
    std::vector<std::pair<std::string, std::string>> dependencyEulas;
    std::string developerEula;
    std::string customEula;
};

bool operator==(const EulaLocations& left, const EulaLocations& right);

// "QOV='…', Dependencies=( id=url … ), Developer='…', Custom='…'".
std::ostream& operator<<(std::ostream& stream, const EulaLocations& locations);

// Tests which licences exist for the product and the dependency ids in the language (English as
// the fallback), one existence test per candidate. A custom licence, when there is one, is the
// only location returned. Throws TracedError when the store's own licence cannot be found.
// Blocking; runs on a worker thread.
EulaLocations locations(const fundamentals::ProductId& productId, const std::vector<std::string>& dependencyIds,
                        const fundamentals::language::Language& language, http::RequestSender& sender,
                        const fundamentals::AbortSignal& abort);

namespace internals {

// The HEAD request that tells whether the licence of the kind exists for the identifier (the
// dependency id or the product id; unused for the store's own licence) in the language. A
// language the client does not offer is replaced by English, with a warning.
http::HttpRequest createEulaExistanceTestRequest(const std::string& id,
                                                 const fundamentals::language::Language& language, EulaType type);

}  // namespace internals

}  // namespace tolvan::content_system::eula
