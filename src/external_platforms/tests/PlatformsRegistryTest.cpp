/*
 * Checks the registry that maps a platform to its one running plug-in. Entries are found by
 * platform or by full plug-in id and hold weak references, so whoever adds a platform has to keep
 * it alive, and an entry stays until it is removed even if its platform is gone. The cases cover
 * adding, looking up and removing, the error for a platform that is not registered, and lookups on
 * several threads while another one changes the registry.
 */
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/tests/TestPlatform.h"
#include "test_support/ErrorMessageOf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;
using testing_support::TestPlatform;

PluginId pluginOf(const std::string& platform, const std::string& uid)
{
    return PluginId(SupportedPlatform(platform), uid);
}

TEST(PlatformsRegistryTest, OnePluginPerPlatform)
{
    Platforms registry;
    const auto a = std::make_shared<TestPlatform>("epic");
    const auto b = std::make_shared<TestPlatform>("epic");
    registry.addPlatform(pluginOf("epic", "A"), a);
    // Uniqueness goes by platform, not by the full id: uid "B" is new, yet epic is already taken.
    // The call throws and leaves the first entry untouched.
    EXPECT_EQ(test_support::errorMessageOf([&] { registry.addPlatform(pluginOf("epic", "B"), b); }),
              "Can't add new platform (epic) with the same type as already existing.");
    EXPECT_EQ(registry.pluginId(SupportedPlatform("epic")), pluginOf("epic", "A"));
    EXPECT_EQ(registry.platform(SupportedPlatform("epic")).lock(), a);
    // Looking up an id that is not registered gives a reference that locks to null, whereas
    // pluginId() throws for an unknown platform.
    EXPECT_EQ(registry.platform(pluginOf("epic", "B")).lock(), nullptr);
}

TEST(PlatformsRegistryTest, TheDuplicateKeyIsCheckedBeforeTheReference)
{
    Platforms registry;
    std::weak_ptr<external_platforms_fundamentals::PlatformInterface> expired;
    {
        // The temporary shared_ptr is the sole owner and ends with this statement, so the weak
        // reference has expired by the next line.
        expired = std::make_shared<TestPlatform>("epic");
    }
    // The id is new, so the reference is looked at. Being expired it is refused, and no entry is
    // left behind.
    EXPECT_EQ(test_support::errorMessageOf([&] { registry.addPlatform(pluginOf("epic", "A"), expired); }),
              "The supplied platform cannot be null when inserted.");
    EXPECT_TRUE(registry.platforms().empty());
    const auto a = std::make_shared<TestPlatform>("epic");
    registry.addPlatform(pluginOf("epic", "A"), a);
    // The same expired reference is accepted silently now: the id is already registered, so the
    // call returns before it looks at the reference, and the entry keeps pointing to the first
    // platform.
    registry.addPlatform(pluginOf("epic", "A"), expired);
    EXPECT_EQ(registry.platform(pluginOf("epic", "A")).lock(), a);
}

TEST(PlatformsRegistryTest, AnEntryOutlivesItsPlatformUntilRemoved)
{
    Platforms registry;
    {
        const auto a = std::make_shared<TestPlatform>("epic");
        registry.addPlatform(pluginOf("epic", "A"), a);
    }
    const auto reference = registry.platform(SupportedPlatform("epic"));
    EXPECT_TRUE(reference.expired());
    // Two weak references are equivalent when neither orders before the other by owner. An expired
    // one still belongs to its old control block, so it differs from an empty one, while lock()
    // returns null for both and could not tell them apart.
    EXPECT_FALSE(!reference.owner_before(std::weak_ptr<external_platforms_fundamentals::PlatformInterface>()) &&
                 !std::weak_ptr<external_platforms_fundamentals::PlatformInterface>().owner_before(reference))
        << "an expired reference, not an empty one";
    EXPECT_EQ(registry.pluginId(SupportedPlatform("epic")), pluginOf("epic", "A"));
    EXPECT_EQ(registry.platforms().size(), 1u);

    // Removing what is not there does nothing and does not throw. The second call names a
    // registered platform with another uid, so removal by id has to compare the whole id.
    registry.removePlatform(SupportedPlatform("steam"));
    registry.removePlatform(pluginOf("epic", "B"));
    EXPECT_EQ(registry.platforms().size(), 1u);
    registry.removePlatform(pluginOf("epic", "A"));
    EXPECT_TRUE(registry.platforms().empty());
}

TEST(PlatformsRegistryTest, AnUnservedPlatformHasNoPluginId)
{
    Platforms registry;
    // Caught by hand because the error's own platform() is checked as well as its text.
    try {
        (void)registry.pluginId(SupportedPlatform("steam"));
        FAIL() << "no error";
    } catch (const PluginNotFoundError& error) {
        EXPECT_EQ(error.message(), "Can't convert steam to plugin ID.");
        EXPECT_EQ(error.platform(), SupportedPlatform("steam"));
    }
    const PluginInformationProvider provider(
        [&registry](const SupportedPlatform& platform) -> fundamentals::Optional<PluginId> {
            // pluginId() throws for a platform that is not registered, so this function has to
            // turn the exception into an empty optional, which the provider then passes on.
            try {
                return registry.pluginId(platform);
            } catch (const std::exception&) {
                return fundamentals::nullOpt;
            }
        },
        [](const SupportedPlatform&) -> fundamentals::Optional<fundamentals::Version> {
            return fundamentals::nullOpt;
        });
    EXPECT_FALSE(provider.id(SupportedPlatform("steam")).hasValue());
    EXPECT_FALSE(provider.version(SupportedPlatform("steam")).hasValue());
}

// Three readers look entries up while this thread adds and removes one, so a lookup may find the
// entry or nothing, but not a half-written one.
TEST(PlatformsRegistryTest, ReadersOnOtherThreadsSeeWholeEntries)
{
    Platforms registry;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> lookups{0};
    for (int reader = 0; reader < 3; ++reader) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // Null is a normal result here, since the registry is empty between two rounds.
                // When lock() succeeds, the shared_ptr keeps the platform alive for the check even
                // if the writer lets go of it meanwhile.
                if (const auto platform = registry.platform(SupportedPlatform("steam")).lock()) {
                    EXPECT_EQ(platform->platform(), SupportedPlatform("steam"));
                }
                // Only the id is checked, because the platform behind the reference may already be
                // gone.
                for (const auto& [id, reference] : registry.entries()) {
                    EXPECT_EQ(id.platform(), SupportedPlatform("steam"));
                }
                (void)registry.platforms();
                ++lookups;
            }
        });
    }
    // Runs at least 2000 rounds and goes on until 100 lookups are counted. If the readers start
    // late and have managed 40 lookups after round 2000, the loop continues, so that reads and
    // writes really overlap.
    for (int round = 0; round < 2000 || lookups.load() < 100; ++round) {
        const auto platform = std::make_shared<TestPlatform>("steam");
        registry.addPlatform(pluginOf("steam", "g"), platform);
        // Even rounds remove the entry by platform, which leaves nothing for the call below. Odd
        // rounds name epic, which is not registered, and the removal by id does the work. Either
        // way the registry is empty before the next add, which would otherwise meet an existing
        // entry.
        registry.removePlatform(round % 2 == 0 ? SupportedPlatform("steam") : SupportedPlatform("epic"));
        registry.removePlatform(pluginOf("steam", "g"));
    }
    // Must be set before the joins, as the readers loop until they see it.
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_TRUE(registry.platforms().empty());
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
