#include "data_migration/internals/ExtrasTemporaryFiles.h"
#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using website_data_legacy::ProductDetails;

// Jobs 1 to 7 of the old list: each product stands for one outcome of the move.
class ExtrasTemporaryFilesTest : public ::testing::Test {
protected:
    ExtrasTemporaryFilesTest()
    {
        std::filesystem::create_directories(m_old.string() + "/game-one");
        std::ofstream(m_old.string() + "/game-one/part.tmp") << "partial";
    }

    ExtrasDownloadSources sources()
    {
        ExtrasDownloadSources result;
        result.pendingExtrasDownloads = [] {
            std::vector<PendingExtrasDownload> jobs;
            for (std::uint32_t id = 1; id <= 7; ++id) {
                jobs.push_back({id, ProductId(std::to_string(id)), Language("en-US")});
            }
            return fundamentals::Optional<std::vector<PendingExtrasDownload>>(jobs);
        };
        result.productDetails = [](const ProductId& productId,
                                   const Language& language) -> fundamentals::Optional<ProductDetails> {
            const std::map<std::string, std::string> slugs{
                {"1", "game-one"}, {"2", ""}, {"3", "game-three"}, {"4", "gone"}, {"7", "../game-one"}};
            if (productId.str() == "5") {
                throw error_handling::TracedError("details refused");
            }
            if (productId.str() == "6") {
                return {};
            }
            ProductDetails details(productId, language, std::chrono::system_clock::now());
            if (const auto found = slugs.find(productId.str()); found != slugs.end() && !found->second.empty()) {
                details.slug = found->second;
            }
            return details;
        };
        result.extrasTemporaryFolder = [this](const ProductId& productId,
                                              const ProductDetails& details) -> fundamentals::Optional<std::string> {
            if (productId.str() == "3" || details.productId != productId) {
                return {};
            }
            return m_new.string() + "/temp-" + productId.str();
        };
        return result;
    }

    test_support::TemporaryDirectory m_old;
    test_support::TemporaryDirectory m_new;
    service_library::LogCapture m_log;
};

TEST_F(ExtrasTemporaryFilesTest, EachJobsFilesMoveOrItsFailureIsLoggedAndTheNextFollows)
{
    moveOldExtrasTemporaryFiles(sources(), m_old.string());

    EXPECT_TRUE(std::filesystem::exists(m_new.string() + "/temp-1/part.tmp"));
    EXPECT_FALSE(std::filesystem::exists(m_old.string() + "/game-one"));
    EXPECT_EQ(m_log.count("Pre 1.2 migration: Moving temporary files from '" + m_old.string() + "/game-one' to '" +
                          m_new.string() + "/temp-1' in job '1'"),
              1U);
    EXPECT_EQ(m_log.count("Pre 1.2 migration: Product details don't contain 'slug' in job '2'"), 1U);
    EXPECT_EQ(m_log.count("Pre 1.2 migration: New extras downloads path couldn't be determined for job '3'"), 1U);
    EXPECT_FALSE(std::filesystem::exists(m_new.string() + "/temp-4"));
    EXPECT_EQ(m_log.count("Pre 1.2 migration: Failed to fetch product title and slug from product details: details "
                          "refused, job '5'"),
              1U);
    EXPECT_EQ(m_log.count("Pre 1.2 migration: Product details couldn't be retrieved in job '6'"), 1U);
    // A slug that leads out of the old folder moves nothing.
    EXPECT_EQ(m_log.count("Pre 1.2 migration: Failed to fetch product title and slug from product details:"), 2U);
    EXPECT_EQ(m_log.count("job '7'"), 1U);
    EXPECT_FALSE(std::filesystem::exists(m_new.string() + "/temp-7"));
}

TEST_F(ExtrasTemporaryFilesTest, AnUnreadableOrMissingJobListMovesNothing)
{
    ExtrasDownloadSources unreadable = sources();
    unreadable.pendingExtrasDownloads = [] { return fundamentals::Optional<std::vector<PendingExtrasDownload>>(); };
    moveOldExtrasTemporaryFiles(unreadable, m_old.string());
    EXPECT_EQ(
        m_log.count("Pre 1.2 migration: Could not de-serialize jobs list; unable to migrate temporary download files"),
        1U);

    moveOldExtrasTemporaryFiles(ExtrasDownloadSources{}, m_old.string());
    EXPECT_EQ(m_log.count("Pre 1.2 migration: no job list was supplied"), 1U);
    EXPECT_TRUE(std::filesystem::exists(m_old.string() + "/game-one/part.tmp"));
}

}  // namespace

}  // namespace tolvan::data_migration::internals
