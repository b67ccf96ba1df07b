/*
 * Exercises the feature flags, the platform base class, the thread guard and the error-reason
 * enums. CountingPlatform supplies the few overrides a platform needs here and leaves feature
 * refusals to the base class; refusalOf turns such a refusal into text that can be compared. The
 * guard tests wrap a CountingPlatform and call it from real threads, using promises or a start
 * flag to control which call comes first. The enum tests pin names, numbers and exception texts,
 * so renaming or renumbering one of the pinned enumerators fails here.
 */
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/Platform.h"
#include "external_platforms_fundamentals/PlatformInterfaceThreadGuard.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/ThreadIdToString.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvan::external_platforms_fundamentals {
namespace {

using namespace fundamentals::literals;

// A platform that offers what the test puts into its set and counts the calls that reach it.
class CountingPlatform : public Platform {
public:
    // The base class gets a fixed text that logChannelName() returns later, while the argument
    // feeds name(). Keeping the two different lets a test tell which one a message was built from.
    explicit CountingPlatform(std::string name) : Platform("Steam channel"), m_name(std::move(name)) {}

    // Writes straight into the set inherited from the base class, so hasFeature() and
    // supportedFeatures() reflect the flag from the next call on.
    void offer(Feature feature) { m_supportedFeatures.insert(feature); }
    const std::string& name() const override { return m_name; }
    const fundamentals::SupportedPlatform& platform() const override { return m_platform; }
    Authentication& authentication() override { throw std::logic_error("not in these tests"); }
    void processData() override { ++processCalls; }
    // Counts first and delegates second, so the counter rises even when the base class refuses the
    // call. A count of zero therefore means that the call never got as far as the platform.
    Chat& chat() override
    {
        ++chatCalls;
        return Platform::chat();
    }

    // Atomic because the guard tests increment it on worker threads, and in the racing test no
    // lock orders the callers.
    std::atomic<int> processCalls{0};
    std::atomic<int> chatCalls{0};

private:
    std::string m_name;
    fundamentals::SupportedPlatform m_platform = "steam"_platform;
};

// Returns the message of the TracedError that the call throws. Other exception types pass through
// and fail the test, and a call that succeeds yields "no refusal", which matches none of the
// expected messages.
std::string refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "no refusal";
}

TEST(FeatureTest, NamesFormsAndParsing)
{
    // 258 is 2 + 256, the bits of ImportOwnedGames and Chat. The names are joined with "|", lower
    // bit first.
    const auto ownedAndChat = static_cast<Feature>(258);
    EXPECT_EQ(fmt::format("{}", ownedAndChat), "ImportOwnedGames|Chat");
    EXPECT_EQ(fmt::format("{:n}", ownedAndChat), "ImportOwnedGames|Chat");
    EXPECT_EQ(fmt::format("{:f}", ownedAndChat), "258 (ImportOwnedGames|Chat)");
    EXPECT_EQ(fmt::format("{:r}", ownedAndChat), "258");
    // A bit without a name adds no text, so 16 and 1 << 20 both print as "None", just like the
    // real zero value. Only the numeric forms can tell them apart.
    EXPECT_EQ(fmt::format("{}", static_cast<Feature>(16)), "None");
    EXPECT_EQ(fmt::format("{}", Feature::None), "None");
    EXPECT_EQ(fmt::format("{}", static_cast<Feature>(1U << 20)), "None");
    EXPECT_EQ(fmt::format("{}", Feature::ImportOsCompatibility), "ImportOsCompatibility");
    // The format string goes through fmt::runtime because fmt may check a literal at compile time,
    // and the bad specifier would then stop the build instead of throwing.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), ownedAndChat), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), ownedAndChat), fmt::format_error);
    std::ostringstream stream;
    stream << Feature::Chat;
    EXPECT_EQ(stream.str(), "Chat");

    // The parser expects "OS" where the formatter writes "Os", so the formatted name of this flag
    // cannot be parsed back; the first entry of the list below pins that.
    EXPECT_EQ(toFeature("ImportOSCompatibility"), Feature::ImportOsCompatibility);
    EXPECT_EQ(static_cast<std::uint32_t>(toFeature("ImportSubscriptionGames")), 524288U);
    // Parsing takes exactly one name in exact case. Joined names, "None" and the empty text are
    // refused, and the message ends with the rejected text unchanged.
    for (const char* bad : {"ImportOsCompatibility", "chat", "Chat|ImportFriends", "None", ""}) {
        try {
            (void)toFeature(bad);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unrecognized Feature value: ") + bad);
        }
    }
}

