/*
 * Puts builds lists and build previews into the preview cache, moves a manual steady clock and
 * looks at what the cache still answers. One idle lifespan covers the whole cache, while a builds
 * list is also judged by its own creation time, taken from the system clock. Preview entries are
 * told apart by product, branch and build id, lists by product and password. The end checks the
 * action that carries a builds list to the pages.
 */
#include "content_system/BuildPreviewActions.h"
#include "content_system/BuildsList.h"
#include "content_system/internals/BuildPreviewDataCache.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvan::content_system {
namespace {

using internals::BuildPreviewDataCache;
using BuildPreview = BuildPreviewDataCache::BuildPreview;
using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;

// A builds list of the product with one public build, created `age` ago.
BuildsList previewBuildsList(const std::string& productId, std::chrono::seconds age = std::chrono::seconds(0))
{
    // The total is 1 although no item is given; a list counts as empty by its total, not by its
    // items.
    const std::string text = R"({"total_count": 1, "has_private_branches": false, "items": []})";
    const auto object = json::Object::parse(text);
    // The age is taken from the system clock, so advancing the fixture's manual clock never makes
    // such a list older.
    return BuildsList(ProductId(productId), std::make_shared<const Poco::JSON::Object>(object->underlying()), text,
                      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - age));
}

BuildPreview previewWith(const std::string& languageCode)
{
    return BuildPreview{false, {Language(languageCode)}, {}};
}

class BuildPreviewCacheTest : public ::testing::Test {
protected:
    // Declared before the cache, which is constructed from it.
    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point(std::chrono::hours(1))};
    // The 5 is the idle lifespan in minutes: the first test sees entries survive 4:59 and go at
    // 5:00.
    BuildPreviewDataCache cache{clock, 5};
    const ProductId product{"1207"};
};

TEST_F(BuildPreviewCacheTest, EmptiesAsAWholeAfterItsIdleLifespan)
{
    cache.storeBuildPreviewData(product, fundamentals::nullOpt, fundamentals::nullOpt, previewWith("en-US"));
    cache.storeBuildsList(fundamentals::nullOpt, previewBuildsList("1207"));
    service_library::LogCapture capture;
    // Each use starts the idle time again.
    for (int use = 0; use < 3; ++use) {
        // Three rounds of 4:59 add up to 14:57 since the store, far past five minutes, so the
        // entry can survive only if the idle time restarts in each round.
        clock.advance(std::chrono::seconds(4 * 60 + 59));
        cache.clearCacheIfExpired();
        ASSERT_TRUE(cache.getBuildPreviewData(product, fundamentals::nullOpt, fundamentals::nullOpt).hasValue()) << use;
    }
    clock.advance(std::chrono::minutes(6));
    cache.clearCacheIfExpired();
    EXPECT_TRUE(capture.contains("Clearing build preview cache."));
    EXPECT_FALSE(cache.getBuildPreviewData(product, fundamentals::nullOpt, fundamentals::nullOpt).hasValue());
    EXPECT_FALSE(cache.getBuildsList(product, fundamentals::nullOpt).hasValue());

    // Exactly the lifespan counts as expired; an extension counts as a use.
    cache.storeBuildsList(fundamentals::nullOpt, previewBuildsList("1207"));
    // At minute 4 the lifespan is extended, so at minute 8 just 4 idle minutes have passed and the
    // list stays. Five more minutes without a use then reach the limit exactly.
    clock.advance(std::chrono::minutes(4));
    cache.extendCacheLifespan();
    clock.advance(std::chrono::minutes(4));
    cache.clearCacheIfExpired();
    EXPECT_TRUE(cache.getBuildsList(product, fundamentals::nullOpt).hasValue());
    clock.advance(std::chrono::minutes(5));
    cache.clearCacheIfExpired();
    EXPECT_FALSE(cache.getBuildsList(product, fundamentals::nullOpt).hasValue());

    // A lifespan of 0 switches expiry off: even 30 idle days clear nothing. A second capture is
    // needed because the first already holds the clearing line.
    BuildPreviewDataCache forever(clock, 0);
    forever.storeBuildsList(fundamentals::nullOpt, previewBuildsList("1207"));
    clock.advance(std::chrono::hours(24 * 30));
    service_library::LogCapture quiet;
    forever.clearCacheIfExpired();
    EXPECT_FALSE(quiet.contains("Clearing build preview cache."));
}

