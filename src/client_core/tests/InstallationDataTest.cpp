/*
 * Checks how installation data is put together from a builds list and product details: first
 * through the fetch itself, then through the language step alone, then through the provider that
 * caches and signals the data. One fixture serves a single build of product 1207 and gets its
 * builds list through the real look-up. A second one adds a provider and a recorder of its
 * signals. Fetched data is delivered when serviceCalls runs, so those tests pump it on a thread
 * until enough signals have come. Signals are counted over a fixture's whole life and not reset.
 */
#include "client_core/tasks/FetchInstallationData.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "client_core/tasks/internals/InstallationLanguages.h"

#include "fundamentals/AbortSignal.h"
#include "product_management/ProductSettings.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include "TasksTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace TolvanClient::tasks_test {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::fundamentals::language::Language;
using tolvan::website_data::InstallationData;
using Result = tolvan::website_data::InstallationData::Result;

const ProductId installationProduct("1207");

// Sets availableLanguages and changelog among the rest, so details made here count as complete;
// the test of missing inputs takes those two away again.
tolvan::website_data_legacy::ProductDetails installationDetails(const std::string& languages, const std::string& images)
{
    tolvan::website_data_legacy::ProductDetails details(installationProduct, Language("en-US"),
                                                        std::chrono::system_clock::now());
    details.title = std::string("Tolvan Game");
    // Images and languages are kept as JSON text and not parsed here, which lets a test pass text
    // that does not parse.
    details.images = images;
    details.availableLanguages = languages;
    details.changelog = std::string("<p>first</p>");
    return details;
}

const std::string threeLanguages = R"({"de-DE": "Deutsch", "fr-FR": "Français", "en-US": "English"})";
const std::string iconImages = R"({"icon": "https://images.example.invalid/1207/icon.png"})";

class InstallationDataTest : public ProductTaskTest {
protected:
    InstallationDataTest()
    {
        // Done in the constructor because each test makes its TestBuild from repository later.
        // Starting from one language is what lets the tests see its sizes spread over the offered
        // ones.
        repository.depots[0].languages = {"en-US"};
        cdn.contentService().on("/open_link/download", [](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::text(200, "");
        });
    }

    // The builds list as the store answers it, with the one build on the branch.
    tolvan::content_system::BuildsList fetchedBuildsList(const tolvan::test_support::TestBuild& build,
                                                         const std::string& branch = "")
    {
        // The list comes from the scripted store and not from a hand-made object, so it passes
        // through the real parsing. It also adds a request to what buildsRequests() counts.
        serveBuild(build, branch);
        bool unknown = false;
        auto list = tolvan::content_system::fetchProductBuildsList(sender, abortSignal, installationProduct,
                                                                   tolvan::fundamentals::nullOpt, unknown);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The empty list
        // below keeps the caller going once the failure is noted.
        EXPECT_TRUE(list);
        return list ? *list : tolvan::content_system::BuildsList(installationProduct);
    }

    void serveBuild(const tolvan::test_support::TestBuild& build, const std::string& branch)
    {
        // A format string, so doubled braces give single ones and the two {} are filled in. An
        // empty branch becomes null without quotes, while beta becomes a quoted name; the second
        // place takes the CDN entry.
        const std::string item = fmt::format(
            R"({{"product_id": "1207", "build_id": 5117, "generation": 2, "version_name": "v2", "public": true, )"
            R"("branch": {}, "tags": ["needs_simple_path"], "urls": [{}]}})",
            branch.empty() ? "null" : "\"" + branch + "\"", cdn.cdnEntryJson(0, build.path(), 1, 3));
        const std::string answer = tolvan::test_support::TestBuildGeneration1::buildsListJson({item});
        // The handler holds its own copy of the text, as it is called after this method has
        // returned.
        cdn.contentService().on("/products/1207/os/osx/builds", [answer](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(200, answer);
        });
        const std::string urls = cdn.cdnEntryJson(0, tolvan::test_support::testStoreRoot("1207"), 1, 50);
        cdn.contentService().on("/products/1207/secure_link", [urls](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(200, "{\"urls\": [" + urls + "]}");
        });
    }

    // Counts from the start of the test, so a test that wants the requests of one step takes the
    // difference of two readings.
    std::size_t buildsRequests() { return cdn.contentService().requestsTo("/products/1207/os/osx/builds").size(); }

