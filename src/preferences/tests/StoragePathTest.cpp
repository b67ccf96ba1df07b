#include "preferences/StoragePath.h"
#include "service_library/ApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvan::preferences {
namespace {

TEST(StoragePath, StartsAtThePerUserFolderAndCanBeReplaced)
{
    EXPECT_EQ(StoragePath::storagePath(), ApplicationEnvironment::GetApplicationSupportUserRootPath());
    StoragePath::setStoragePath("/somewhere/else");
    EXPECT_EQ(StoragePath::storagePath(), "/somewhere/else");
    std::thread([] { StoragePath::setStoragePath("/from/another/thread"); }).join();
    EXPECT_EQ(StoragePath::storagePath(), "/from/another/thread");
}

}  // namespace
}  // namespace tolvan::preferences
