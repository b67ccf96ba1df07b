/*
 * Checks the product_notices functions against fixed inputs and the exact texts or values they
 * must give. Most tests hold a table of rows, loop over it and stream part of the row into the
 * assertion, so a failure points to its input. The title and icon found by titleAndImage feed
 * gameEventMessage, and one test follows that path to the finished message. The tests share a
 * constant language and no changing state, so their order does not matter.
 */
#include "client_core/ProductNotices.h"
#include "website_data_legacy/ProductDetails.h"

#include <gtest/gtest.h>

#include <chrono>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::PauseReason;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductOperationState;
using tolvan::scheduling::JobState;
using tolvan::website_data_legacy::ProductDetails;

const tolvan::fundamentals::language::Language noticesEnglish{"en-US"};

// Passing {} leaves a field unset, which is different from an empty string: the tables need both a
// missing title and an icon that is present but empty.
tolvan::fundamentals::Optional<ProductDetails> noticeDetails(tolvan::fundamentals::Optional<std::string> title,
                                                             tolvan::fundamentals::Optional<std::string> images)
{
    ProductDetails details(ProductId("1"), noticesEnglish, std::chrono::system_clock::now());
    details.title = std::move(title);
    details.images = std::move(images);
    return details;
}

struct TitleRow {
    const char* name;
    tolvan::fundamentals::Optional<ProductDetails> details;
    std::pair<std::string, std::string> expected;
};

