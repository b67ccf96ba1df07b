#pragma once

#include <string>

namespace tolvan::fundamentals {

// The client's identifier and secret at the sign-in service, as the deployment ships them in a
// configuration file beside the client: {"clientId": "<17 digits>", "clientSecret": "<64 hex>"}.
// The secret has no text form and is never logged.
struct ClientCredentials {
    static constexpr const char* fileName = "client.json";

    std::string clientId;
    std::string clientSecret;

    // Throws a TracedError naming the file (never a value) when it cannot be read, is not a JSON
    // object, or a member is missing or not of its form.
    static ClientCredentials readFrom(const std::string& filePath);
};

}  // namespace tolvan::fundamentals
