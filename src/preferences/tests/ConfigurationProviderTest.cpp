/*
 * Checks which source answers each setting of the process-wide configuration: the built-in
 * default, the remote object given to `initialize`, or the machine-wide file, with the later ones
 * winning. The `initialize` calls replace one shared instance, and the getters then read from it.
 * Tests that apply a remote object do so in a child process, because that step uses up the single
 * reading of the environment. The host table at the end needs that reading fresh for each row, so
 * each row writes its own environment file before the first `initialize` and sends its answers
 * back as one string.
 */
#include "preferences/ConfigurationProvider.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "json/JsonError.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tolvan::preferences {
namespace {

using Resolution = ConfigurationProvider::TimeIntervalResolution;

// Text that does not parse records a test failure and gives an empty object, so the caller can go
// on without reading a missing value.
json::Object remoteObject(const std::string& text)
{
    auto object = json::Object::parse(text);
    EXPECT_TRUE(object.hasValue()) << text;
    return object.hasValue() ? std::move(*object) : json::Object();
}

// The process-wide configuration goes back to its start state after every test.
class ConfigurationProviderTest : public testing_support::SettingsFilesTest {
protected:
    ~ConfigurationProviderTest() override
    {
        ConfigurationProvider::initialize(fundamentals::nullOpt, EndpointOverrides::Enabled);
    }

    // Asks for the instance anew at each call, so a check placed after another `initialize` talks
    // to the configuration then in force and not to a reference taken earlier.
    static const ConfigurationProvider& provider() { return ConfigurationProvider::instance(); }

