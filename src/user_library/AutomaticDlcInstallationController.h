#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "product_management/ProductBuildIdentification.h"

#include <QObject>

namespace tolvan::fundamentals {
struct SingleGameMode;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Installs the downloadable content the user owns for an installed game. Finding such content is not
// served yet: requestInstallation is its one entry, which emits the request on the caller's thread.
class AutomaticDlcInstallationController : public QObject {
    Q_OBJECT
public:
    AutomaticDlcInstallationController(http::AuthenticatedRequestSender& sender,
                                       const fundamentals::SingleGameMode& singleGameMode);
    ~AutomaticDlcInstallationController() override;

    void requestInstallation(const product_management::ProductBuildIdentification& identification);
    void processData() {}
    // A job of the release ended; nothing waits for it yet.
    void installJobFinished(const fundamentals::GameReleaseKey&) {}
    void updateJobFinished(const fundamentals::GameReleaseKey&) {}
    // After it nothing more is requested.
    void shutdown();

signals:
    void
    automaticDlcInstallationRequested(const tolvan::product_management::ProductBuildIdentification& identification);

private:
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::SingleGameMode& m_singleGameMode;
    bool m_shutDown = false;
};

}  // namespace tolvan::user_library
