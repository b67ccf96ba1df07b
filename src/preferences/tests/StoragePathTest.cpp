/*
 * Follows StoragePath::storagePath() from the default, through a path stored in the preferences,
 * to a replacement that holds for the process, and joins the answers into one text for the parent
 * to compare.
 */
#include "preferences/StoragePath.h"
#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"
#include "preferences/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvan::preferences {
namespace {

class StoragePathTest : public testing_support::SettingsFilesTest {};

TEST_F(StoragePathTest, FollowsThePreferencesUntilReplacedForTheProcess)
{
    // A child process, so that the process-wide preferences and the replacement stay its own.
    const std::string result = service_library::testing_support::runInChild([] {
        const std::string initial = StoragePath::storagePath();
        Preferences::Instance().setStoragePath("/stored/folder");
        const std::string stored = StoragePath::storagePath();
        StoragePath::setStoragePath("/somewhere/else");
        std::string replaced;
        // Reading from another thread shows that the replacement is not kept per thread. The join
        // must come before the result is used.
        std::thread([&replaced] { replaced = StoragePath::storagePath(); }).join();
        // The last part shows that the replacement leaves the stored preference as it was.
        return initial + "|" + stored + "|" + replaced + "|" + Preferences::Instance().storagePath();
    });
    EXPECT_EQ(result, fundamentals::constants::defaultStoragePath + "|/stored/folder|/somewhere/else|/stored/folder");
}

}  // namespace
}  // namespace tolvan::preferences
