#include "external_platforms/internals/FeatureController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/Platforms.h"

namespace tolvan::external_platforms::internals {

using service_library::Logger;

std::map<fundamentals::SupportedPlatform, FeatureController::ActionQueue> FeatureController::actionsWaitingForAuth_;
std::map<fundamentals::SupportedPlatform, FeatureController::ActionQueue>
    FeatureController::actionsWaitingForOwnershipImport_;
std::map<fundamentals::SupportedPlatform, FeatureController::StartQueue>
    FeatureController::actionsWaitingForPlatformStart_;
threads::ThreadGuard FeatureController::guardWaitingActions_;

FeatureController::FeatureController(std::string name, communication::ActionPublisherInterface& publisher,
                                     Platforms& platforms)
    : m_name(std::move(name)), m_publisher(publisher), m_platforms(platforms)
{
}

FeatureController::~FeatureController() = default;

void FeatureController::publishAction(std::unique_ptr<communication::Action> action)
{
    m_publisher.publishAction(std::move(action));
}

void FeatureController::processData() {}

void FeatureController::processEvent(const external_platforms_fundamentals::ImportExternalPlatformsDataEvent&) {}

void FeatureController::initAuthentication(FeatureController& controller,
                                           const fundamentals::SupportedPlatform& platform, bool isSilent)
{
    controller.publishAction(std::make_unique<InitAuthenticationAction>(platform, isSilent));
}

void FeatureController::platformStarted(external_platforms_fundamentals::PlatformInterface& platform, bool isSilent)
{
    connectPlatformToSignals(platform);
    publishActionsPostponedUntilPlatformStart(platform.platform(), isSilent);
}

std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
FeatureController::platformCheck(const fundamentals::SupportedPlatform& platform, const std::string& actionName)
{
    auto running = m_platforms.platform(platform).lock();
    if (!running) {
        Logger::Warning("Action/method '{}' won't be performed as platform '{}' is missing.", actionName, platform);
    }
    return running;
}

bool FeatureController::doesPlatformSupportFeature(const external_platforms_fundamentals::PlatformInterface& platform,
                                                   const external_platforms_fundamentals::Feature& feature)
{
    if (platform.hasFeature(feature)) {
        return true;
    }
    Logger::Debug("Platform '{}' does not support feature '{}'.", platform.name(), feature);
    return false;
}

std::size_t FeatureController::postponedUntilAuthenticated(const fundamentals::SupportedPlatform& platform) const
{
    const auto entry = actionsWaitingForAuth_.find(platform);
    return entry == actionsWaitingForAuth_.end() ? 0 : entry->second.size();
}

std::size_t FeatureController::releaseQueue(std::map<fundamentals::SupportedPlatform, ActionQueue>& queues,
                                            const fundamentals::SupportedPlatform& platform)
{
    const auto entry = queues.find(platform);
    if (entry == queues.end()) {
        return 0;
    }
    // Taken out first: what the publisher does cannot reach a queue that is being walked.
    ActionQueue waiting = std::move(entry->second);
    queues.erase(entry);
    for (auto& action : waiting) {
        publishAction(std::move(action));
    }
    return waiting.size();
}

void FeatureController::publishActionsPostponedUntilPlatformStart(const fundamentals::SupportedPlatform& platform,
                                                                  bool wasStartedSilently)
{
    const auto entry = actionsWaitingForPlatformStart_.find(platform);
    if (entry == actionsWaitingForPlatformStart_.end()) {
        return;
    }
    StartQueue waiting = std::move(entry->second);
    actionsWaitingForPlatformStart_.erase(entry);
    std::size_t published = 0;
    for (auto& [action, silent] : waiting) {
        if (silent == wasStartedSilently) {
            publishAction(std::move(action));
            ++published;
        }
    }
    Logger::Info("Platform '{}' started (silent={}). Published {} and discarded {} postponed action(s).", platform,
                 wasStartedSilently, published, waiting.size() - published);
}

void FeatureController::erasePostponedActionsDueToLoggingOut(const fundamentals::SupportedPlatform& platform)
{
    guardWaitingActions_.verifyThread("erasePostponedActionsDueToLoggingOut");
    Logger::Debug("Due to logging out, postponed {} actions for platform '{}' will be erased.", m_name, platform);
    actionsWaitingForOwnershipImport_.erase(platform);
    actionsWaitingForPlatformStart_.erase(platform);
    actionsWaitingForAuth_.erase(platform);
}

void FeatureController::visit(const PlatformLoginAbortAction& action)
{
    guardWaitingActions_.verifyThread("visit(PlatformLoginAbortAction)");
    const auto entry = actionsWaitingForAuth_.find(action.platform());
    if (entry == actionsWaitingForAuth_.end()) {
        return;
    }
    const auto cleared = entry->second.size();
    actionsWaitingForAuth_.erase(entry);
    Logger::Info("Platform '{}' login aborted. Cleared {} postponed action(s).", action.platform(), cleared);
}

void FeatureController::visit(const ShowLoginSuccessAction& action)
{
    guardWaitingActions_.verifyThread("visit(ShowLoginSuccessAction)");
    if (!actionsWaitingForAuth_.contains(action.platform())) {
        return;
    }
    const auto published = releaseQueue(actionsWaitingForAuth_, action.platform());
    Logger::Info("Platform '{}' login succeeded. Published {} postponed action(s).", action.platform(), published);
}

void FeatureController::visit(const OwnedGamesImportedAction& action)
{
    guardWaitingActions_.verifyThread("visit(OwnedGamesImportedAction)");
    if (!actionsWaitingForOwnershipImport_.contains(action.platform())) {
        return;
    }
    const auto published = releaseQueue(actionsWaitingForOwnershipImport_, action.platform());
    Logger::Info("Platform '{}' ownership import succeeded. Published {} postponed action(s).", action.platform(),
                 published);
}

void FeatureController::visit(const DisconnectPlatformRequestSucceededAction& action)
{
    erasePostponedActionsDueToLoggingOut(action.platform());
}

void FeatureController::visit(const ExternalAccountConflictAction& action)
{
    erasePostponedActionsDueToLoggingOut(action.platform());
}

void FeatureController::visit(const communication::QovLogoutUserAction&)
{
    guardWaitingActions_.verifyThread("visit(QovLogoutUserAction)");
    actionsWaitingForOwnershipImport_.clear();
    actionsWaitingForAuth_.clear();
    actionsWaitingForPlatformStart_.clear();
}

void FeatureController::visit(const PlatformStoppedAction& action)
{
    guardWaitingActions_.verifyThread("visit(PlatformStoppedAction)");
    Logger::Debug("Platform '{}' has stopped. Will erase postponed actions.", action.platform());
    actionsWaitingForOwnershipImport_.erase(action.platform());
    actionsWaitingForPlatformStart_.erase(action.platform());
    actionsWaitingForAuth_.erase(action.platform());
}

}  // namespace tolvan::external_platforms::internals
