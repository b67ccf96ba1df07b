#include "desktop_notifications/DesktopNotifications.h"

#include "service_library/Logger.h"

namespace tolvan::desktop_notifications {

using service_library::Logger;

DesktopNotifications::DesktopNotifications(std::string position, fundamentals::language::Language language,
                                           unsigned int volume, bool downloadStatusEnabled,
                                           bool soundDownloadStatusEnabled)
    : m_position(std::move(position)), m_language(language), m_volume(volume),
      m_downloadStatusEnabled(downloadStatusEnabled), m_soundDownloadStatusEnabled(soundDownloadStatusEnabled)
{
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::showGameNotification(const std::pair<std::string, std::string>& titleAndImage,
                                                const fundamentals::ProductId& productId,
                                                const product_modification::ProductOperationState& state, bool success,
                                                bool gameTracked, std::function<void()> onClick)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({"game", titleAndImage, productId, state, success, gameTracked, std::move(onClick)});
    return true;
}

bool DesktopNotifications::showScanAndImportNotification(bool success, unsigned int importedCount, bool gameTracked,
                                                         std::function<void()> onClick)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({"scanAndImport",
                       {std::to_string(importedCount), {}},
                       {},
                       product_modification::ProductOperationState::Nothing,
                       success,
                       gameTracked,
                       std::move(onClick)});
    return true;
}

bool DesktopNotifications::showCloudSyncNotification(const std::pair<std::string, std::string>& titleAndImage,
                                                     const fundamentals::ProductId& productId, bool success,
                                                     bool gameRunning, std::function<void()> onClick)
{
    if (gameRunning) {
        Logger::Info("CloudSync notification will be shown even though hasGameRunning is true.");
    }
    std::lock_guard lock(m_mutex);
    m_shown.push_back({"cloudSync", titleAndImage, productId, product_modification::ProductOperationState::Nothing,
                       success, gameRunning, std::move(onClick)});
    return true;
}

void DesktopNotifications::changeVisibility(bool visible)
{
    std::lock_guard lock(m_mutex);
    m_visible = visible;
}

void DesktopNotifications::changeLanguage(fundamentals::language::Language language)
{
    std::lock_guard lock(m_mutex);
    m_language = language;
}

std::vector<DesktopNotifications::Shown> DesktopNotifications::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::string DesktopNotifications::location() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

unsigned int DesktopNotifications::volume() const
{
    std::lock_guard lock(m_mutex);
    return m_volume;
}

bool DesktopNotifications::downloadStatusEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_downloadStatusEnabled;
}

bool DesktopNotifications::soundDownloadStatusEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_soundDownloadStatusEnabled;
}

bool DesktopNotifications::visible() const
{
    std::lock_guard lock(m_mutex);
    return m_visible;
}

void DesktopNotifications::changeLocation(const std::string& position)
{
    std::lock_guard lock(m_mutex);
    m_position = position;
}

void DesktopNotifications::changeVolume(unsigned int volume)
{
    std::lock_guard lock(m_mutex);
    m_volume = volume;
}

void DesktopNotifications::changeDownloadStatusEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_downloadStatusEnabled = enabled;
}

void DesktopNotifications::changeSoundDownloadStatusEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_soundDownloadStatusEnabled = enabled;
}

}  // namespace tolvan::desktop_notifications
