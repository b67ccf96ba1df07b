#include "problem_reports/internals/ClientEnvironment.h"

#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>

namespace tolvan::problem_reports::internals {

fundamentals::Optional<std::string> ClientEnvironment::type_;
fundamentals::Optional<fundamentals::Version> ClientEnvironment::version_;
fundamentals::Optional<std::string_view> ClientEnvironment::id_;
fundamentals::Optional<std::string> ClientEnvironment::channel_;

void ClientEnvironment::setEnvironment(std::string type, const fundamentals::Version& version,
                                       const std::string_view& id, std::string channel)
{
    type_ = std::move(type);
    version_ = version;
    id_ = id;
    channel_ = std::move(channel);
}

void ClientEnvironment::reset()
{
    type_.reset();
    version_.reset();
    id_.reset();
    channel_.reset();
}

const std::string& ClientEnvironment::type()
{
    return type_.value();
}

const fundamentals::Version& ClientEnvironment::version()
{
    return version_.value();
}

std::string_view ClientEnvironment::id()
{
    return id_.value();
}

const std::string& ClientEnvironment::channel()
{
    return channel_.value();
}

std::string osVersionBuild()
{
    try {
        return Poco::Environment::osVersion();
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionWarning(error, "Determining the OS version build failed.");
        return {};
    }
}

namespace {

// A host detail that only reports outside production carry; a failed probe gives none.
fundamentals::Optional<std::string> hostDetailOutsideProduction(std::string (*probe)(), const char* failure)
{
    if (service_library::EnvironmentSettings::IsProduction()) {
        return fundamentals::nullOpt;
    }
    try {
        return probe();
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionWarning(error, "{}", failure);
        return fundamentals::nullOpt;
    }
}

}  // namespace

fundamentals::Optional<std::string> hostname()
{
    return hostDetailOutsideProduction(&Poco::Environment::nodeName, "Determining the hostname failed.");
}

fundamentals::Optional<std::string> ethernetAddress()
{
    return hostDetailOutsideProduction(&Poco::Environment::nodeId, "Determining the IP address failed.");
}

std::string environmentName()
{
    return service_library::EnvironmentSettings::GetEnvironmentName();
}

}  // namespace tolvan::problem_reports::internals
