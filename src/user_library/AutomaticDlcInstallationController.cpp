#include "user_library/AutomaticDlcInstallationController.h"

namespace tolvan::user_library {

AutomaticDlcInstallationController::AutomaticDlcInstallationController(
    http::AuthenticatedRequestSender& sender, const fundamentals::SingleGameMode& singleGameMode)
    : m_sender(sender), m_singleGameMode(singleGameMode)
{
}

AutomaticDlcInstallationController::~AutomaticDlcInstallationController() = default;

void AutomaticDlcInstallationController::requestInstallation(
    const product_management::ProductBuildIdentification& identification)
{
    if (!m_shutDown) {
        emit automaticDlcInstallationRequested(identification);
    }
}

void AutomaticDlcInstallationController::shutdown()
{
    m_shutDown = true;
}

}  // namespace tolvan::user_library
