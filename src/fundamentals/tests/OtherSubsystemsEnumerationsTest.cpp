#include "fundamentals/EnumTraits.h"
#include "fundamentals/ToString.h"

#include "backend_apis/GameTimeBucketSize.h"
#include "browser/MaximizedState.h"
#include "browser/SidebarState.h"
#include "browser/SidebarType.h"
#include "browser/internals/RendererId.h"
#include "content_system/eula/EulaType.h"
#include "content_system/internals/downloader/PermanentDownloadFailureType.h"
#include "content_system/internals/token_generation/TokenGenerationAlgorithm.h"
#include "content_system_base/DiffPatchAlgorithm.h"
#include "external_platforms/PlatformConnectionState.h"
#include "external_platforms/PluginState.h"
#include "external_platforms/SubscriptionVisibility.h"
#include "frontend_communication/FrameLoadEvent.h"
#include "frontend_communication/GameViewTabId.h"
#include "frontend_communication/LoginTypes.h"
#include "http/TokenState.h"
#include "offline_products/LaunchCategory.h"
#include "product_management/ProductOperationError.h"
#include "product_management/ProductOperationResult.h"
#include "product_modification/ProductOperationState.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/JobType.h"
#include "statistics/UnitType.h"
#include "ui/AuthenticationState.h"
#include "updater_metadata/UpdateFailureReason.h"
#include "user_library/ProductOperationType.h"
#include "user_library/internals/DiskSizeImportState.h"
#include "user_library/internals/GameInformationSource.h"
#include "user_library/internals/OverridableImage.h"
#include "user_library/internals/UnavailableOperationReason.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan::fundamentals {
namespace {

struct Row {
    long long number;
    std::string name;
};

std::string failureText(const std::string& typeName, const std::string& number)
{
    return "Unrecognised conversion of the strong enumeration type " + typeName + "(" + number +
           ") to its weak type mapping.";
}

// Checks one enumeration against its table: every listed number gives its name through toString,
// the formatter and the stream operator; every other number from one below the smallest to one
// above the largest (and the extremes of the weak type) throws the failure naming the type and
// the number in digits.
template <typename E>
void checkTable(const std::string& typeName, const std::vector<Row>& rows)
{
    using Weak = std::underlying_type_t<E>;
    SCOPED_TRACE(typeName);
    EXPECT_EQ(enum_traits::EnumTraits<E>::typeName, typeName);
    for (const Row& row : rows) {
        const auto value = static_cast<E>(static_cast<Weak>(row.number));
        EXPECT_EQ(string_algorithms::toString(value), row.name) << row.number;
        EXPECT_EQ(fmt::format("{}", value), row.name) << row.number;
        std::ostringstream stream;
        stream << value;
        EXPECT_EQ(stream.str(), row.name) << row.number;
    }

    std::vector<long long> unlisted;
    const auto [smallest, largest] =
        std::minmax_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    for (long long number = smallest->number - 1; number <= largest->number + 1; ++number) {
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.number == number; });
        if (!listed && number >= static_cast<long long>(std::numeric_limits<Weak>::min())) {
            unlisted.push_back(number);
        }
    }
    unlisted.push_back(static_cast<long long>(std::numeric_limits<Weak>::max()));
    if constexpr (std::is_signed_v<Weak>) {
        unlisted.push_back(static_cast<long long>(std::numeric_limits<Weak>::min()));
    }
    for (const long long number : unlisted) {
        const auto value = static_cast<E>(static_cast<Weak>(number));
        const std::string expected = failureText(typeName, std::to_string(number));
        try {
            (void)string_algorithms::toString(value);
            ADD_FAILURE() << "no failure for " << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), expected);
        }
        try {
            (void)fmt::format("{}", value);
            ADD_FAILURE() << "no failure in formatting " << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

TEST(OtherSubsystemsEnumerationsTest, Scheduling)
{
    checkTable<tolvan::scheduling::ETaskSchedulingResult>("ETaskSchedulingResult", {{0, "ScheduledOK"},
                                                                                    {1, "ErrorTaskInProgress"},
                                                                                    {2, "ErrorShutdownInProgress"},
                                                                                    {3, "CantRunInAnonymousMode"}});
}

TEST(OtherSubsystemsEnumerationsTest, BackendApis)
{
    checkTable<tolvan::backend_apis::GameTimeBucketSize>("GameTimeBucketSize", {{0, "day"}});
}

TEST(OtherSubsystemsEnumerationsTest, Browser)
{
    checkTable<tolvan::browser::internals::RendererId>(
        "RendererId", {{0, "Unknown"}, {1, "MainWindow"}, {2, "Gpu"}, {3, "Notifications"}, {4, "Authentication"}});
    checkTable<tolvan::browser::MaximizedState>("MaximizedState", {{0, "maximized"}, {1, "restored"}});
    checkTable<tolvan::browser::SidebarState>("SidebarState", {{0, "visible"}, {1, "hidden"}, {2, "collapsed"}});
    checkTable<tolvan::browser::SidebarType>("SidebarType", {{0, "left"}, {1, "right"}});
}

TEST(OtherSubsystemsEnumerationsTest, UpdaterMetadata)
{
    checkTable<tolvan::updater_metadata::UpdateFailureReason>(
        "UpdateFailureReason", {{0, "disk"}, {1, "network"}, {2, "other"}, {3, "unknown"}});
}

TEST(OtherSubsystemsEnumerationsTest, ExternalPlatforms)
{
    checkTable<tolvan::external_platforms::PlatformConnectionState>(
        "PlatformConnectionState", {{0, "Connected"}, {1, "Disconnected"}, {2, "Unknown"}});
    checkTable<tolvan::external_platforms::PluginState>("PluginState", {{0, "connected"},
                                                                        {1, "connecting"},
                                                                        {2, "connectionLost"},
                                                                        {3, "crashed"},
                                                                        {4, "disconnecting"},
                                                                        {5, "downloading"},
                                                                        {6, "failedToStart"},
                                                                        {7, "loggedOnAnotherMachine"},
                                                                        {8, "neverLogged"},
                                                                        {9, "notResponding"},
                                                                        {10, "offline"},
                                                                        {11, "starting"},
                                                                        {12, "startingSilently"},
                                                                        {13, "stopped"},
                                                                        {14, "synchronizing"}});
    checkTable<tolvan::external_platforms::SubscriptionVisibility>(
        "SubscriptionVisibility", {{0, "dontSync"}, {1, "forceDisable"}, {2, "forceEnable"}, {3, "automatic"}});
}

TEST(OtherSubsystemsEnumerationsTest, FrontendCommunication)
{
    checkTable<tolvan::frontend_communication::FrameLoadEvent>(
        "FrameLoadEvent", {{0, "LoadStart"}, {1, "LoadEnd"}, {2, "LoadRedirect"}, {3, "LoadExternally"}});
    checkTable<tolvan::frontend_communication::GameViewTabId>("GameViewTabId", {{0, "activity"},
                                                                                {1, "activity"},
                                                                                {2, "gamehub"},
                                                                                {3, "captures"},
                                                                                {4, "extras"},
                                                                                {5, "store"},
                                                                                {6, "shortcuts"}});
    checkTable<tolvan::frontend_communication::LoginTypes>("LoginTypes", {{0, "login"}, {1, "register"}});
}

TEST(OtherSubsystemsEnumerationsTest, Statistics)
{
    checkTable<tolvan::statistics::UnitType>("UnitType", {{0, "Achievements"}, {1, "GameTimes"}, {2, "Games"}});
}

TEST(OtherSubsystemsEnumerationsTest, Ui)
{
    checkTable<tolvan::ui::AuthenticationState>(
        "AuthenticationState",
        {{0, "initializing"}, {1, "loginInProgress"}, {2, "loginForm"}, {3, "completed"}, {4, "loginDenied"}});
}

TEST(OtherSubsystemsEnumerationsTest, UserLibrary)
{
    checkTable<tolvan::user_library::internals::OverridableImage>(
        "OverridableImage", {{0, "Background"}, {1, "VerticalCover"}, {2, "SquareIcon"}, {3, "Logo"}});
    checkTable<tolvan::user_library::internals::GameInformationSource>("GameInformationSource",
                                                                       {{0, "manual"}, {1, "imported"}});
    checkTable<tolvan::user_library::internals::UnavailableOperationReason>("UnavailableOperationReason",
                                                                            {{0, "isNotInstalled"},
                                                                             {1, "isInstalled"},
                                                                             {2, "isNotInstalling"},
                                                                             {3, "isInstalling"},
                                                                             {4, "isBeforeMovingFiles"},
                                                                             {5, "isMovingFilesOrLater"},
                                                                             {6, "operationFailedWithNonRetryError"},
                                                                             {7, "isBeingModified"},
                                                                             {8, "isNotBeingModified"},
                                                                             {9, "isNotOwned"},
                                                                             {10, "isOwned"},
                                                                             {11, "noBuildsOnSelectedBranch"},
                                                                             {12, "noBranches"},
                                                                             {15, "noUpdateAvailable"},
                                                                             {16, "isNotUpdating"},
                                                                             {17, "isCloudSyncing"},
                                                                             {18, "isNotCloudSyncing"},
                                                                             {19, "hasScheduledJob"},
                                                                             {20, "hasNoScheduledJob"},
                                                                             {21, "installationBroken"},
                                                                             {22, "isRunning"},
                                                                             {23, "hasNoPrimaryPlayTask"},
                                                                             {24, "isNotSyncable"},
                                                                             {25, "platformDoesNotExist"},
                                                                             {26, "platformDoesNotSupportOperation"},
                                                                             {27, "isExecutableLinked"},
                                                                             {28, "isExecutableNotLinked"},
                                                                             {29, "cloudSyncHasNotFailed"},
                                                                             {30, "noScreenshotsFolder"},
                                                                             {31, "modsAreNotSupported"}});
    checkTable<tolvan::user_library::ProductOperationType>("ProductOperationType", {{0, "install"},
                                                                                    {1, "update"},
                                                                                    {2, "import"},
                                                                                    {3, "manualAddRemove"},
                                                                                    {4, "linkUnlinkGame"},
                                                                                    {5, "uninstall"}});
    checkTable<tolvan::user_library::internals::DiskSizeImportState>(
        "DiskSizeImportState",
        {{0, "Importing"}, {1, "NotConnected"}, {2, "NotInstalled"}, {3, "NotSupported"}, {4, "Success"}});
}

TEST(OtherSubsystemsEnumerationsTest, ContentSystem)
{
    checkTable<tolvan::content_system::internals::token_generation::TokenGenerationAlgorithm>(
        "TokenGenerationAlgorithm", {{0, "alibaba_sha1"}});
    checkTable<tolvan::content_system::internals::downloader::PermanentDownloadFailureType>(
        "PermanentDownloadFailureType", {{0, "None"},
                                         {1, "ServerError"},
                                         {2, "DecompressionError"},
                                         {3, "Timeout"},
                                         {4, "IncorrectNumberOfBytes"},
                                         {5, "SecureUrlProblem"},
                                         {6, "HashMismatch"},
                                         {7, "BrokenConnection"}});
    checkTable<tolvan::content_system::eula::EulaType>(
        "EulaType", {{0, "QOV"}, {1, "Dependency"}, {2, "Developer"}, {3, "Custom"}});
}

TEST(OtherSubsystemsEnumerationsTest, ProductModification)
{
    checkTable<tolvan::product_modification::ProductOperationState>("ProductOperationState",
                                                                    {{0, "nothing"},
                                                                     {1, "installPending"},
                                                                     {2, "installing"},
                                                                     {3, "updating"},
                                                                     {4, "uninstalling"},
                                                                     {5, "offlineGameProcessing"},
                                                                     {6, "repairing"},
                                                                     {7, "dlcChange"},
                                                                     {8, "languageChange"}});
}

TEST(OtherSubsystemsEnumerationsTest, OfflineProducts)
{
    checkTable<tolvan::offline_products::LaunchCategory>("LaunchCategory", {{0, "undefined"},
                                                                            {1, "game"},
                                                                            {2, "launcher"},
                                                                            {3, "tool"},
                                                                            {4, "document"},
                                                                            {5, "linked_executable"},
                                                                            {6, "other"}});
}

TEST(OtherSubsystemsEnumerationsTest, ProductManagement)
{
    checkTable<tolvan::product_management::ProductOperationError>("ProductOperationError",
                                                                  {{0, "diskAccessProblem"},
                                                                   {1, "outOfSpace"},
                                                                   {2, "serverProblem"},
                                                                   {3, "broken"},
                                                                   {4, "gameInSession"},
                                                                   {5, "importFailure"},
                                                                   {6, "cloudSyncFailure"},
                                                                   {7, "channelNotAvailable"},
                                                                   {8, "manualGameAdding"},
                                                                   {9, "manualGameRemoving"},
                                                                   {10, "linking"},
                                                                   {11, "unlinking"},
                                                                   {12, "uninstallFailure"},
                                                                   {13, "notSupported"},
                                                                   {14, "connectionProblem"},
                                                                   {15, "notAuthorized"},
                                                                   {16, "configuringFailure"}});
    checkTable<tolvan::product_management::ProductOperationResult>("ProductOperationResult",
                                                                   {{0, "Success"},
                                                                    {1, "ClientShutdown"},
                                                                    {2, "AbortOnUserRequest"},
                                                                    {3, "FailGameInSession"},
                                                                    {4, "FailDiskAccessProblem"},
                                                                    {5, "FailOutOfDiskSpace"},
                                                                    {6, "FailedRunningProcess"},
                                                                    {7, "FailConnectionProblem"},
                                                                    {8, "FailNotAuthorized"},
                                                                    {9, "ServerProblem"},
                                                                    {10, "FailMiniManifestRetrieval"},
                                                                    {11, "FailProductNotFound"},
                                                                    {12, "FailSanityCheckDownloaded"},
                                                                    {13, "FailInvalidMiniManifest"},
                                                                    {15, "FailProductUninstalling"},
                                                                    {17, "FailImportGame"},
                                                                    {18, "FailNotSupported"},
                                                                    {19, "FailManualGameAdding"},
                                                                    {20, "FailManualGameRemoving"},
                                                                    {21, "FailLinking"},
                                                                    {22, "FailUnlinking"}});
}

TEST(OtherSubsystemsEnumerationsTest, ContentSystemBase)
{
    checkTable<tolvan::content_system_base::DiffPatchAlgorithm>("DiffPatchAlgorithm", {{0, "Unknown"}, {1, "Xdelta3"}});
}

TEST(OtherSubsystemsEnumerationsTest, Http)
{
    checkTable<tolvan::http::TokenState>("TokenState", {{0, "Invalid"}, {1, "NotAvailable"}, {2, "Valid"}});
}

TEST(OtherSubsystemsEnumerationsTest, SharedNamesAndNamedCases)
{
    using frontend_communication::GameViewTabId;
    EXPECT_EQ(string_algorithms::toString(static_cast<GameViewTabId>(0)), "activity");
    EXPECT_EQ(string_algorithms::toString(static_cast<GameViewTabId>(1)), "activity");
    // Parsing the shared name gives the first of the two.
    const Optional<GameViewTabId> parsed = enum_traits::EnumTraits<GameViewTabId>::tryFromValueName("activity");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, GameViewTabId::Activity);

    EXPECT_EQ(string_algorithms::toString(browser::SidebarState::Collapsed), "collapsed");
    EXPECT_EQ(string_algorithms::toString(content_system::eula::EulaType::Qov), "QOV");
    EXPECT_EQ(
        string_algorithms::toString(content_system::internals::token_generation::TokenGenerationAlgorithm::AlibabaSha1),
        content_system::internals::token_generation::alibabaSha1AlgorithmName);
    // The unsigned 8-bit types show their numbers as digits, never as characters.
    try {
        (void)string_algorithms::toString(static_cast<frontend_communication::LoginTypes>(65));
        ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), failureText("LoginTypes", "65"));
    }
}

