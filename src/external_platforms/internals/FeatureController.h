#pragma once

#include "communication/Action.h"
#include "communication/ActionPublisherInterface.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "threads/ThreadGuard.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::external_platforms_fundamentals {
struct ImportExternalPlatformsDataEvent;
}

namespace tolvan::external_platforms::internals {

class Platforms;

// The base of the feature controllers: their name, publisher and the registry of running
// platforms, the checks made before a platform is asked for work, and the holding back of work
// until its platform is logged in, its owned games are imported or its plug-in has started. The
// three waiting queues are shared by every controller of the process; their operations are bound
// by a thread guard to the one thread that first uses them (the platforms thread), and a call from
// another thread throws before touching them.
class FeatureController : public communication::ActionPublisherInterface, public communication::ActionVisitor {
public:
    FeatureController(std::string name, communication::ActionPublisherInterface& publisher, Platforms& platforms);
    ~FeatureController() override;

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override;
    virtual void processData();
    virtual void processEvent(const external_platforms_fundamentals::ImportExternalPlatformsDataEvent& event);

    using ActionVisitor::visit;
    void visit(const PlatformLoginAbortAction& action) override;
    void visit(const ShowLoginSuccessAction& action) override;
    void visit(const OwnedGamesImportedAction& action) override;
    void visit(const DisconnectPlatformRequestSucceededAction& action) override;
    void visit(const ExternalAccountConflictAction& action) override;
    void visit(const communication::QovLogoutUserAction& action) override;
    void visit(const PlatformStoppedAction& action) override;

    virtual void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) = 0;

    // Connects to the new platform, then releases the work that waited for its start.
    void platformStarted(external_platforms_fundamentals::PlatformInterface& platform, bool isSilent);
    // The running platform, or null with the Warning "Action/method '{}' won't be performed as
    // platform '{}' is missing.".
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
    platformCheck(const fundamentals::SupportedPlatform& platform, const std::string& actionName);
    bool doesPlatformSupportFeature(const external_platforms_fundamentals::PlatformInterface& platform,
                                    const external_platforms_fundamentals::Feature& feature);
    std::size_t postponedUntilAuthenticated(const fundamentals::SupportedPlatform& platform) const;

    // True when the platform is logged in. Otherwise the action waits for the login, and the first
    // action of an empty queue starts the login (InitAuthenticationAction with `isSilent`).
    template <typename A>
    bool postponeIfNotAuthenticated(external_platforms_fundamentals::PlatformInterface& platform, const A& action,
                                    const std::string& actionName, bool isSilent);
    // Queue a copy unless an equal action of the class waits already (equality of the postponed
    // classes is their platform's).
    template <typename A>
    void postponeUntilAuthenticated(const A& action);
    template <typename A>
    void postponeUntilOwnershipImported(const A& action);
    template <typename A>
    void postponeUntilPlatformStart(const A& action, bool startedSilently);

    // Publishes what waited for a start of that mode and drops the rest.
    void publishActionsPostponedUntilPlatformStart(const fundamentals::SupportedPlatform& platform,
                                                   bool wasStartedSilently);
    void erasePostponedActionsDueToLoggingOut(const fundamentals::SupportedPlatform& platform);

    const std::string& name() const { return m_name; }

protected:
    Platforms& platforms() { return m_platforms; }

private:
    using ActionQueue = std::deque<std::unique_ptr<communication::PlatformAction>>;
    using StartQueue = std::deque<std::pair<std::unique_ptr<communication::PlatformAction>, bool>>;

    template <typename A>
    static bool holdsEqual(const ActionQueue& queue, const A& action);
    // Publishes the platform's queue in order and forgets it; the number published.
    std::size_t releaseQueue(std::map<fundamentals::SupportedPlatform, ActionQueue>& queues,
                             const fundamentals::SupportedPlatform& platform);
    static void initAuthentication(FeatureController& controller, const fundamentals::SupportedPlatform& platform,
                                   bool isSilent);

    std::string m_name;
    communication::ActionPublisherInterface& m_publisher;
    Platforms& m_platforms;

    static std::map<fundamentals::SupportedPlatform, ActionQueue> actionsWaitingForAuth_;
    static std::map<fundamentals::SupportedPlatform, ActionQueue> actionsWaitingForOwnershipImport_;
    static std::map<fundamentals::SupportedPlatform, StartQueue> actionsWaitingForPlatformStart_;
    static threads::ThreadGuard guardWaitingActions_;
};

template <typename A>
bool FeatureController::holdsEqual(const ActionQueue& queue, const A& action)
{
    for (const auto& waiting : queue) {
        const auto* same = dynamic_cast<const A*>(waiting.get());
        if (same != nullptr && *same == action) {
            return true;
        }
    }
    return false;
}

template <typename A>
bool FeatureController::postponeIfNotAuthenticated(external_platforms_fundamentals::PlatformInterface& platform,
                                                   const A& action, const std::string& actionName, bool isSilent)
{
    if (platform.authentication().isAuthenticated()) {
        return true;
    }
    const auto waiting = postponedUntilAuthenticated(platform.platform());
    postponeUntilAuthenticated(action);
    if (waiting != 0) {
        service_library::Logger::Warning(
            "Platform '{}' isn't authenticated. Action '{}' won't be performed. Won't start platform authentication.",
            platform.name(), actionName);
    } else {
        service_library::Logger::Warning(
            "Platform '{}' isn't authenticated. Action '{}' won't be performed. Starting platform authentication.",
            platform.name(), actionName);
        initAuthentication(*this, platform.platform(), isSilent);
    }
    return false;
}

template <typename A>
void FeatureController::postponeUntilAuthenticated(const A& action)
{
    guardWaitingActions_.verifyThread("postponeUntilAuthenticated");
    auto& queue = actionsWaitingForAuth_[action.platform()];
    if (holdsEqual(queue, action)) {
        service_library::Logger::Info(
            "Found matching postponed '{}' action in the authentication queue. Discarding this one.", m_name);
        return;
    }
    queue.push_back(std::make_unique<A>(action));
}

template <typename A>
void FeatureController::postponeUntilOwnershipImported(const A& action)
{
    guardWaitingActions_.verifyThread("postponeUntilOwnershipImported");
    service_library::Logger::Info("Postponing action '{}' for platform '{}' until ownership is imported.", m_name,
                                  action.platform());
    auto& queue = actionsWaitingForOwnershipImport_[action.platform()];
    if (holdsEqual(queue, action)) {
        service_library::Logger::Info(
            "Found matching postponed '{}' action in the ownership import queue. Discarding this one.", m_name);
        return;
    }
    queue.push_back(std::make_unique<A>(action));
}

template <typename A>
void FeatureController::postponeUntilPlatformStart(const A& action, bool startedSilently)
{
    guardWaitingActions_.verifyThread("postponeUntilPlatformStart");
    auto& queue = actionsWaitingForPlatformStart_[action.platform()];
    for (const auto& [waiting, silent] : queue) {
        const auto* same = dynamic_cast<const A*>(waiting.get());
        if (same != nullptr && *same == action) {
            service_library::Logger::Info(
                "Found matching postponed '{}' action in the platform start queue. Discarding this one.", m_name);
            return;
        }
    }
    queue.emplace_back(std::make_unique<A>(action), startedSilently);
}

}  // namespace tolvan::external_platforms::internals