TEST(ProductNoticesTest, TheTitleAndIconComeFromTheDetailsWhereTheyHaveThem)
{
    // Title and icon fall back separately. A missing title gives the stored name "Stored", while a
    // missing or empty icon, or images text that is no JSON, gives "". Images without a title
    // therefore give {"Stored", "//i/y.png"}.
    const std::vector<TitleRow> rows{
        {"no details", tolvan::fundamentals::nullOpt, {"Stored", ""}},
        {"empty details", noticeDetails({}, {}), {"Stored", ""}},
        {"title and icon",
         noticeDetails(std::string("Tolvan Quest"), std::string(R"({"icon":"//i/x.png"})")),
         {"Tolvan Quest", "//i/x.png"}},
        {"empty icon", noticeDetails(std::string("Tolvan Quest"), std::string(R"({"icon":""})")), {"Tolvan Quest", ""}},
        {"images no JSON", noticeDetails(std::string("Tolvan Quest"), std::string("not json")), {"Tolvan Quest", ""}},
        {"images without title", noticeDetails({}, std::string(R"({"icon":"//i/y.png"})")), {"Stored", "//i/y.png"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(product_notices::titleAndImage("Stored", row.details), row.expected) << row.name;
    }
}

TEST(ProductNoticesTest, TheGameEventIsExactlyTheOverlaysMessageAndOnlyForItsOperations)
{
    const auto titleAndImage = product_notices::titleAndImage(
        "Stored", noticeDetails(std::string("Tolvan Quest"), std::string(R"({"icon":"//i/x.png"})")));
    const auto type = product_notices::overlayEventType(ProductOperationState::Updating, true);
    // The value is dereferenced below, so the test must stop here when there is none.
    ASSERT_TRUE(type);
    // The whole text is compared, so the order of the keys, the lack of spaces and the product id
    // being a string all count.
    EXPECT_EQ(product_notices::gameEventMessage(*type, ProductId("1"), titleAndImage),
              R"({"Command":"GameEvent","Data":{"eventType":"update_success","gameIcon":"//i/x.png",)"
              R"("gameName":"Tolvan Quest","productId":"1"}})");

    // A nullptr stands for an operation without an overlay event. Nothing and Uninstalling are
    // reported with the install texts, not left out.
    const std::vector<std::tuple<ProductOperationState, bool, const char*>> rows{
        {ProductOperationState::Updating, false, "update_failure"},
        {ProductOperationState::DlcChange, true, "update_success"},
        {ProductOperationState::LanguageChange, false, "update_failure"},
        {ProductOperationState::Nothing, true, "install_success"},
        {ProductOperationState::InstallPending, false, "install_failure"},
        {ProductOperationState::Installing, true, "install_success"},
        {ProductOperationState::Uninstalling, false, "install_failure"},
        {ProductOperationState::Repairing, true, nullptr},
        {ProductOperationState::OfflineGameProcessing, false, nullptr},
    };
    for (const auto& [state, success, expected] : rows) {
        const auto found = product_notices::overlayEventType(state, success);
        if (expected == nullptr) {
            EXPECT_FALSE(found) << static_cast<int>(state);
        } else {
            EXPECT_EQ(found.valueOr(""), expected) << static_cast<int>(state);
        }
    }
}

TEST(ProductNoticesTest, AnIdleJobListLiftsAllThreePausesAndOnlyActiveJobsMakeTheQueueBusy)
{
    using Outcome = product_notices::JobListOutcome;
    const std::vector<PauseReason> all{PauseReason::RequestedByUser, PauseReason::ConnectionProblem,
                                       PauseReason::GameLaunched};
    // Each outcome pairs the pauses to lift with whether the queue is busy. The two are decided
    // separately: a Scheduled job keeps the pauses without making the queue busy, while Deleting
    // with Removed lifts all three and still counts as busy.
    const std::vector<std::pair<std::vector<JobState>, Outcome>> rows{
        {{JobState::Completed, JobState::Failed}, {all, false}},
        {{JobState::Stopping}, {{}, true}},
        {{}, {all, false}},
        {{JobState::Completed, JobState::Scheduled}, {{}, false}},
        {{JobState::Running}, {{}, true}},
        {{JobState::Deleting, JobState::Removed}, {all, true}},
    };
    for (const auto& [states, expected] : rows) {
        EXPECT_EQ(product_notices::jobListOutcome(states), expected) << states.size();
    }
}

TEST(ProductNoticesTest, TheFrontendOperationNamesTheCountTheFirstIdAndTheLanguage)
{
    // The id shown is the first in text order, not the first passed: "10" sorts before "100" and
    // "9". The dots stand for further ids, so a single id has none and an empty list leaves the
    // brackets empty.
    EXPECT_EQ(product_notices::frontendDetailsOperationName({ProductId("9"), ProductId("10"), ProductId("100")},
                                                            noticesEnglish),
              "Fetch product details of 3 products [10...] in language English for frontend request");
    EXPECT_EQ(product_notices::frontendDetailsOperationName({}, noticesEnglish),
              "Fetch product details of 0 products [] in language English for frontend request");
    EXPECT_EQ(product_notices::frontendDetailsOperationName({ProductId("7")}, noticesEnglish),
              "Fetch product details of 1 products [7] in language English for frontend request");
}

TEST(ProductNoticesTest, OnlyTheConfiguredHostItselfNamesTheBaseGame)
{
    // The host must match character by character, so a dot may not stand for another character,
    // and a port is part of the host. A query after the id is cut off, and an empty id gives no
    // result.
    const std::vector<std::tuple<const char*, const char*, const char*>> rows{
        {"127.0.9.1", "https://127.0.9.1/v1/games/42", "42"},
        {"127.0.9.1", "https://127.0.9.1/v1/games/42?expand=x", "42"},
        {"127.0.9.1", "https://127x0y9z1/v1/games/42", nullptr},
        {"127.0.9.1", "https://127.0.9.1/v1/games/", nullptr},
        {"api.example.com:8443", "https://api.example.com:8443/v1/games/7", "7"},
        {"api.example.com", "https://apiXexample.com/v1/games/7", nullptr},
        {"127.0.9.1", "https://127.0.0.2/v1/games/42", nullptr},
    };
    for (const auto& [host, href, expected] : rows) {
        const auto found = product_notices::gamesApiProductId(host, href);
        if (expected == nullptr) {
            EXPECT_FALSE(found) << href;
        } else {
            EXPECT_EQ(found.valueOr(""), expected) << href;
        }
    }
}

}  // namespace
}  // namespace TolvanClient