// The job type has names for `toString` and the stream but none for the formatter: "{}" writes the
// number, whatever the number is, and only the named forms refuse a number that is no job type.
TEST(OtherSubsystemsEnumerationsTest, JobTypeFormatsAsItsNumber)
{
    using scheduling::JobType;
    EXPECT_EQ(enum_traits::EnumTraits<JobType>::typeName, "JobType");
    EXPECT_FALSE(enum_traits::HasValueNames<JobType>);
    const std::vector<Row> rows = {{0, "LegacyProductSync"},
                                   {2, "ExtrasDownload"},
                                   {3, "ProductInstall"},
                                   {4, "ProductUpdate"},
                                   {5, "CloudSavesBackup"}};
    for (const Row& row : rows) {
        const auto value = static_cast<JobType>(row.number);
        EXPECT_EQ(string_algorithms::toString(value), row.name) << row.number;
        std::ostringstream stream;
        stream << value;
        EXPECT_EQ(stream.str(), row.name) << row.number;
        EXPECT_EQ(fmt::format("{}", value), std::to_string(row.number));
        EXPECT_EQ(fmt::format("{:r}", value), std::to_string(row.number));
    }
    EXPECT_EQ(fmt::format("{}", JobType::ProductInstall), "3");
    for (const long long number : {-1LL, 1LL, 6LL}) {
        const auto value = static_cast<JobType>(number);
        EXPECT_EQ(fmt::format("{}", value), std::to_string(number));
        try {
            (void)string_algorithms::toString(value);
            ADD_FAILURE() << "no failure for " << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), failureText("JobType", std::to_string(number)));
        }
        std::ostringstream stream;
        EXPECT_THROW(stream << value, std::logic_error) << number;
    }
}

}  // namespace
}  // namespace tolvan::fundamentals