    // The fetch with a fresh manifest, which it fills, and the generation it tells.
    InstallationData
    fetch(const tolvan::content_system::BuildsList& list, const tolvan::website_data_legacy::ProductDetails& details,
          const tolvan::product_management::ProductSettings& settings =
              tolvan::product_management::ProductSettings(tolvan::fundamentals::GameReleaseKey(installationProduct)))
    {
        // The call below fills both in place, so they are reset first; otherwise a value left by
        // an earlier fetch could pass for one of this fetch.
        manifest = tolvan::content_system::RepositoryManifest(installationProduct, "", "");
        generation = 0;
        return ContentSystem::Tasks::fetchInstallationData(sender, abortSignal, settings, details, list, manifest,
                                                           generation);
    }

    // Generation-2 size estimates look up the shared dependencies; none are needed here.
    tolvan::test_support::TestDependenciesRepository dependencies{cdn, {}};
    tolvan::fundamentals::AbortSignal abortSignal;
    tolvan::content_system::RepositoryManifest manifest{installationProduct, "", ""};
    std::uint8_t generation = 0;
};

TEST_F(InstallationDataTest, OneBuildLanguageIsOfferedInEveryLanguageOfTheDetails)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    const auto list = fetchedBuildsList(build);
    tolvan::service_library::LogCapture capture;
    const auto data = fetch(list, installationDetails(threeLanguages, iconImages));

    EXPECT_EQ(data.result(), Result::Success) << testing::PrintToString(capture.lines());
    EXPECT_EQ(generation, 2U);
    EXPECT_EQ(data.title, "Tolvan Game");
    EXPECT_EQ(data.icon.toString(), "https://images.example.invalid/1207/icon.png");
    EXPECT_EQ(data.versionName, "v2");
    // Follows from the needs_simple_path tag that serveBuild puts into the builds list.
    EXPECT_TRUE(data.simplePath);
    EXPECT_TRUE(data.inGameLanguages);
    // Fatal on purpose, as begin() is dereferenced next.
    ASSERT_EQ(data.sizesPerLanguage.size(), 3U);
    // The one build language has one pair of sizes, which goes to each offered language, so any
    // entry can serve as the reference.
    const auto sizes = data.sizesPerLanguage.begin()->second;
    EXPECT_GT(sizes.first, 0U);
    for (const char* code : {"de-DE", "fr-FR", "en-US"}) {
        ASSERT_EQ(data.sizesPerLanguage.count(Language(code)), 1U) << code;
        EXPECT_EQ(data.sizesPerLanguage.at(Language(code)), sizes) << code;
    }
    EXPECT_FALSE(manifest.isEmpty()) << "the manifest is filled in place";
}

TEST_F(InstallationDataTest, ImagesThatDoNotParseGiveAnEmptyIconAndTheDataStillArrives)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    const auto list = fetchedBuildsList(build);
    // In turn: text that is not JSON, JSON whose address does not parse, and JSON without an icon.
    // The first two leave a log line about the icon, the third does not.
    for (const std::string images : {"{bad", R"({"icon": "http://[broken"})", R"({"logo": "x"})"}) {
        SCOPED_TRACE(images);
        // Made anew for each value, so a line logged for one is not found again for the next.
        tolvan::service_library::LogCapture capture;
        const auto data = fetch(list, installationDetails(threeLanguages, images));
        EXPECT_TRUE(data.icon.empty());
        EXPECT_EQ(data.result(), Result::Success);
        EXPECT_EQ(capture.contains("icon"), images != R"({"logo": "x"})") << "a missing icon is no fault";
    }
}

TEST_F(InstallationDataTest, ABuildThatCannotBeSelectedKeepsOnlyWhatTheDetailsGave)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    const auto list = fetchedBuildsList(build);
    tolvan::product_management::ProductSettings settings{tolvan::fundamentals::GameReleaseKey(installationProduct)};
    // The served build is on no branch, so asking for nightly leaves nothing to select.
    settings.selectedBranch = std::string("nightly");
    tolvan::service_library::LogCapture capture;
    const auto data = fetch(list, installationDetails(threeLanguages, iconImages), settings);
    EXPECT_EQ(data.result(), Result::BuildSelectionError);
    // Title and icon come from the details and survive the failure; version and sizes come from
    // the build and stay empty.
    EXPECT_EQ(data.title, "Tolvan Game");
    EXPECT_FALSE(data.icon.empty());
    EXPECT_TRUE(data.versionName.empty());
    EXPECT_TRUE(data.sizesPerLanguage.empty());
    EXPECT_TRUE(capture.contains("Cannot fetch installation data for product 1207 - BuildSelectionError: "));
}