    // Applying a remote object computes the hosts, which reads the environment once per process; the
    // checks run in a child so that the host tests below still find it unread.
    static void inChild(const std::function<void()>& checks)
    {
        // Failures recorded in the child stay in the child's own memory. The returned word is what
        // carries them to the parent, where the comparison below turns "failed" into a failure of
        // the real test.
        const std::string result = service_library::testing_support::runInChild([&checks] {
            checks();
            return std::string(::testing::Test::HasFailure() ? "failed" : "passed");
        });
        EXPECT_EQ(result, "passed");
    }
};

TEST_F(ConfigurationProviderTest, WithoutARemoteObjectEveryGetterGivesItsDefault)
{
    ConfigurationProvider::initialize(fundamentals::nullOpt, EndpointOverrides::Enabled);
    EXPECT_EQ(provider().downloadParallelization(), 32);
    EXPECT_TRUE(provider().downloadOrderRandomization());
    EXPECT_EQ(provider().downloadReceiveTimeoutValue().count(), 5);
    // The count is 900 here for Milliseconds and again for Seconds at the end of the next test, so
    // the resolution does not scale this number. The interval getters below do scale.
    EXPECT_EQ(provider().updateGamePiecesCacheDelayValue(Resolution::Milliseconds).count(), 900);
    EXPECT_EQ(provider().updateGameTimesSyncIntervalValue(Resolution::Seconds).count(), 600);
    EXPECT_EQ(provider().checkPluginUpdateDelayValue(Resolution::Seconds).count(), 45);
    EXPECT_EQ(provider().externalPlatformsSyncInterval().count(), 3600);
    EXPECT_EQ(provider().remoteConfigSyncInterval().count(), 3600);
    // 28 days in seconds: 28 * 86400 = 2419200.
    EXPECT_EQ(provider().recentClientLanguagesOtherMaxAgeValue(Resolution::Seconds).count(), 2419200);
    EXPECT_EQ(provider().friendsRecentPlaySessionsCacheMaxAgeValue().count(), 900);
    // The same kind of default is asked for in different units: 1440 minutes is one day, 10080
    // minutes is seven days, and the 604800000 milliseconds further down are seven days too.
    EXPECT_EQ(provider().longInterval(Resolution::Minutes), 1440U);
    EXPECT_EQ(provider().productConfigurationInterval(Resolution::Minutes), 10080U);
    EXPECT_EQ(provider().presenceIntervalLegacy(Resolution::Seconds), 300U);
    EXPECT_EQ(provider().eternityInterval(Resolution::Milliseconds), 604800000U);
    // The whole table is empty without a remote object, yet a question about one platform still
    // gets an answer: the fallback pair of 60 and 300 seconds, which is 1 and 5 minutes.
    EXPECT_TRUE(provider().presenceIntervals(Resolution::Seconds).empty());
    EXPECT_EQ(provider().presenceInterval(fundamentals::SupportedPlatform("steam"), Resolution::Seconds),
              (PresenceIntervals{60, 300}));
    EXPECT_EQ(provider().periodicCloudSynchronisation(), 1000);
    EXPECT_TRUE(provider().isCloudSyncLocalFileDeletionEnabled());
    EXPECT_TRUE(provider().navigationBlacklist("example.com").empty());
    EXPECT_EQ(intervalMilliseconds(Intervals::Minimal), 15000U);
    EXPECT_EQ(intervalMilliseconds(Intervals::Short), 600000U);
    // A value outside the enumeration throws here, while an unknown resolution, checked next,
    // gives zero and one log line. Callers have to expect both styles.
    EXPECT_THROW(intervalMilliseconds(static_cast<Intervals>(9)), std::logic_error);
    EXPECT_EQ(provider().quickInterval(static_cast<Resolution>(7)), 0U);
    EXPECT_EQ(m_log.count("Unknown time resolution supplied, 7, returning zero minutes."), 1U);
}

TEST_F(ConfigurationProviderTest, TheMachineWideKeyWinsOverTheRemoteValueWhichWinsOverTheDefault)
{
    inChild([] {
        // The 0 for `checkPluginUpdateInterval` is deliberate input: a stored zero counts as a
        // value and must not be replaced by the default of 3600.
        ConfigurationProvider::initialize(
            remoteObject(
                R"({"updateGamePiecesCacheDelay": 100, "checkPluginUpdateInterval": 0, "downloadParallelization": 8,
                             "externalPlatformsSyncInterval": 77, "downloadOrderRandomization": false})"),
            EndpointOverrides::Enabled);
        EXPECT_EQ(provider().updateGamePiecesCacheDelayValue(Resolution::Seconds).count(), 100);
        EXPECT_EQ(provider().checkPluginUpdateIntervalValue(Resolution::Seconds).count(), 0);
        EXPECT_EQ(provider().downloadParallelization(), 8);
        EXPECT_EQ(provider().externalPlatformsSyncInterval().count(), 77);
        EXPECT_FALSE(provider().downloadOrderRandomization());
        // The file is written after `initialize`, and the getters below see it without another
        // call, so it is consulted when a getter runs. Two of its keys are spelled differently
        // from their remote counterparts: `downloadParallelization` is overridden by
        // `httpManagerParallelizationFactorDownloadPriority`, and `externalPlatformsSyncInterval`
        // by `externalPlatformSyncInterval`.
        writeText(systemFile(),
                  R"({"updateGamePiecesCacheDelay": 0, "httpManagerParallelizationFactorDownloadPriority": 3,
                                   "externalPlatformSyncInterval": 5})");
        // Zero in the file also counts as a value, so it beats the remote 100.
        EXPECT_EQ(provider().updateGamePiecesCacheDelayValue(Resolution::Seconds).count(), 0);
        EXPECT_EQ(provider().downloadParallelization(), 3);
        EXPECT_EQ(provider().externalPlatformsSyncInterval().count(), 5);

        // Nothing of an earlier remote object survives the next one.
        std::filesystem::remove(systemFile());
        // The machine-wide file has to be gone by now, since its 0 would otherwise still win. With
        // an empty remote object the answers are the defaults again, 3600 and 900, and not the
        // earlier 0 and 100.
        ConfigurationProvider::initialize(remoteObject("{}"), EndpointOverrides::Enabled);
        EXPECT_EQ(provider().checkPluginUpdateIntervalValue(Resolution::Seconds).count(), 3600);
        EXPECT_EQ(provider().updateGamePiecesCacheDelayValue(Resolution::Seconds).count(), 900);
    });
}

TEST_F(ConfigurationProviderTest, AnInvalidRemoteValueThrowsAndThePreviousConfigurationKeepsAnswering)
{
    inChild([] {
        // 8 differs from the default of 32, so the check in the loop can tell a kept configuration
        // from one that fell back to defaults.
        ConfigurationProvider::initialize(remoteObject(R"({"downloadParallelization": 8})"),
                                          EndpointOverrides::Enabled);
        // One wrong kind for a number, one number too large, one negative delay and one wrong kind
        // for a whole section.
        for (const char* remote : {R"({"downloadParallelization": "fast"})", R"({"downloadParallelization": 70000})",
                                   R"({"checkPluginUpdateDelay": -1})", R"({"intervals": 5})"}) {
            // The error has to come out of `initialize` itself, before the new configuration takes
            // the place of the old one, and not out of a later getter.
            EXPECT_THROW(ConfigurationProvider::initialize(remoteObject(remote), EndpointOverrides::Enabled),
                         json::JsonError)
                << remote;
            EXPECT_EQ(provider().downloadParallelization(), 8) << remote;
        }
    });
}

