#pragma once

#include "client_base/FocusState.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/DebouncedFunction.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SupportedPlatform.h"
#include "scheduling/GenericSink.h"
#include "threads/ThreadGuard.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::presence {
class PresenceTimer;
}

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Keeps the presence of the user's friends on other platforms current: polls each platform whose
// plug-in imports presence, on a schedule that follows the client's focus, refreshes the friend
// list first, gathers the presence answers in a batching sink and publishes per platform the whole
// list of friends with their latest known presence. Runs on the platforms thread, except the
// timer's check request, which only publishes an action from the timer's own thread.
class PresenceController : public QObject, public FeatureController {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using PresencePair =
        std::pair<external_platforms_fundamentals::ExternalUserId, external_platforms_fundamentals::PresenceInfo>;
    // The batch in the order of addition; an equal pair added again moves to the end. A vector, so
    // that a batch of thousands costs no allocation per pair.
    using PresenceBatch = std::vector<PresencePair>;
    // A user's id text alone: ids of one platform differ in it, and equality still compares the
    // platform; half the hashing of the whole id for the thousands of lookups of a batch. Not
    // noexcept on purpose: the standard library's hash tables then keep each entry's hash, instead
    // of hashing every entry they pass on a lookup again.
    struct UserIdHash {
        std::size_t operator()(const external_platforms_fundamentals::ExternalUserId& user) const;
    };
    // Equal pairs hash equal: the user and the state count.
    struct PresencePairHash {
        std::size_t operator()(const PresencePair& pair) const noexcept;
    };

    static constexpr std::chrono::milliseconds presenceTickInterval{30000};
    static constexpr std::chrono::milliseconds sinkMaximumDelay{10000};
    static constexpr std::chrono::milliseconds sinkDelaySinceLastAdd{3000};
    static constexpr std::chrono::seconds focusDebounceWindow{2};

    PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                       const PluginInformationProvider& pluginInformation);
    // As above on a clock of the caller's, which must outlive the controller.
    PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                       const PluginInformationProvider& pluginInformation, const Clock& clock);
    ~PresenceController() override;

    void processData() override;
    using FeatureController::visit;
    void visit(const communication::ApplicationFocusStateChangedAction& action) override;
    void visit(const CheckPresenceAction& action) override;
    void visit(const DisconnectPlatformAction& action) override;
    void visit(const DisconnectPlatformRequestFailedAction& action) override;
    void visit(const DisconnectPlatformRequestSucceededAction& action) override;
    void visit(const ExternalAccountConnectedAction& action) override;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void visit(const ExternalFriendAdditionRetrievedAction& action) override;
    void visit(const ExternalFriendsRetrievedAction& action) override;
    void visit(const ExternalUserRemovedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

    void onPresenceUpdate(const external_platforms_fundamentals::ExternalUserId& user,
                          const external_platforms_fundamentals::PresenceInfo& presence);
    void checkPresence(const std::shared_ptr<external_platforms_fundamentals::PlatformInterface>& platform);
    std::vector<external_platforms_fundamentals::ExternalUserId>
    friendIdsForPlatform(const fundamentals::SupportedPlatform& platform) const;
    fundamentals::Optional<external_platforms_fundamentals::FriendInfo>
    friendInfo(const external_platforms_fundamentals::ExternalUserId& user,
               const fundamentals::SupportedPlatform& platform) const;
    // Of several presences of one user in the batch the one added last counts.
    void publishPresenceUpdate(PresenceBatch batch);

private:
    void linkFriendsToPresences();
    // On the timer's thread: touches no member but the base's publisher.
    void onCheckPresenceStatus(const fundamentals::SupportedPlatform& platform);
    void onPresenceImportFailure(const fundamentals::SupportedPlatform& platform,
                                 const external_platforms_fundamentals::ExternalUserId& user,
                                 external_platforms_fundamentals::PlatformPresenceImportErrorReason reason,
                                 const fundamentals::Optional<std::string>& internalType,
                                 const fundamentals::Optional<std::string>& message);

    std::atomic<client_base::FocusState> m_focusState{client_base::FocusState::Focused};
    const Clock& m_clock;
    std::unique_ptr<presence::PresenceTimer> m_presenceTimer;
    std::map<fundamentals::SupportedPlatform, std::vector<external_platforms_fundamentals::FriendInfo>> m_friendLists;
    // The presence last published per user, with the publishing round that last found the user in
    // a friend list and the position of the user's first entry in its platform's list.
    struct CachedPresence {
        static constexpr std::size_t unlisted = static_cast<std::size_t>(-1);
        external_platforms_fundamentals::PresenceInfo presence;
        std::uint64_t round = 0;
        std::size_t listedAt = unlisted;
    };
    std::unordered_map<external_platforms_fundamentals::ExternalUserId, CachedPresence, UserIdHash> m_presenceCache;
    std::uint64_t m_publishRound = 0;
    // Per platform, for each entry of its friend list in order, that friend's cached presence or
    // null. The cache's entries stay in place until erased, so the links hold until a friend list
    // changes or the cache gains or loses a user, which marks them stale.
    std::map<fundamentals::SupportedPlatform, std::vector<CachedPresence*>> m_friendLinks;
    bool m_friendLinksStale = true;
    threads::ThreadGuard m_threadGuard;
    scheduling::GenericSink<PresencePair, PresenceBatch, PresencePairHash> m_presenceSink;
    fundamentals::DebouncedFunction<void> m_focusDebouncer;
    const PluginInformationProvider& m_pluginInformation;
};

}  // namespace tolvan::external_platforms::internals
