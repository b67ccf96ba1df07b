/*
 * Checks the client's name, version and build time, the test for shared dependency folders, and
 * the wrapper that owns a Qt application object.
 */
#include "client_base/ClientIdentity.h"
#include "client_base/QtApplicationWrapper.h"
#include "fundamentals/Version.h"

#include <QCoreApplication>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace {

using namespace tolvan::client_base;

TEST(ClientIdentity, VersionNameAndBuildTime)
{
    EXPECT_EQ(fmt::format("{}", tolvanVersion()), "2.0.80.33");
    EXPECT_EQ(tolvanName(), "QOV Tolvan");
    const std::string builtOn(tolvanBuiltOn());
    // Ten characters for the date, a blank and five for the time make 16.
    EXPECT_EQ(builtOn.size(), 16u);
    EXPECT_TRUE(std::regex_match(builtOn, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"))) << builtOn;
}

TEST(ClientIdentity, GlobalDependenciesStartWithTheRedistFolderName)
{
    EXPECT_TRUE(isGlobalDependency("__redist"));
    EXPECT_TRUE(isGlobalDependency("__redist/msvc2019"));
    // The prefix is compared without regard to case and needs no separator after it. It has to
    // stand at the very start, and a shorter text such as "__redis" does not match.
    EXPECT_TRUE(isGlobalDependency("__REDIST_dotnet"));
    EXPECT_FALSE(isGlobalDependency("game__redist"));
    EXPECT_FALSE(isGlobalDependency(""));
    EXPECT_FALSE(isGlobalDependency("__redis"));
}

TEST(QtApplicationWrapper, OwnsTheApplicationAndItsArguments)
{
    // Qt keeps references to argc and argv, so the wrapper has to hold them as long as the
    // application lives. The single argument is the program name. Resetting through the base
    // pointer must destroy the derived object, which shows in instance() being null again.
    std::unique_ptr<QtApplicationWrapper> wrapper = std::make_unique<ApplicationTypeWrapper<QCoreApplication>>();
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(QCoreApplication::arguments().size(), 1);
    wrapper.reset();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
