#pragma once

#include "fundamentals/DynamicCast.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Singleton.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvan::backend_apis {

// How a read treats a provider's cache.
enum class CachedItemsPolicy : std::int32_t {
    UseCache = 0,      // answer from the cache when it holds what is asked for
    ForceRefresh = 1,  // always go to the backend
};

// The common base of the cached backend collections; the registry owns them through it.
class BackendCachedItemsProviderBase {
public:
    explicit BackendCachedItemsProviderBase(std::string name) : m_name(std::move(name)) {}
    virtual ~BackendCachedItemsProviderBase();
    BackendCachedItemsProviderBase(const BackendCachedItemsProviderBase&) = delete;
    BackendCachedItemsProviderBase& operator=(const BackendCachedItemsProviderBase&) = delete;

    const std::string& name() const { return m_name; }

private:
    const std::string m_name;
};

// The process-wide registry of the cached backend collections, keyed by what they serve.
// Thread-safe; its mutex is held only for the map operation itself.
class CachedItemsProviders : public fundamentals::Singleton<CachedItemsProviders, std::mutex> {
public:
    enum class RequestIdentifier : std::int32_t {
        AchievementsDetails = 0,
        AchievementsCounts = 1,
        GameTimes = 2,
        LibraryOwnedProducts = 3,
        LibraryOwnedProduct = 4,
        GamesDbReleases = 5,
        GameTouches = 6,
    };

    // Registers the provider when the identifier is free; otherwise the offered one stays with
    // the caller (and is destroyed with the caller's owner).
    void initialize(RequestIdentifier identifier, std::unique_ptr<BackendCachedItemsProviderBase>& provider);
    void initialize(RequestIdentifier identifier, std::unique_ptr<BackendCachedItemsProviderBase>&& provider);
    void remove(RequestIdentifier identifier);
    void removeAll();
    bool hasProvider(RequestIdentifier identifier) const;

    // The registered provider as its concrete type: std::out_of_range for a free identifier, the
    // bad-cast error for a provider of another type. Valid while the provider stays registered.
    template <typename T>
    T& provider(RequestIdentifier identifier)
    {
        return fundamentals::dynamicCast<T>(registered(identifier));
    }

private:
    std::unique_ptr<BackendCachedItemsProviderBase>& registered(RequestIdentifier identifier);

    mutable std::mutex m_mutex;
    std::map<RequestIdentifier, std::unique_ptr<BackendCachedItemsProviderBase>> m_providers;
};

// The identifier's text, which is also its provider's name; std::logic_error for another number.
std::string toString(CachedItemsProviders::RequestIdentifier identifier);
std::ostream& operator<<(std::ostream& stream, CachedItemsProviders::RequestIdentifier identifier);

namespace internals {

// The log lines the provider templates share, written on the "Cache" channel.
void logSingleGameMode(const std::string& name, const std::string* singleGameKey);
void logInvalidation(const std::string& name);
void logNoAuthenticatedUser(const std::string& name);
void logInvalidationFailure(const std::exception& error);
void logUsesCachedItem(const std::string& name, const std::string& key);
void logFetchesItem(const std::string& key);
void logRequestsItem(const std::string& name, const std::string& key);
void logCachesItem(const std::string& name, const std::string& key);
void logInvalidatesItem(const std::string& name, const std::string& key);
void logInvalidatesAllItems(const std::string& name);

}  // namespace internals

}  // namespace tolvan::backend_apis

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::backend_apis::CachedItemsProviders::RequestIdentifier>
    : ValueNameTable<tolvan::backend_apis::CachedItemsProviders::RequestIdentifier> {
    using E = tolvan::backend_apis::CachedItemsProviders::RequestIdentifier;
    static constexpr std::string_view typeName = "CachedItemsProviders::RequestIdentifier";
    static constexpr ValueName<E> valueNames[] = {
        {E::AchievementsDetails, "AchievementsDetails"},
        {E::AchievementsCounts, "AchievementsCounts"},
        {E::GameTimes, "GameTimes"},
        {E::LibraryOwnedProducts, "LibraryOwnedProducts"},
        {E::LibraryOwnedProduct, "LibraryOwnedProduct"},
        {E::GamesDbReleases, "GamesDbReleases"},
        {E::GameTouches, "GameTouches"},
    };
};
}  // namespace tolvan::fundamentals::enum_traits

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::backend_apis::CachedItemsProviders, std::mutex>;