TEST_F(ConfigurationProviderTest, IntervalsPresenceCloudSyncAndBlacklists)
{
    // `this` is captured for `m_log`; the other tests that use a child get by with static helpers.
    inChild([this] {
        // Intervals are given in minutes. The object mixes usable entries with unusable ones, and
        // the checks below show that an unusable entry is passed over without making `initialize`
        // throw.
        ConfigurationProvider::initialize(remoteObject(R"({"intervals": {"quick": 0, "": 5, "short": 3, "huge": 100000},
                             "presence": {"intervals": {"steam": [2, 4], "epic": [1, 2, 3], "gog": ["x", 1]}},
                             "cloudSyncControl": {"enableLocalFileDeletion": 0},
                             "navigation_blacklists": {"a.com": ["/x", "/y"], "b.com": 5}})"),
                                          EndpointOverrides::Enabled);
        // 3 minutes * 60000 = 180000 milliseconds.
        EXPECT_EQ(provider().shortInterval(Resolution::Milliseconds), 180000U);
        // Unlike the zero delays in the earlier test, a zero interval is not taken over: `quick`
        // answers 60 seconds. The two log lines match the two odd entries, `quick` with 0 and the
        // one with an empty name.
        EXPECT_EQ(provider().quickInterval(Resolution::Seconds), 60U);
        EXPECT_EQ(m_log.count("Intervals: Empty key ["), 2U);
        // 100000 minutes are 6000000000 milliseconds, more than 32 unsigned bits hold, so the
        // answer stops at 4294967295 and does not wrap round. In seconds the same interval is
        // 6000000, which fits.
        EXPECT_EQ(provider().interval("huge", std::chrono::minutes(1), Resolution::Milliseconds), 4294967295U);
        EXPECT_EQ(provider().interval("huge", std::chrono::minutes(1), Resolution::Seconds), 6000000U);
        EXPECT_EQ(intervalMilliseconds(Intervals::Short), 180000U);

        // A platform needs exactly two numbers. `steam` with 2 and 4 minutes becomes 120 and 240
        // seconds; `epic` with three numbers and `gog` with a text are left out, so `epic` gets
        // the fallback of 1 and 5 minutes below.
        const auto presence = provider().presenceIntervals(Resolution::Seconds);
        EXPECT_EQ(presence.size(), 1U);
        EXPECT_EQ(presence.at(fundamentals::SupportedPlatform("steam")), (PresenceIntervals{120, 240}));
        EXPECT_EQ(provider().presenceInterval(fundamentals::SupportedPlatform("epic"), Resolution::Minutes),
                  (PresenceIntervals{1, 5}));

        // A remote 0 reads as false here, against a default of true. The two synchronisation
        // values are absent from the remote section and stay at 1000.
        EXPECT_FALSE(provider().isCloudSyncLocalFileDeletionEnabled());
        EXPECT_EQ(provider().periodicCloudSynchronisation(), 1000);
        EXPECT_EQ(provider().userActionCloudSynchronisation(), 1000);
        EXPECT_EQ(provider().navigationBlacklist("a.com"), (std::vector<std::string>{"/x", "/y"}));
        // An entry that is not a list gives an empty blacklist and leaves its neighbours intact,
        // whereas a non-object for the whole `intervals` section throws.
        EXPECT_TRUE(provider().navigationBlacklist("b.com").empty());
    });
}

// One environment: its "environment.json", and each host expectation as "getter=answer".
struct HostEnvironmentCase {
    // Shown when a row fails. The test names use the row index instead, because GoogleTest does
    // not accept spaces in them.
    const char* name;
    std::string environmentFile;
    std::string remote;
    std::string expected;
};

class ServiceHostsTest : public ::testing::TestWithParam<HostEnvironmentCase> {};

