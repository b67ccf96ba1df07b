#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct addrinfo;

namespace tolvan::client_application::internals {

// The addresses of a host, or why there are none.
struct HostAddresses {
    enum class Outcome { Found, NotKnown, Unknown };
    Outcome outcome = Outcome::Unknown;
    // The resolver's list (freed with the object); set when found.
    std::shared_ptr<const addrinfo> addresses;
};

// How the addresses are looked up: getaddrinfo's arguments and result.
using HostResolver = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;
HostResolver systemHostResolver();

// Looks up the stream addresses of a host within the bound: a resolver that does not answer by then
// (a name server that drops the query) gives Unknown, and is left to finish on a thread of its own,
// whose result is then freed there. A name the resolver says does not exist is NotKnown.
HostAddresses lookUpHostWithin(const std::string& host, const std::string& service, std::chrono::milliseconds bound,
                               const HostResolver& resolver = systemHostResolver());

}  // namespace tolvan::client_application::internals