TEST_F(BuildPreviewCacheTest, BuildPreviewKeys)
{
    // An Optional without a value stands for the master branch; a branch name, even an empty one,
    // is a different key.
    const Optional<std::string> master;
    const Optional<std::string> beta("beta");
    const Optional<std::string> gamma("gamma");
    cache.storeBuildPreviewData(product, master, std::uint64_t{7}, previewWith("de-DE"));
    cache.storeBuildPreviewData(product, beta, std::uint64_t{9}, previewWith("fr-FR"));
    cache.storeBuildPreviewData(product, gamma, std::uint64_t{7}, previewWith("pl-PL"));
    // Without a build id the entry means the newest build of the branch, stored apart from the
    // entry for build 9.
    cache.storeBuildPreviewData(product, beta, fundamentals::nullOpt, previewWith("es-ES"));

    // Each stored preview has its own language, so the language found tells which entry answered.
    struct Row {
        std::string what;
        ProductId productId;
        Optional<std::string> branch;
        Optional<std::uint64_t> buildId;
        Optional<std::string> languageFound;
    };
    // A build id missing under the asked branch is looked for under the others, provided the asked
    // branch has an entry. Build 7 asked for on beta gives master's de-DE, not gamma's pl-PL; on
    // delta, which has no entries, it gives nothing.
    for (const Row& row : std::vector<Row>{
             {"exact entry", product, master, std::uint64_t{7}, std::string("de-DE")},
             {"newest of the branch", product, beta, fundamentals::nullOpt, std::string("es-ES")},
             {"no newest stored for the branch", product, master, fundamentals::nullOpt, fundamentals::nullOpt},
             {"build cached under another branch", product, beta, std::uint64_t{7}, std::string("de-DE")},
             {"build cached under a later branch", product, master, std::uint64_t{9}, std::string("fr-FR")},
             {"branch without entries of its own", product, std::string("delta"), std::uint64_t{7},
              fundamentals::nullOpt},
             {"unknown build", product, master, std::uint64_t{8}, fundamentals::nullOpt},
             {"other product", ProductId("1300"), master, std::uint64_t{7}, fundamentals::nullOpt},
             {"empty branch name is a branch", product, std::string(""), std::uint64_t{7}, fundamentals::nullOpt},
         }) {
        const auto found = cache.getBuildPreviewData(row.productId, row.branch, row.buildId);
        ASSERT_EQ(found.hasValue(), row.languageFound.hasValue()) << row.what;
        if (found) {
            EXPECT_EQ(found->languages, std::set<Language>{Language(*row.languageFound)}) << row.what;
        }
    }
    cache.storeBuildPreviewData(product, master, std::uint64_t{7}, previewWith("it-IT"));
    EXPECT_EQ(cache.getBuildPreviewData(product, master, std::uint64_t{7})->languages,
              std::set<Language>{Language("it-IT")})
        << "replaced";

    // The languages are a set, so the text lists them sorted: en-US is given first here but de-DE
    // is printed first.
    const BuildPreview preview{
        true,
        {Language("en-US"), Language("de-DE")},
        {fundamentals::GameReleaseKey(ProductId("1208")), fundamentals::GameReleaseKey(ProductId("1209"))}};
    EXPECT_EQ(fmt::format("{}", preview),
              "in-game languages=true, languages=(de-DE, en-US), DLCs=(qov_1208, qov_1209)");
    EXPECT_EQ(fmt::format("{}", BuildPreview{}), "in-game languages=false, languages=(), DLCs=()");
}

TEST_F(BuildPreviewCacheTest, BuildsListsPerPasswordWhileFresh)
{
    cache.storeBuildsList(fundamentals::nullOpt, previewBuildsList("1207"));
    cache.storeBuildsList(std::string("letmein"), previewBuildsList("1207"));
    cache.storeBuildsList(fundamentals::nullOpt, previewBuildsList("1300", std::chrono::seconds(301)));
    EXPECT_TRUE(cache.getBuildsList(product, fundamentals::nullOpt).hasValue());
    EXPECT_TRUE(cache.getBuildsList(product, std::string("letmein")).hasValue());
    EXPECT_FALSE(cache.getBuildsList(product, std::string("other")).hasValue());
    EXPECT_FALSE(cache.getBuildsList(product, std::string("")).hasValue()) << "an empty password is a password";
    EXPECT_FALSE(cache.getBuildsList(ProductId("1300"), fundamentals::nullOpt).hasValue())
        << "older than 300 seconds, although the cache itself is fresh";

    // The action gets no key of its own; key() is derived from the product of the list it carries.
    const SendBuildsListPreviewDataAction action(std::string("letmein"), previewBuildsList("1300"));
    EXPECT_EQ(action.key(), fundamentals::GameReleaseKey(ProductId("1300")));
    EXPECT_EQ(action.branchPassword(), Optional<std::string>("letmein"));
    const auto copy = action.clone();
    // The cast to a reference throws if the clone lost its concrete type, which fails the test.
    EXPECT_EQ(dynamic_cast<const SendBuildsListPreviewDataAction&>(*copy).buildsList().productId(), ProductId("1300"));
}

}  // namespace
}  // namespace tolvan::content_system