TEST_P(ServiceHostsTest, SelectsPerEnvironment)
{
    const HostEnvironmentCase& row = GetParam();
    // The environment is read once per process: every row runs in a child of its own.
    const std::string result = service_library::testing_support::runInChild([&row] {
        // This suite does not inherit the settings fixture, so the child clears the roots itself,
        // before it writes the environment file of its row.
        testing_support::SettingsFilesTest::wipeRoots();
        testing_support::SettingsFilesTest::writeText(fundamentals::constants::environmentFilePath,
                                                      row.environmentFile);
        // Without a remote object no hosts are computed, hence `before=0` in every row.
        ConfigurationProvider::initialize(fundamentals::nullOpt, EndpointOverrides::Enabled);
        const std::string before = std::to_string(ConfigurationProvider::instance().allHosts().size());
        ConfigurationProvider::initialize(remoteObject(row.remote), EndpointOverrides::Enabled);
        const ConfigurationProvider& provider = ConfigurationProvider::instance();
        const auto hosts = provider.allHosts();
        const auto disabled =
            ConfigurationProvider::createConfiguration(remoteObject(row.remote), EndpointOverrides::Disabled);
        return fmt::format("before={} users={} cdn={} bare={} marketing={} marketingBare={} hosts={} pricingInHosts={} "
                           "disabledUsers={}",
                           before, provider.usersHost(true), provider.cdnHost(true), provider.cdnHost(false),
                           provider.marketingSectionsHost(true), provider.marketingSectionsHost(false), hosts.size(),
                           hosts.count(provider.pricingHost(false)), disabled.usersHost(false));
    });
    EXPECT_EQ(result, row.expected) << row.name;
}

// In production and development the remote hosts replace the built-in ones; preproduction ignores
// them, and the developer's endpoint wins in both rows that have one. A file without
// `environmentType` means production. The entry with an empty name adds no host, so the count
// stays at 32. In development the remote `cdn` equals the `users` host, and as equal hosts are
// counted once, 32 becomes 31.
INSTANTIATE_TEST_SUITE_P(
    Environments, ServiceHostsTest,
    ::testing::Values(
        HostEnvironmentCase{
            "production with remote and developer overrides", R"({"endpoints": {"users": "127.0.0.1:8443"}})",
            R"({"end_points": {"cdn": "cdn.remote.invalid", "users": "users.remote.invalid", "": "x"}})",
            "before=0 users=https://127.0.0.1:8443 cdn=https://cdn.remote.invalid bare=cdn.remote.invalid "
            "marketing=https://marketing-sections.tolvan.invalid marketingBare=marketing-sections.tolvan.invalid "
            "hosts=32 pricingInHosts=0 disabledUsers=users.remote.invalid"},
        HostEnvironmentCase{
            "preproduction ignores remote overrides",
            R"({"environmentType": "preproduction", "endpoints": {"users": "127.0.0.1:9"}})",
            R"({"end_points": {"cdn": "cdn.remote.invalid", "users": "users.remote.invalid"}})",
            "before=0 users=https://127.0.0.1:9 cdn=https://cdn.preprod.tolvan.invalid "
            "bare=cdn.preprod.tolvan.invalid marketing=https://marketing-sections.preprod.tolvan.invalid "
            "marketingBare=marketing-sections.preprod.tolvan.invalid hosts=32 pricingInHosts=0 "
            "disabledUsers=users.preprod.tolvan.invalid"},
        HostEnvironmentCase{"development with a collapsing override", R"({"environmentType": "development"})",
                            R"({"end_points": {"cdn": "users.dev.tolvan.invalid"}})",
                            "before=0 users=https://users.dev.tolvan.invalid cdn=https://users.dev.tolvan.invalid "
                            "bare=users.dev.tolvan.invalid marketing=http://marketing-sections.dev.tolvan.invalid "
                            "marketingBare=http://marketing-sections.dev.tolvan.invalid hosts=31 pricingInHosts=0 "
                            "disabledUsers=users.dev.tolvan.invalid"},
        HostEnvironmentCase{"test", R"({"environmentType": "test"})", "{}",
                            "before=0 users=https://users.test.tolvan.invalid cdn=https://cdn.test.tolvan.invalid "
                            "bare=cdn.test.tolvan.invalid marketing=http://marketing-sections.test.tolvan.invalid "
                            "marketingBare=http://marketing-sections.test.tolvan.invalid hosts=32 pricingInHosts=0 "
                            "disabledUsers=users.test.tolvan.invalid"}),
    [](const ::testing::TestParamInfo<HostEnvironmentCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tolvan::preferences
