#pragma once

#include "content_system/BuildsList.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvan::content_system::internals {

// The build previewer's answers, kept in memory while the pages keep asking: builds lists per
// product and branch password, build previews per product, branch and build id. The cache empties
// as a whole once it has not been used for its lifespan (whole minutes; 0: never). No lock: one
// thread uses it (the previewer guards it).
class BuildPreviewDataCache {
public:
    // What a build would bring, as the page is told.
    struct BuildPreview {
        // The languages come from the store's product details, which list at least two.
        bool inGameLanguages = false;
        std::set<fundamentals::language::Language> languages;
        // All of the store's own platform.
        std::vector<fundamentals::GameReleaseKey> dlcs;

        friend bool operator==(const BuildPreview&, const BuildPreview&) = default;
    };

    BuildPreviewDataCache(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                          std::int64_t lifespanMinutes);

    void clearCacheIfExpired();
    void extendCacheLifespan();

    // With a build id: the entry of the branch and build, else the first one with that build id
    // under any branch of the product (when the branch has entries of its own). Without a build id:
    // the entry of the branch stored without one.
    fundamentals::Optional<BuildPreview> getBuildPreviewData(const fundamentals::ProductId& productId,
                                                             const fundamentals::Optional<std::string>& branch,
                                                             const fundamentals::Optional<std::uint64_t>& buildId);
    void storeBuildPreviewData(const fundamentals::ProductId& productId,
                               const fundamentals::Optional<std::string>& branch,
                               const fundamentals::Optional<std::uint64_t>& buildId, const BuildPreview& preview);
    // The list stored for exactly that password, unless it is more than five minutes old.
    fundamentals::Optional<BuildsList> getBuildsList(const fundamentals::ProductId& productId,
                                                     const fundamentals::Optional<std::string>& password);
    void storeBuildsList(const fundamentals::Optional<std::string>& password, const BuildsList& buildsList);

private:
    // An absent key is its own key, ordered before every present one.
    struct AbsentFirstLess {
        template <typename T>
        bool operator()(const fundamentals::Optional<T>& left, const fundamentals::Optional<T>& right) const
        {
            if (!left.hasValue() || !right.hasValue()) {
                return !left.hasValue() && right.hasValue();
            }
            return *left < *right;
        }
    };
    using PreviewsOfBranch = std::map<fundamentals::Optional<std::uint64_t>, BuildPreview, AbsentFirstLess>;
    using PreviewsOfProduct = std::map<fundamentals::Optional<std::string>, PreviewsOfBranch, AbsentFirstLess>;

    std::map<fundamentals::ProductId, std::map<fundamentals::Optional<std::string>, BuildsList, AbsentFirstLess>>
        m_buildsLists;
    std::map<fundamentals::ProductId, PreviewsOfProduct> m_buildPreviews;
    std::chrono::steady_clock::time_point m_lastAccess;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    std::int64_t m_lifespanMinutes;
};

}  // namespace tolvan::content_system::internals

// "in-game languages={}, languages=({}), DLCs=({})".
template <>
struct fmt::formatter<tolvan::content_system::internals::BuildPreviewDataCache::BuildPreview> {
    constexpr format_parse_context::iterator parse(format_parse_context& context) { return context.begin(); }
    format_context::iterator
    format(const tolvan::content_system::internals::BuildPreviewDataCache::BuildPreview& preview,
           format_context& context) const;
};
