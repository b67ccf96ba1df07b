#pragma once

#include "fundamentals/Optional.h"
#include "localization/LocalizedMessage.h"
#include "ui/ClientUiNotification.h"

#include <map>
#include <string>
#include <vector>

namespace tolvan::ui::internals {

// The kinds of the client's notifications; the number is not part of the page message.
enum class UiNotificationTypes : int {
    ExtraDownloadFailed = 1,
    ExternalProductInstallation = 2,
    UninstallAlreadyPending = 4,
    LoadPageError = 5,
    SignInFailed = 6,
    ImportFolderFailed = 7,
    ImportFolderSuccess = 8,
    LibrarySetAside = 9,
};

// One localised message: "DisplaySimpleNotification" with its "Message".
class SimpleUiNotification : public ClientUiNotification {
public:
    SimpleUiNotification(UiNotificationTypes type, localization::LocalizedMessage message);

    UiNotificationTypes getType() const override { return m_type; }
    Poco::SharedPtr<Poco::JSON::Object> toJson() const override;
    bool isInteractive() const override { return false; }
    const localization::LocalizedMessage& message() const { return m_message; }

private:
    UiNotificationTypes m_type;
    localization::LocalizedMessage m_message;
};

// A title, a message and buttons whose choice the page sends back: "DisplayInteractiveNotification".
class InteractiveUiNotification : public ClientUiNotification {
public:
    struct NotificationButton {
        localization::LocalizedMessage label;
        std::string callbackId;
        fundamentals::Optional<std::string> modifiers;
    };

    InteractiveUiNotification(UiNotificationTypes type, localization::LocalizedMessage message,
                              localization::LocalizedMessage title);

    void addButton(const localization::LocalizedMessage& label, const std::string& callbackId,
                   const fundamentals::Optional<std::string>& modifiers);
    // The decimal 64-bit hash of the callback ids in button order, then every additional parameter's
    // name and value in name order, with nothing between them: title and message take no part.
    std::string getUniqueId() const;

    UiNotificationTypes getType() const override { return m_type; }
    Poco::SharedPtr<Poco::JSON::Object> toJson() const override;
    bool isInteractive() const override { return true; }

private:
    UiNotificationTypes m_type;
    localization::LocalizedMessage m_message;
    localization::LocalizedMessage m_title;
    std::vector<NotificationButton> m_buttons;
    std::map<std::string, std::string> m_additionalParams;
};

}  // namespace tolvan::ui::internals