TEST(PlatformTest, RefusesEveryFeatureByItsOwnName)
{
    // No feature is offered, so each accessor below must refuse. The row lambdas hold this object
    // by reference and run while it is still in scope.
    CountingPlatform steam("Steam");
    struct Row {
        std::function<void()> call;
        const char* feature;
    };
    // Pairs each accessor with the feature name its refusal must carry, which exposes an accessor
    // that checks the flag of a neighbour. A new accessor needs a row of its own.
    const Row rows[] = {
        {[&] { steam.localGamesImporter(); }, "ImportInstalledGames"},
        {[&] { steam.ownedGamesImporter(); }, "ImportOwnedGames"},
        {[&] { steam.gameLauncher(); }, "LaunchGame"},
        {[&] { steam.gameInstaller(); }, "InstallGame"},
        {[&] { steam.gameUninstaller(); }, "UninstallGame"},
        {[&] { steam.achievementsImporter(); }, "ImportAchievements"},
        {[&] { steam.gameTimeImporter(); }, "ImportGameTime"},
        {[&] { steam.chat(); }, "Chat"},
        {[&] { steam.friendsImporter(); }, "ImportFriends"},
        {[&] { steam.usersImporter(); }, "ImportUsers"},
        {[&] { steam.platformClientKiller(); }, "ShutdownPlatformClient"},
        {[&] { steam.platformClientLauncher(); }, "LaunchPlatformClient"},
        {[&] { steam.gameLibrarySettingsImporter(); }, "ImportGameLibrarySettings"},
        {[&] { steam.osCompatibilityImporter(); }, "ImportOsCompatibility"},
        {[&] { steam.presenceImporter(); }, "ImportUserPresence"},
        {[&] { steam.localSizeImporter(); }, "ImportLocalSize"},
        {[&] { steam.subscriptionsImporter(); }, "ImportSubscriptions"},
        {[&] { steam.subscriptionGamesImporter(); }, "ImportSubscriptionGames"},
    };
    for (const Row& row : rows) {
        // The platform part of the message is the name() text "Steam", not the lower-case platform
        // id or the log channel name.
        EXPECT_EQ(refusalOf(row.call), fmt::format("Feature {} not supported for platform Steam.", row.feature));
    }
}

TEST(PlatformTest, FeatureSetAndTextForm)
{
    CountingPlatform steam("Steam");
    EXPECT_EQ(steam.supportedFeatures(), Feature::None);
    // Asking for no bits succeeds even on an empty set.
    EXPECT_TRUE(steam.hasFeature(Feature::None));
    std::ostringstream empty;
    empty << steam;
    EXPECT_EQ(empty.str(), "steam -- Name: Steam -- None");

    steam.offer(Feature::Chat);
    EXPECT_TRUE(steam.hasFeature(Feature::Chat));
    // 768 is 256 + 512, Chat and ImportFriends. With Chat alone one requested bit is missing and
    // the answer is false: hasFeature() wants all requested bits, not just one of them.
    EXPECT_FALSE(steam.hasFeature(static_cast<Feature>(768)));
    steam.offer(Feature::ImportFriends);
    EXPECT_TRUE(steam.hasFeature(static_cast<Feature>(768)));
    EXPECT_EQ(static_cast<std::uint32_t>(steam.supportedFeatures()), 768U);
    EXPECT_EQ(steam.logChannelName(), "Steam channel");
    std::ostringstream offered;
    offered << steam;
    EXPECT_EQ(offered.str(), "steam -- Name: Steam -- Chat|ImportFriends");
}

