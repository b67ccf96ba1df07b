#include "update_management/ClientUpdateController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Version.h"
#include "preferences/Preferences.h"
#include "process_launching/ProcessLauncher.h"
#include "service_library/Logger.h"
#include "update_management/internals/ClientUpdateScheduler.h"
#include "updater_metadata/UpdaterConstants.h"

#include <chrono>
#include <utility>

namespace tolvan::update_management {

using service_library::Logger;
using State = communication::SelfUpdateStateChangedAction::State;

namespace {

std::unique_ptr<updater_metadata::UpdateScheduler>
makeClientUpdateScheduler(const scheduling::SleepController& sleepController,
                          std::unique_ptr<process_launching::ProcessLauncher> launcher)
{
    const auto lastCheck =
        std::chrono::seconds(preferences::Preferences::Instance().lastUpdateCheckTimestamp().seconds);
    const updater_metadata::UpdateScheduler::TimePoint lastRun(
        std::chrono::duration_cast<std::chrono::microseconds>(lastCheck));
    return std::make_unique<internals::ClientUpdateScheduler>(lastRun, sleepController, std::move(launcher));
}

}  // namespace

ClientUpdateController::ClientUpdateController(const scheduling::SleepController& sleepController,
                                               std::unique_ptr<process_launching::ProcessLauncher> launcher)
    : ClientUpdateController(makeClientUpdateScheduler(sleepController, std::move(launcher)))
{
}

ClientUpdateController::ClientUpdateController(std::unique_ptr<updater_metadata::UpdateScheduler> scheduler)
    : m_scheduler(std::move(scheduler))
{
    connectScheduler();
}

ClientUpdateController::~ClientUpdateController()
{
    // The scheduler's thread may still emit while it goes: it goes first.
    m_scheduler.reset();
}

void ClientUpdateController::connectScheduler()
{
    using updater_metadata::UpdateScheduler;
    const auto relay = [this](void (UpdateScheduler::*signal)(), PendingCall call) {
        connect(
            m_scheduler.get(), signal, this, [this, call] { m_pendingCalls.emplace(call); }, Qt::DirectConnection);
    };
    relay(&UpdateScheduler::updateCheckStarted, &ClientUpdateController::onUpdateCheckStarted);
    relay(&UpdateScheduler::updateChecked, &ClientUpdateController::onUpdateChecked);
    relay(&UpdateScheduler::updateAvailable, &ClientUpdateController::onUpdateAvailable);
    relay(&UpdateScheduler::noUpdateAvailable, &ClientUpdateController::onNoUpdateAvailable);
    relay(&UpdateScheduler::updateCheckFailed, &ClientUpdateController::onUpdateCheckFailed);
}

void ClientUpdateController::processData()
{
    while (const auto call = m_pendingCalls.tryPop()) {
        (this->**call)();
    }
}

void ClientUpdateController::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void ClientUpdateController::visit(const communication::CheckForSelfUpdateAction& /*action*/)
{
    m_scheduler->checkForUpdatesNow();
}

void ClientUpdateController::onUpdateCheckStarted()
{
    publishAction(
        std::make_unique<communication::SelfUpdateStateChangedAction>(State::InProgress, fundamentals::nullOpt));
}

void ClientUpdateController::onUpdateChecked()
{
    Logger::Info("Client update check performed.");
    preferences::Preferences::Instance().setLastUpdateCheckTimestamp(
        {static_cast<std::uint64_t>(fundamentals::chrono_algorithms::epochNow().time_since_epoch().count())});
}

void ClientUpdateController::onUpdateAvailable()
{
    const std::string versionText =
        preferences::Preferences::Instance()
            .updateMountpointForComponent(std::string(updater_metadata::FakeComponentName_PrefetchedClient))
            .version;
    fundamentals::Optional<fundamentals::Version> version;
    try {
        version = fundamentals::Version(versionText);
    } catch (const std::exception& error) {
        Logger::Warning("The prefetched client's version '{}' cannot be read: {}", versionText,
                        error_handling::shortErrorMessage(error));
    }
    publishAction(
        std::make_unique<communication::SelfUpdateStateChangedAction>(State::FinishedUpdateAvailable, version));
}

void ClientUpdateController::onNoUpdateAvailable()
{
    publishAction(
        std::make_unique<communication::SelfUpdateStateChangedAction>(State::FinishedNoUpdate, fundamentals::nullOpt));
}

void ClientUpdateController::onUpdateCheckFailed()
{
    publishAction(
        std::make_unique<communication::SelfUpdateStateChangedAction>(State::CheckFailed, fundamentals::nullOpt));
}

}  // namespace tolvan::update_management
