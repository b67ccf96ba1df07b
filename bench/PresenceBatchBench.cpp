#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/internals/PresenceController.h"
#include "external_platforms/tests/RegisteredTestPlugin.h"
#include "test_support/ManualClock.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A batch of 2,000 friends' presences through the presence sink and the publishing of the
// platform's list, beside building the same 2,000 user records into a vector directly, in this
// run (presence_ratio, goal at most 2).
namespace {

using namespace tolvan;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::FriendInfo;
using external_platforms_fundamentals::PresenceInfo;
using external_platforms_fundamentals::UserInfo;
using external_platforms_fundamentals::UserState;

constexpr int presenceBenchFriends = 2000;

// Keeps what is published as the action thread's queue does: the handlers that take an action free
// it later, not the publishing; freed outside the timed part, as the direct vector is.
class PresenceBenchPublisher : public communication::ActionPublisherInterface {
public:
    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override
    {
        if (const auto* list =
                dynamic_cast<const external_platforms::ExternalFriendsAndPresenceRetrievedAction*>(action.get())) {
            published += list->infos().size();
        }
        kept.push_back(std::move(action));
    }
    std::size_t published = 0;
    std::vector<std::unique_ptr<communication::Action>> kept;
};

void BM_PresenceBatchOfTwoThousandFriends(benchmark::State& state)
{
    // Both sides fill vectors of hundreds of kilobytes. With glibc's adaptive thresholds, a side
    // that frees such a block may give the heap's top back to the system or move the next block
    // to freshly mapped pages, and the other side then pays page faults that belong to neither:
    // the direct side's figure swung between 0.4 and 1.3 ms with what the sink's side had freed.
    // Fixed thresholds keep both on the same warm heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const fundamentals::SupportedPlatform steam("steam");
    std::vector<FriendInfo> friends;
    for (int index = 0; index < presenceBenchFriends; ++index) {
        friends.push_back(FriendInfo{ExternalUserId(steam, std::to_string(7600000 + index)),
                                     "Friend number " + std::to_string(index),
                                     std::string("https://avatars.example/" + std::to_string(index)),
                                     {}});
    }
    PresenceInfo online;
    online.state = UserState::Online;
    online.gameTitle = std::string("A game of an ordinary title");

    external_platforms::internals::Platforms platforms;
    external_platforms::testing_support::RegisteredTestPlugin plugin(
        platforms, "steam",
        external_platforms_fundamentals::Feature::ImportFriends |
            external_platforms_fundamentals::Feature::ImportUserPresence,
        {R"({"on":"start_user_presence_import","repeat":true,"result":{}})"});
    const external_platforms::internals::PluginInformationProvider information(
        [](const fundamentals::SupportedPlatform&) {
            return fundamentals::Optional<external_platforms_fundamentals::PluginId>();
        },
        [](const fundamentals::SupportedPlatform&) { return fundamentals::Optional<fundamentals::Version>(); });
    PresenceBenchPublisher publisher;
    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point(std::chrono::hours(1))};
    external_platforms::internals::PresenceController controller(publisher, platforms, information, clock);
    controller.visit(external_platforms::ExternalFriendsRetrievedAction(steam, friends));

    double sinkSeconds = 0;
    double directSeconds = 0;
    std::size_t direct = 0;
    for (auto _ : state) {
        publisher.published = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& listed : friends) {
            controller.onPresenceUpdate(listed.id, online);
        }
        clock.advance(std::chrono::seconds(3));
        controller.processData();
        sinkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        publisher.kept.clear();

        const auto directStart = std::chrono::steady_clock::now();
        std::vector<UserInfo> infos;
        for (const auto& listed : friends) {
            infos.push_back(UserInfo{listed.id, true, listed.name, listed.avatarUrl, online, listed.profileUrl});
        }
        benchmark::DoNotOptimize(infos.data());
        direct = infos.size();
        directSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - directStart).count();
    }
    if (publisher.published != static_cast<std::size_t>(presenceBenchFriends) || direct != publisher.published) {
        state.SkipWithError("the batch did not come out whole");
        return;
    }
    state.counters["presence_ms"] = sinkSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["direct_ms"] = directSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["presence_ratio"] = sinkSeconds / directSeconds;
}

}  // namespace

BENCHMARK(BM_PresenceBatchOfTwoThousandFriends)->Unit(benchmark::kMillisecond);
