#pragma once

#include "fundamentals/Optional.h"
#include "http/ResponseFetcher.h"

#include <cstdint>
#include <string>

namespace tolvan::backend_apis {

namespace http_request::internal {

// "users/{user}/clients/{client id}/properties/{name}" on the users service.
http::HttpRequest createUserPropertyRequest(std::uint64_t userId, const std::string& name);
// A Get of the property, answered from the ETag cache when unchanged.
http::HttpRequest createGetUserPropertyRequest(std::uint64_t userId, const std::string& name);
// A Post of {"value": value}.
http::HttpRequest createSetUserPropertyRequest(std::uint64_t userId, const std::string& name, const std::string& value);

}  // namespace http_request::internal

class UsersApiInterface {
public:
    virtual ~UsersApiInterface();
    virtual fundamentals::Optional<std::string> property(const std::string& name) = 0;
};

// The named properties the users service keeps per user and client application.
class UsersApi : public UsersApiInterface, public http::ResponseFetcher {
public:
    UsersApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);
    ~UsersApi() override;

    // Nothing for a property that does not exist (404) or after an abort; throws for any other
    // failure.
    fundamentals::Optional<std::string> property(const std::string& name) override;
    // Only 204 is success; after an abort the answer is not checked.
    void setProperty(const std::string& name, const std::string& value);
};

}  // namespace tolvan::backend_apis
