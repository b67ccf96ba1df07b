#pragma once

#include "communication/ActionPublisher.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "ui/PrivateChannelPasswordChangeMonitor.h"

#include <QObject>

#include <string>

namespace tolvan::client::app {

// Keeps the password of a game's private branches that the user typed on the game's page: stores
// it in the game's product settings (the only place that ever holds it), throws away the game's
// cached builds list so that it is fetched again with the password, tells the page that the check
// is pending and asks for the game-view information again. The outcome of the fetch reaches the
// page through updateStatus. The password never reaches a log line, a report or a message. Main
// thread only.
class PrivateChannelPasswordController : public QObject,
                                         public ui::PrivateChannelPasswordChangeMonitor,
                                         public communication::ActionPublisher {
    Q_OBJECT
public:
    // The status sent while the builds list is fetched again with a new password.
    static constexpr const char* pendingStatus = "pending";

    explicit PrivateChannelPasswordController(QObject* parent = nullptr);
    ~PrivateChannelPasswordController() override;

    void handlePrivateChannelPasswordChange(const fundamentals::ProductId& productId,
                                            const fundamentals::Optional<std::string>& password) override;
    // Forgets the cached builds list, then stores the password (an empty optional removes it) in the
    // installed product's settings, or in the release's settings row when the game is not
    // installed. Every failure is logged and leaves the password unstored.
    static void storePassword(const fundamentals::ProductId& productId,
                              const fundamentals::Optional<std::string>& password);
    // Sends the status of the private branches ("pending", "success", "error") to the game's page.
    void updateStatus(const fundamentals::ProductId& productId, const std::string& status);

signals:
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId);
};

}  // namespace tolvan::client::app
