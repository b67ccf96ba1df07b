#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "product_modification/ProductOperationState.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::desktop_notifications {

// The desktop notices about finished product operations, cloud-save synchronisations and imports.
// This client has no notice window of its own yet: each notice asked for is recorded with what it
// would show and counts as shown, and every setting change is kept. Any thread.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    // One notice asked for.
    struct Shown {
        std::string kind;
        std::pair<std::string, std::string> titleAndImage;
        fundamentals::ProductId productId;
        product_modification::ProductOperationState state = product_modification::ProductOperationState::Nothing;
        bool success = false;
        bool gameTracked = false;
        std::function<void()> onClick;
    };

    DesktopNotifications(std::string position, fundamentals::language::Language language, unsigned int volume,
                         bool downloadStatusEnabled, bool soundDownloadStatusEnabled);
    ~DesktopNotifications() override;

    // True when the notice was shown.
    bool showGameNotification(const std::pair<std::string, std::string>& titleAndImage,
                              const fundamentals::ProductId& productId,
                              const product_modification::ProductOperationState& state, bool success, bool gameTracked,
                              std::function<void()> onClick);
    bool showScanAndImportNotification(bool success, unsigned int importedCount, bool gameTracked,
                                       std::function<void()> onClick);
    bool showCloudSyncNotification(const std::pair<std::string, std::string>& titleAndImage,
                                   const fundamentals::ProductId& productId, bool success, bool gameRunning,
                                   std::function<void()> onClick);
    void changeVisibility(bool visible);
    void changeLanguage(fundamentals::language::Language language);

    std::vector<Shown> shown() const;
    std::string location() const;
    unsigned int volume() const;
    bool downloadStatusEnabled() const;
    bool soundDownloadStatusEnabled() const;
    bool visible() const;

public slots:
    void changeLocation(const std::string& position);
    void changeVolume(unsigned int volume);
    void changeDownloadStatusEnabled(bool enabled);
    void changeSoundDownloadStatusEnabled(bool enabled);

private:
    mutable std::mutex m_mutex;
    std::string m_position;
    fundamentals::language::Language m_language;
    unsigned int m_volume;
    bool m_downloadStatusEnabled;
    bool m_soundDownloadStatusEnabled;
    bool m_visible = true;
    std::vector<Shown> m_shown;
};

}  // namespace tolvan::desktop_notifications
