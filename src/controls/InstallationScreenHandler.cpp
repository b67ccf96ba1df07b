/*
 * Checks in the background whether a product has a build to install and reports the outcome
 * through signals. A page load or a change of online state starts the check, in which a free
 * function reads the stored settings, fetches the builds list and tries to choose a build. That
 * function returns a plain bool and touches no handler member; two callbacks turn the bool, or an
 * exception, into a signal. m_operationId links the steps: it is set when a check starts, cleared
 * by both callbacks before they emit, and consulted to refuse a second check and to abort on
 * destruction.
 */
#include "controls/InstallationScreenHandler.h"

#include "authentication/UserOnlineState.h"
#include "content_system/BuildsList.h"
#include "content_system/build_selection/BuildSelection.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/RequestSender.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <chrono>
#include <exception>
#include <utility>

namespace tolvan::controls {

using service_library::Logger;
namespace {

// Whether the product has a build that can be installed. Runs on a worker of the executor.
bool installationScreenBuildAvailable(const fundamentals::ProductId& productId,
                                      http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort)
{
    // An operation aborted before its worker gets here costs neither a settings read nor a
    // request. The false goes nowhere, as the consumer of an aborted operation does not run.
    if (abort) {
        return false;
    }
    const product_management::ProductSettings settings =
        product_management::ProductSettings::storedSettingsOrDefault(fundamentals::GameReleaseKey(productId));
    bool unknownManifest = false;
    const fundamentals::Optional<content_system::BuildsList> buildsList =
        content_system::fetchProductBuildsList(sender, abort, productId, settings.branchPassword, unknownManifest);
    // Tested before the result is looked at, so that an abandoned fetch is not logged as an
    // unknown manifest or an empty list.
    if (abort) {
        return false;
    }
    if (unknownManifest) {
        Logger::Warning("The manifest is not known for product '{}'.", productId.str());
        return false;
    }
    // The order matters: isEmpty dereferences the optional, so hasValue has to come first.
    if (!buildsList.hasValue() || buildsList->isEmpty()) {
        Logger::Warning("There are no builds available for product '{}'.", productId.str());
        return false;
    }
    try {
        // The chosen build is dropped, because what counts is whether the selection throws. A
        // ContentSystemError is logged here and ends in false; an exception of another type leaves
        // the function and reaches the failure callback.
        static_cast<void>(content_system::build_selection::selectBuildForInstallation(
            *buildsList, settings.selectedBranch, settings.selectedBuildId));
        return true;
    } catch (const content_system_base::ContentSystemError& error) {
        Logger::Warning("Cannot fetch installation data for product {} - ContentSystemError: {}. ", productId.str(),
                        error.what());
    }
    // Waits for a job that holds the product to let it go before the screen is given up.
    const product_management::ProductLock lock = product_management::ProductLocker::Instance().lock(
        productId, "scheduleOpenInstallationScreen", std::chrono::milliseconds(5000));
    return false;
}

}  // namespace

InstallationScreenHandler::InstallationScreenHandler(fundamentals::ProductId productId,
                                                     authentication::UserOnlineState& onlineState,
                                                     http::AuthenticatedRequestSender& sender,
                                                     scheduling::OperationExecutor& executor,
                                                     frontend_communication::LoginTypes loginType)
    : m_productId(std::move(productId)), m_onlineState(onlineState), m_sender(sender), m_executor(executor),
      m_loginType(loginType), m_operationId(scheduling::OperationExecutor::NoOperationId)
{
    Logger::Info("Installation screen request initiated for productId {}.", m_productId.str());
}

InstallationScreenHandler::~InstallationScreenHandler()
{
    if (m_executor.hasOperation(m_operationId)) {
        // Neither the consumer nor the failure handler of an aborted operation runs.
        m_executor.abort(m_operationId, fundamentals::AbortReason::None);
    }
    Logger::Info("Installation screen request ended for productId {}.", m_productId.str());
}

bool InstallationScreenHandler::isDone() const
{
    return !m_executor.hasOperation(m_operationId);
}

void InstallationScreenHandler::pageContentLoaded()
{
    // A signed-out user gets a form and no check; the check then waits for onlineStateChanged.
    if (m_onlineState.isUserLoggedIn()) {
        scheduleOpenInstallationScreen();
    } else if (m_loginType == frontend_communication::LoginTypes::Register) {
        emit showRegisterForm(m_productId);
    } else {
        emit showLoginForm(m_productId);
    }
}

void InstallationScreenHandler::onlineStateChanged(authentication::OnlineState state)
{
    // The state passed in decides, and m_onlineState is not asked. Other states, such as Offline
    // or Anonymous, start nothing.
    if (state == authentication::OnlineState::Online || state == authentication::OnlineState::AuthorizedOffline) {
        scheduleOpenInstallationScreen();
    }
}

void InstallationScreenHandler::scheduleOpenInstallationScreen()
{
    if (m_executor.hasOperation(m_operationId)) {
        Logger::Info("Skipping open installation screen for '{}' as it's already running under '{}'.",
                     m_productId.str(), m_operationId.toString());
        return;
    }
    // The producer copies the product id and does not capture this, since a worker may still be
    // inside it when the handler is gone. The sender is captured by reference and must outlive the
    // operation.
    m_operationId = m_executor.runProducer(
        "InstallationScreenHandler::scheduleOpenInstallationScreen",
        [productId = m_productId, &sender = m_sender](const fundamentals::AbortSignal& abort) {
            return installationScreenBuildAvailable(productId, sender, abort);
        },
        [this](bool&& buildAvailable) {
            // The operation is over: the owner may now destroy this handler from a slot.
            m_operationId = scheduling::OperationExecutor::NoOperationId;
            if (buildAvailable) {
                emit launchInstallationScreen(m_productId);
                return;
            }
            // Logged before the emit, because a slot may destroy the handler and m_productId with
            // it.
            Logger::Warning("Installation screen for product {} won't be displayed.", m_productId.str());
            emit failedInstallationScreen();
        },
        [this](const std::exception& error) {
            m_operationId = scheduling::OperationExecutor::NoOperationId;
            Logger::Error("Checking the installation screen of product {} failed: {}", m_productId.str(), error.what());
            // Unlike a false result, an exception still opens the screen, for example when the
            // 5000 ms wait for the product lock runs out.
            emit launchInstallationScreen(m_productId);
        });
}

}  // namespace tolvan::controls