TEST(PlatformInterfaceThreadGuardTest, BindsToTheFirstGuardedCallsThreadAndRefusesOthers)
{
    auto owned = std::make_unique<CountingPlatform>("Steam");
    // Taken before the move, because owned is null afterwards. Moving a unique_ptr does not move
    // the object, so the reference holds for as long as the guard keeps the platform.
    CountingPlatform& steam = *owned;
    steam.offer(Feature::Chat);
    // Constructing the guard on the main thread does not bind it; otherwise the processData() call
    // of thread A would already be refused.
    PlatformInterfaceThreadGuard guard(std::move(owned));

    // Thread A stays alive until B is done, so that B cannot be given A's id.
    std::thread::id first;
    // bound reports that thread A has stored its id and made its guarded call; release keeps that
    // thread blocked until the main thread lets it end.
    std::promise<void> bound;
    std::promise<void> release;
    std::thread threadA([&] {
        first = std::this_thread::get_id();
        guard.processData();
        bound.set_value();
        release.get_future().wait();
    });
    // Makes thread A the first caller for certain, and orders its write to first and its increment
    // before the reads on the main thread.
    bound.get_future().wait();
    EXPECT_EQ(steam.processCalls.load(), 1);

    std::string refusal;
    std::thread threadB([&] {
        try {
            guard.chat();
        } catch (const error_handling::UndefinedBehaviorError& error) {
            refusal = error.message();
        }
        // Unguarded operations work from any thread.
        EXPECT_EQ(guard.name(), "Steam");
        EXPECT_EQ(guard.platform(), "steam"_platform);
        EXPECT_EQ(guard.logChannelName(), "Steam channel");
        EXPECT_TRUE(guard.hasFeature(Feature::Chat));
        // The answer is the platform's own feature refusal rather than a thread error, so the
        // guard lets this accessor through from a foreign thread.
        EXPECT_EQ(refusalOf([&] { guard.localGamesImporter(); }),
                  "Feature ImportInstalledGames not supported for platform Steam.");
    });
    threadB.join();
    release.set_value();
    threadA.join();
    // The message names the guarded method and the id of the thread that was bound first, not the
    // id of the caller.
    EXPECT_EQ(refusal, fmt::format("Not thread safe call 'Steam Platform::chat()' was made from different thread "
                                   "than it was initially assigned to (TID {}).",
                                   fundamentals::string_algorithms::toString(first)));
    // Chat was offered and the counter still stands at zero, so the guard refused before it
    // reached the platform.
    EXPECT_EQ(steam.chatCalls.load(), 0);
}

TEST(PlatformInterfaceThreadGuardTest, ThreadsRacingForTheFirstCallBindExactlyOne)
{
    PlatformInterfaceThreadGuard guard(std::make_unique<CountingPlatform>("Steam"));
    std::atomic<int> refused{0};
    // Holds the threads in a loop until all four exist, so that their first calls overlap as
    // closely as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            try {
                guard.processData();
            } catch (const error_handling::UndefinedBehaviorError&) {
                ++refused;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Of four callers one is bound and three are refused. Fewer refusals would mean that two
    // threads both took themselves for the first.
    EXPECT_EQ(refused.load(), 3);
}