// Calls the language step directly with ready-made sizes, so it needs neither the store nor the
// fixture.
TEST(InstallationLanguagesTest, TheSizesFollowTheLanguagesTheDetailsOffer)
{
    const InstallationData::Sizes sizes{1000, 600};
    struct Case {
        const char* name;
        std::map<Language, InstallationData::Sizes> estimated;
        std::string offered;
        std::vector<std::string> codes;
        bool inGame;
        const char* warning;
    };
    // With one build language the details decide. If they offer it, its sizes go to all offered
    // languages, so en-US becomes de-DE, en-US and fr-FR. A neutral build takes on the offered
    // language. Otherwise the manifest's language stays and a warning tells why. With several
    // build languages the estimate stands, so fr-FR, which is offered but not built, is left out.
    // inGame is true in the first case, where one build language serves several offered ones.
    const std::vector<Case> cases{
        {"one build language, three offered",
         {{Language("en-US"), sizes}},
         threeLanguages,
         {"de-DE", "en-US", "fr-FR"},
         true,
         nullptr},
        {"neutral build, Polish only",
         {{Language::NeutralLanguage, sizes}},
         R"({"pl-PL": "polski"})",
         {"pl-PL"},
         false,
         nullptr},
        {"English build, Polish only",
         {{Language("en-US"), sizes}},
         R"({"pl-PL": "polski"})",
         {"en-US"},
         false,
         "The only language for product '1207' found in its manifest is 'en-US' which doesn't match the one in "
         "product details, 'pl-PL'. Using the language from manifest and continuing."},
        {"no language in the details",
         {{Language("en-US"), sizes}},
         "{}",
         {"en-US"},
         false,
         "No language for product '1207' was found in the product details. Using the language from the product's "
         "manifest, 'en-US'."},
        {"several build languages",
         {{Language("en-US"), sizes}, {Language("de-DE"), {5, 3}}},
         threeLanguages,
         {"de-DE", "en-US"},
         false,
         nullptr},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        InstallationData data(installationProduct);
        data.sizesPerLanguage = item.estimated;
        tolvan::service_library::LogCapture capture;
        EXPECT_TRUE(ContentSystem::Tasks::internals::reconcileInstallationLanguages(
            data, installationDetails(item.offered, iconImages), installationProduct));
        std::vector<std::string> codes;
        for (const auto& entry : data.sizesPerLanguage) {
            codes.push_back(entry.first.code());
        }
        // The map follows the ordering of Language, which need not be that of the codes, so the
        // codes are sorted to match the alphabetical lists in the table.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, item.codes);
        EXPECT_EQ(data.inGameLanguages, item.inGame);
        if (item.warning != nullptr) {
            EXPECT_TRUE(capture.contains(item.warning)) << testing::PrintToString(capture.lines());
        }
    }
    // Without any estimated size there is nothing to assign to a language: the step returns false
    // and sets the failure on the data itself.
    InstallationData none(installationProduct);
    tolvan::service_library::LogCapture capture;
    EXPECT_FALSE(ContentSystem::Tasks::internals::reconcileInstallationLanguages(
        none, installationDetails(threeLanguages, iconImages), installationProduct));
    EXPECT_EQ(none.result(), Result::NoMatchingDepots);
    EXPECT_TRUE(capture.contains("No matching depots found for 1207 - cannot fetch installation data"));
}

// What the provider signalled, in order; waited for by count.
class ProviderSignals {
public:
    // The connections have no context object, so the slots run directly on the thread that raises
    // the signal; for a fetch that is the thread calling serviceCalls. This is why the lists below
    // need a lock.
    explicit ProviderSignals(InstallationDataProvider& provider)
    {
        QObject::connect(&provider, &InstallationDataProvider::installationDataFetched,
                         [this](const InstallationData& data) { add("data " + data.getId().str(), data); });
        // This signal carries an id alone. Data without content is stored with it, so that both
        // lists keep the same length.
        QObject::connect(&provider, &InstallationDataProvider::productDataRequired,
                         [this](const ProductId& id) { add("required " + id.str(), InstallationData(id)); });
    }
    // Gives a copy, because the list may grow on another thread as soon as the lock is released.
    std::vector<std::string> names() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }
    InstallationData last() const
    {
        std::lock_guard lock(m_mutex);
        // Needs at least one signal before it, since back() on an empty vector is undefined.
        return m_data.back();
    }
    // The count is the total since construction and not the number of new signals: to wait for a
    // second fetch after a first, pass 2. It returns at once if the total is already reached, and
    // false if the time runs out.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested under the lock before sleeping and again after each wake-up, so
        // neither an earlier signal nor a spurious wake-up leads it astray.
        return m_changed.wait_for(lock, std::chrono::minutes(10), [this, count] { return m_names.size() >= count; });
    }

