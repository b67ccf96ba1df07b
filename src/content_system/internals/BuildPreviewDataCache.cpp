/*
 * Keeps builds lists and build previews in nested maps, with one last-access time for both. Every
 * lookup and store renews that time, even a lookup that finds nothing, and only
 * clearCacheIfExpired compares it with the lifespan. So the expiry check has to run before a
 * lookup: afterwards an old cache looks freshly used. Builds lists also have an expiry of their
 * own, checked when they are read.
 */
#include "content_system/internals/BuildPreviewDataCache.h"

#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::content_system::internals {

// Reads the parameter, not m_clock: m_lastAccess is declared before m_clock and so is initialised
// first. The clock is held by reference and must outlive the cache.
BuildPreviewDataCache::BuildPreviewDataCache(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                             std::int64_t lifespanMinutes)
    : m_lastAccess(clock.now()), m_clock(clock), m_lifespanMinutes(lifespanMinutes)
{
}

void BuildPreviewDataCache::clearCacheIfExpired()
{
    if (m_lifespanMinutes == 0) {
        return;
    }
    // The idle time is cut to whole minutes. With a lifespan of 5, an idle time of 4:59 counts as
    // 4 and keeps the cache; 5:00 clears it.
    const auto idle = std::chrono::duration_cast<std::chrono::minutes>(m_clock.now() - m_lastAccess);
    if (idle.count() < m_lifespanMinutes) {
        return;
    }
    service_library::Logger::Info("Clearing build preview cache.");
    // Starts a new idle period; otherwise each further call would clear and log again until the
    // next use.
    m_lastAccess = m_clock.now();
    m_buildsLists.clear();
    m_buildPreviews.clear();
}

void BuildPreviewDataCache::extendCacheLifespan()
{
    m_lastAccess = m_clock.now();
}

fundamentals::Optional<BuildPreviewDataCache::BuildPreview>
BuildPreviewDataCache::getBuildPreviewData(const fundamentals::ProductId& productId,
                                           const fundamentals::Optional<std::string>& branch,
                                           const fundamentals::Optional<std::uint64_t>& buildId)
{
    m_lastAccess = m_clock.now();
    const auto product = m_buildPreviews.find(productId);
    if (product == m_buildPreviews.end()) {
        return {};
    }
    const auto ofBranch = product->second.find(branch);
    if (ofBranch == product->second.end()) {
        return {};
    }
    if (const auto preview = ofBranch->second.find(buildId); preview != ofBranch->second.end()) {
        return preview->second;
    }
    // Without an id the entry belongs to this branch alone, so a preview of another branch would
    // be a wrong answer.
    if (!buildId.hasValue()) {
        return {};
    }
    // A build id names one build whatever branch it was asked under.
    for (const auto& [otherBranch, previews] : product->second) {
        if (const auto preview = previews.find(buildId); preview != previews.end()) {
            return preview->second;
        }
    }
    return {};
}

void BuildPreviewDataCache::storeBuildPreviewData(const fundamentals::ProductId& productId,
                                                  const fundamentals::Optional<std::string>& branch,
                                                  const fundamentals::Optional<std::uint64_t>& buildId,
                                                  const BuildPreview& preview)
{
    m_lastAccess = m_clock.now();
    // Creates the maps for a new product or branch on the way and replaces an older preview under
    // the same key.
    m_buildPreviews[productId][branch].insert_or_assign(buildId, preview);
}

fundamentals::Optional<BuildsList>
BuildPreviewDataCache::getBuildsList(const fundamentals::ProductId& productId,
                                     const fundamentals::Optional<std::string>& password)
{
    m_lastAccess = m_clock.now();
    const auto product = m_buildsLists.find(productId);
    if (product == m_buildsLists.end()) {
        return {};
    }
    const auto list = product->second.find(password);
    // An expired list is not removed here; it stays in the map until a new one is stored for that
    // password or the whole cache is cleared.
    if (list == product->second.end() || list->second.isExpired()) {
        return {};
    }
    return list->second;
}

void BuildPreviewDataCache::storeBuildsList(const fundamentals::Optional<std::string>& password,
                                            const BuildsList& buildsList)
{
    m_lastAccess = m_clock.now();
    // The product comes from the list itself, so a list cannot be filed under another product.
    m_buildsLists[buildsList.productId()].insert_or_assign(password, buildsList);
}

}  // namespace tolvan::content_system::internals

fmt::format_context::iterator
fmt::formatter<tolvan::content_system::internals::BuildPreviewDataCache::BuildPreview>::format(
    const tolvan::content_system::internals::BuildPreviewDataCache::BuildPreview& preview,
    format_context& context) const
{
    // The texts are collected in named vectors because fmt::join only refers to its range, which
    // must live until format_to is done.
    std::vector<std::string> codes;
    for (const auto& language : preview.languages) {
        codes.push_back(language.code());
    }
    std::vector<std::string> keys;
    for (const auto& key : preview.dlcs) {
        keys.push_back(key.str());
    }
    return fmt::format_to(context.out(), "in-game languages={}, languages=({}), DLCs=({})", preview.inGameLanguages,
                          fmt::join(codes, ", "), fmt::join(keys, ", "));
}
