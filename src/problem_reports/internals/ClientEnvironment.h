#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/Version.h"

#include <string>
#include <string_view>

namespace tolvan::problem_reports::internals {

// The identity of the running application that every problem report carries. Written by the
// sender's initialise and uninitialise under the sender's lock, at start-up, before any report is
// raised; read without a lock by the reports afterwards.
class ClientEnvironment {
public:
    ClientEnvironment() = delete;

    // `id` must refer to storage that outlives the environment (a constant of the program).
    static void setEnvironment(std::string type, const fundamentals::Version& version, const std::string_view& id,
                               std::string channel);
    static void reset();

    // Each throws BadOptionalAccess while the environment is empty.
    static const std::string& type();
    static const fundamentals::Version& version();
    static std::string_view id();
    static const std::string& channel();

private:
    static fundamentals::Optional<std::string> type_;
    static fundamentals::Optional<fundamentals::Version> version_;
    static fundamentals::Optional<std::string_view> id_;
    static fundamentals::Optional<std::string> channel_;
};

// The host's details a report carries.
// The operating system's own version text; empty (with a warning) when it cannot be read.
std::string osVersionBuild();
// The host name, outside the production environment only.
fundamentals::Optional<std::string> hostname();
// The first Ethernet interface's hardware address, outside the production environment only.
fundamentals::Optional<std::string> ethernetAddress();
std::string environmentName();

}  // namespace tolvan::problem_reports::internals