private:
    void add(const std::string& name, const InstallationData& data)
    {
        // Both lists grow under one lock, so the last name and the last data belong to the same
        // signal.
        std::lock_guard lock(m_mutex);
        m_names.push_back(name);
        m_data.push_back(data);
        m_changed.notify_all();
    }

    // Mutable, since the const readers have to lock it too.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_names;
    std::vector<InstallationData> m_data;
};

class InstallationDataProviderTest : public InstallationDataTest {
protected:
    // Runs the provider's service step on a thread of its own until the signals reach `count`.
    bool pumpUntil(std::size_t count)
    {
        // The calling thread sleeps in waitFor while the pump thread calls serviceCalls over and
        // over, so the signals of a fetch arrive on the pump thread.
        std::atomic<bool> done{false};
        std::thread pump([this, &done] {
            while (!done) {
                provider.serviceCalls();
            }
        });
        const bool reached = signalled.waitFor(count);
        // Set whether or not the count was reached. Without it join would wait for ever, and a
        // std::thread destroyed while still joinable ends the program.
        done = true;
        pump.join();
        return reached;
    }

    void storeSettings(const tolvan::product_management::ProductSettings& settings)
    {
        session() << settings;
        m_database->release();
        m_database->reacquire();
    }

    tolvan::product_management::ProductSettings storedSettings()
    {
        reopenDatabase();
        return tolvan::product_management::ProductSettings::storedSettingsOrDefault(
            tolvan::fundamentals::GameReleaseKey(installationProduct));
    }

    // Has to stay ahead of signalled, whose constructor connects to it: members are made in the
    // order of their declaration.
    InstallationDataProvider provider{sender, std::make_shared<InstallationDataStoragable>()};
    ProviderSignals signalled{provider};
};

TEST_F(InstallationDataProviderTest, MissingInputsAreAskedForAndNothingIsFetched)
{
    tolvan::service_library::LogCapture capture;
    provider.retrieve(installationProduct, tolvan::fundamentals::nullOpt,
                      installationDetails(threeLanguages, iconImages), false);
    auto incomplete = installationDetails(threeLanguages, iconImages);
    incomplete.changelog = tolvan::fundamentals::nullOpt;
    incomplete.availableLanguages = tolvan::fundamentals::nullOpt;
    // The list passed here has no builds, yet it counts as available: its presence is what is
    // asked for, and only the details are reported as missing.
    provider.retrieve(installationProduct, tolvan::content_system::BuildsList(installationProduct), incomplete, false);
    // Read without pumping, because the requests for missing data are signalled from within
    // retrieve.
    EXPECT_EQ(signalled.names(), (std::vector<std::string>{"required 1207", "required 1207"}));
    EXPECT_TRUE(capture.contains("builds list required, product details available"));
    EXPECT_TRUE(capture.contains("builds list available, product details required"));
    EXPECT_TRUE(cdn.contentService().requests().empty());
    EXPECT_FALSE(provider.get(installationProduct));
}

TEST_F(InstallationDataProviderTest, AFreshEntryIsServedAtOnceAndAnExpiredOneOnceMore)
{
    const auto now = std::chrono::system_clock::now();
    // The two ages tried here lie on either side of an hour: an entry 59 minutes old is still
    // fresh, one of 61 minutes has expired. The manual clock gives the entry its time, so the test
    // need not wait.
    tolvan::test_support::ManualClock<std::chrono::system_clock> clock(now - std::chrono::minutes(59));
    InstallationData fresh(installationProduct, clock);
    fresh.title = "cached";
    provider.update(fresh);
    // Both inputs are missing, yet productDataRequired is not raised: a fresh entry answers before
    // the inputs matter.
    provider.retrieve(installationProduct, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt, false);
    ASSERT_EQ(signalled.names(), std::vector<std::string>{"data 1207"});
    EXPECT_EQ(signalled.last().title, "cached");
    EXPECT_TRUE(cdn.contentService().requests().empty());

    clock.set(now - std::chrono::minutes(61));
    InstallationData old(installationProduct, clock);
    old.title = "old";
    // The entries go from 1207 to 1207, 1208. The update of 1207 then replaces its old entry and
    // puts the new one last, giving 1208, 1207.
    provider.update(InstallationData(ProductId("1208")));
    provider.update(old);
    EXPECT_EQ(provider.entries().size(), 2U) << "one entry per product";
    EXPECT_EQ(provider.entries().back().title, "old") << "the update goes to the end";
    // An expired entry is handed out one last time and dropped, so the second call finds nothing,
    // while 1208 has not expired and stays.
    const auto first = provider.get(installationProduct);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "old");
    EXPECT_FALSE(provider.get(installationProduct));
    EXPECT_TRUE(provider.get(ProductId("1208")));
}

