#include "app/CoreProxyHandle.h"

#include "service_library/Logger.h"

#include <fmt/ostream.h>

namespace tolvan::client_application {

using service_library::Logger;

void CoreProxyHandle::scanAndImport(const fundamentals::Optional<std::string>&)
{
    Logger::Warning("The client core does not scan folders for games.");
}

void CoreProxyHandle::installGameInSelectedLocation(const std::string&, const fundamentals::ProductId& productId,
                                                    const std::string&)
{
    Logger::Warning("The client core does not import '{}' from a folder.", fmt::streamed(productId));
}

void CoreProxyHandle::onPlayTaskExecutableFound(const fundamentals::GameReleaseKey& key,
                                                const fundamentals::Optional<unsigned int>&,
                                                const fundamentals::Optional<std::string>&)
{
    Logger::Warning("The client core does not link executables to '{}'.", fmt::streamed(key));
}

void CoreProxyHandle::handleLanguageChanged(const fundamentals::language::Language& language)
{
    Logger::Warning("The client core does not take the language '{}'.", language.code());
}

}  // namespace tolvan::client_application