TEST(ErrorReasonsTest, NamesNumbersAndParsers)
{
    using fundamentals::string_algorithms::toString;
    // Unlike toFeature(), this parser does not throw: a text in the wrong case or an empty one
    // falls back to the value 15.
    EXPECT_EQ(toPlatformLoginErrorReason("Banned"), PlatformLoginErrorReason::Banned);
    EXPECT_EQ(static_cast<int>(toPlatformLoginErrorReason("Banned")), 10);
    EXPECT_EQ(static_cast<int>(toPlatformLoginErrorReason("banned")), 15);
    EXPECT_EQ(static_cast<int>(toPlatformLoginErrorReason("")), 15);
    EXPECT_EQ(static_cast<int>(toPlatformLoginCredentialsRefreshErrorReason("NetworkError")), 3);
    EXPECT_EQ(static_cast<int>(toPlatformLoginCredentialsRefreshErrorReason("Timeout")), 4);

    const auto authentication = PlatformOwnedGamesImportErrorReason::AuthenticationRequiredError;
    // With fmt these enums print as their number, while the stream operator further down writes
    // the name. Swapping one for the other changes the text.
    EXPECT_EQ(fmt::format("{}", authentication), "1");
    EXPECT_EQ(fmt::format("{:r}", authentication), "1");
    for (const char* refused : {"{:n}", "{:d}", "{:f}"}) {
        EXPECT_THROW((void)fmt::format(fmt::runtime(refused), authentication), fmt::format_error) << refused;
    }
    // Formatting does not check the range, so 42 passes through; toString() throws for values it
    // does not know.
    EXPECT_EQ(fmt::format("{}", static_cast<PlatformOwnedGamesImportErrorReason>(42)), "42");
    std::ostringstream stream;
    stream << authentication << ' ' << PlatformLoginErrorReason::AbortedByUser << ' '
           << PlatformStartPresenceImportErrorReason::ImportInProgress;
    EXPECT_EQ(stream.str(), "AuthenticationRequiredError AbortedByUser ImportInProgress");

    EXPECT_EQ(toString(static_cast<PlatformLocalSizeImportErrorReason>(7)), "manifest parsing failure");
    EXPECT_EQ(toString(PlatformPresenceImportErrorReason::Aborted), "aborted");
    EXPECT_EQ(static_cast<int>(PlatformPresenceImportErrorReason::Aborted), 1);
    // Equal names carry different numbers in different enums: Timeout is 2 for friends and 1 for
    // users. A number must not be carried over from one enum to another.
    EXPECT_EQ(static_cast<int>(PlatformFriendsImportErrorReason::Timeout), 2);
    EXPECT_EQ(static_cast<int>(PlatformUsersImportErrorReason::Timeout), 1);
    EXPECT_EQ(toString(PlatformChatMarkAsReadErrorReason::IncoherentLastMessageId), "IncoherentLastMessageId");
    EXPECT_EQ(static_cast<int>(PlatformChatImportRoomHistoryErrorReason::MessageNotFound), 3);

    // One conversion that must throw, with the exact message expected from it.
    struct Past {
        std::function<std::string()> convert;
        std::string message;
    };
    const auto expected = [](const char* type, int number) {
        return fmt::format("Unrecognised conversion of the strong enumeration type {}({}) to its weak type mapping.",
                           type, number);
    };
    // Several rows sit right at the edge of the range: 16 follows the login value 15, 8 follows
    // the local size value 7, and -1 lies below zero.
    const Past past[] = {
        {[] { return toString(static_cast<PlatformOwnedGamesImportErrorReason>(8)); },
         expected("PlatformOwnedGamesImportErrorReason", 8)},
        {[] { return toString(static_cast<PlatformStartPresenceImportErrorReason>(6)); },
         expected("PlatformStartPresenceImportErrorReason", 6)},
        {[] { return toString(static_cast<PlatformLoginErrorReason>(16)); }, expected("PlatformLoginErrorReason", 16)},
        {[] { return toString(static_cast<PlatformLocalSizeImportErrorReason>(8)); },
         expected("PlatformLocalSizeImportErrorReason", 8)},
        {[] { return toString(static_cast<PlatformGameTimeImportErrorReason>(-1)); },
         expected("PlatformGameTimeImportErrorReason", -1)},
    };
    for (const Past& row : past) {
        try {
            (void)row.convert();
            ADD_FAILURE() << row.message;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

}  // namespace
}  // namespace tolvan::external_platforms_fundamentals