TEST_F(InstallationDataProviderTest, AFetchReachesTheCacheAndTheSignalOnTheServicingThread)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    const auto list = fetchedBuildsList(build);
    provider.retrieve(installationProduct, list, installationDetails(threeLanguages, iconImages), false);
    // retrieve does not deliver the data itself; the result is passed on by serviceCalls and so
    // has to be pumped out.
    ASSERT_TRUE(pumpUntil(1));
    EXPECT_EQ(signalled.names(), std::vector<std::string>{"data 1207"});
    EXPECT_EQ(signalled.last().result(), Result::Success);
    // The signal and the cache are fed by the same fetch, so once the signal has come the entry
    // can be read without another one.
    const auto cached = provider.get(installationProduct);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->sizesPerLanguage.size(), 3U);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT productId FROM Manifests WHERE productId = 1207").size(), 1U)
        << "the generation-2 manifest is stored";
}

TEST_F(InstallationDataProviderTest, APinnedBuildIsClearedOnlyWhenTheBuildsListWasFetched)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    // Fetched while the store still answers with the build on beta. The handlers set in the loop
    // change later answers but not this list.
    const auto list = fetchedBuildsList(build, "beta");
    tolvan::product_management::ProductSettings pinned{tolvan::fundamentals::GameReleaseKey(installationProduct)};
    // The build and its branch are both pinned and both match the list, so there are two things to
    // clear, one after the other, on the way to the default selection.
    pinned.selectedBuildId = 5117;
    pinned.selectedBranch = std::string("beta");
    storeSettings(pinned);
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool cleared;
        std::size_t fetches;
    };
    // An empty list could not be fetched (status 2); a 404 names an unknown manifest (status 0): the
    // second try, without the build id, asks again, the third, on the default branch, finds no build
    // in the given list and asks for nothing.
    const std::vector<Case> cases{
        {"list not fetched", 200, R"({"total_count": 0, "count": 0, "items": [], "has_private_branches": false})",
         false, 1},
        {"unknown manifest", 404, "{}", true, 2},
    };
    // Signals add up over the whole test, so the first case waits for 1 and the second for 2.
    std::size_t answered = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Read after the list was fetched above, so that request does not count towards this case.
        const std::size_t before = buildsRequests();
        const std::string body = item.body;
        const int status = item.status;
        cdn.contentService().on("/products/1207/os/osx/builds",
                                [status, body](const tolvan::test_support::RecordedRequest&) {
                                    return tolvan::test_support::ScriptedResponse::json(status, body);
                                });
        tolvan::service_library::LogCapture capture;
        provider.retrieve(installationProduct, list, installationDetails(threeLanguages, iconImages), true);
        ASSERT_TRUE(pumpUntil(++answered));
        // Both cases end in the same result; the number of requests, the stored settings and the
        // log tell them apart.
        EXPECT_EQ(signalled.last().result(), Result::BuildSelectionError);
        EXPECT_EQ(buildsRequests() - before, item.fetches);
        const auto settings = storedSettings();
        EXPECT_EQ(settings.selectedBuildId, item.cleared ? tolvan::fundamentals::Optional<std::uint64_t>()
                                                         : tolvan::fundamentals::Optional<std::uint64_t>(5117));
        EXPECT_EQ(settings.selectedBranch, item.cleared ? tolvan::fundamentals::Optional<std::string>()
                                                        : tolvan::fundamentals::Optional<std::string>("beta"));
        // Both retries are logged for the unknown manifest. Neither is for a list that could not
        // be fetched, as that says nothing about whether the pinned build still exists.
        EXPECT_EQ(
            capture.contains("Failed to fetch installation data. Will retry after clearing selected build ID (5117)."),
            item.cleared);
        EXPECT_EQ(
            capture.contains("Failed to fetch installation data. Will retry after clearing selected branch (beta)."),
            item.cleared);
    }
}

}  // namespace
}  // namespace TolvanClient::tasks_test
