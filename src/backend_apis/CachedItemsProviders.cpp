/*
 * Keeps the cached backend collections in one mutex-guarded map, where the first provider
 * registered under an identifier stays until it is removed. Lookups go through the header's
 * provider template, which casts what registered returns. Removal takes entries out under the lock
 * but destroys them after it. The functions in internals write the provider templates' log lines
 * to one shared channel.
 */
#include "backend_apis/CachedItemsProviders.h"

#include "fundamentals/SingletonInstance.h"
#include "service_library/Logger.h"

#include <ostream>
#include <stdexcept>
#include <string_view>

namespace tolvan::backend_apis {

using service_library::Logger;

namespace {

constexpr std::string_view cachedItemsChannel = "Cache";

}  // namespace

BackendCachedItemsProviderBase::~BackendCachedItemsProviderBase() = default;

void CachedItemsProviders::initialize(RequestIdentifier identifier,
                                      std::unique_ptr<BackendCachedItemsProviderBase>& provider)
{
    const std::lock_guard lock(m_mutex);
    // The check comes before the move because emplace may move from its argument even when it
    // inserts nothing, which would empty the caller's pointer for a taken identifier.
    if (!m_providers.contains(identifier)) {
        m_providers.emplace(identifier, std::move(provider));
    }
}

void CachedItemsProviders::initialize(RequestIdentifier identifier,
                                      std::unique_ptr<BackendCachedItemsProviderBase>&& provider)
{
    // A named rvalue reference is an lvalue, so this calls the overload above, not itself, and a
    // refused provider stays in the caller's object.
    initialize(identifier, provider);
}

void CachedItemsProviders::remove(RequestIdentifier identifier)
{
    // Declared outside the locked block so that the provider's destructor runs after the mutex is
    // released; a destructor calling back into this registry would otherwise lock a non-recursive
    // mutex twice. An unregistered identifier changes nothing.
    std::unique_ptr<BackendCachedItemsProviderBase> removed;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_providers.find(identifier); found != m_providers.end()) {
            removed = std::move(found->second);
            m_providers.erase(found);
        }
    }
}

void CachedItemsProviders::removeAll()
{
    std::map<RequestIdentifier, std::unique_ptr<BackendCachedItemsProviderBase>> removed;
    {
        const std::lock_guard lock(m_mutex);
        // The swap empties the registry in one step, so other threads find it empty while the old
        // providers are still being destroyed.
        removed.swap(m_providers);
    }
}

bool CachedItemsProviders::hasProvider(RequestIdentifier identifier) const
{
    const std::lock_guard lock(m_mutex);
    return m_providers.contains(identifier);
}

std::unique_ptr<BackendCachedItemsProviderBase>& CachedItemsProviders::registered(RequestIdentifier identifier)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_providers.find(identifier);
    if (found == m_providers.end()) {
        throw std::out_of_range("No cached items provider is registered for " + toString(identifier) + ".");
    }
    // The reference can outlive the lock because std::map entries stay in place when others are
    // added or erased; removing this entry ends it.
    return found->second;
}

std::string toString(CachedItemsProviders::RequestIdentifier identifier)
{
    return fundamentals::enum_traits::EnumTraits<CachedItemsProviders::RequestIdentifier>::toValueName(identifier);
}

std::ostream& operator<<(std::ostream& stream, CachedItemsProviders::RequestIdentifier identifier)
{
    return stream << toString(identifier);
}

namespace internals {

// A null key means no single game is set: for "GameTimes" the line then reads "GameTimes isn't
// running in single game mode."
void logSingleGameMode(const std::string& name, const std::string* singleGameKey)
{
    Logger::ChannelDebug(cachedItemsChannel, "{} is{} running in single game mode{}.", name,
                         singleGameKey != nullptr ? "" : "n't",
                         singleGameKey != nullptr ? " for game " + *singleGameKey : std::string());
}

void logInvalidation(const std::string& name)
{
    Logger::ChannelDebug(cachedItemsChannel, "Provider '{}' invalidates cached items.", name);
}

void logNoAuthenticatedUser(const std::string& name)
{
    Logger::ChannelDebug(cachedItemsChannel, "'{}' drops backend request as there is no authenticated user.", name);
}

void logInvalidationFailure(const std::exception& error)
{
    Logger::ChannelError(cachedItemsChannel, "Exception in PaginatedCachedItemsProvider::invalidateCache: {}",
                         error.what());
}

void logUsesCachedItem(const std::string& name, const std::string& key)
{
    Logger::ChannelInfo(cachedItemsChannel, "'{}' uses cached item for key '{}'", name, key);
}

void logFetchesItem(const std::string& key)
{
    Logger::ChannelInfo(cachedItemsChannel, "Single item cached items provider is fetching value for key '{}'.", key);
}

void logRequestsItem(const std::string& name, const std::string& key)
{
    Logger::ChannelInfo(cachedItemsChannel, "'{}' requests item for key '{}'", name, key);
}

void logCachesItem(const std::string& name, const std::string& key)
{
    Logger::ChannelInfo(cachedItemsChannel, "'{}' caches value for key '{}',", name, key);
}

void logInvalidatesItem(const std::string& name, const std::string& key)
{
    Logger::ChannelInfo(cachedItemsChannel, "'{}' invalidates cached item for key '{}'", name, key);
}

void logInvalidatesAllItems(const std::string& name)
{
    Logger::ChannelInfo(cachedItemsChannel, "'{}' invalidates cached items.", name);
}

}  // namespace internals

}  // namespace tolvan::backend_apis

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::backend_apis::CachedItemsProviders, std::mutex>;
