#include "localization/Translation.h"

#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Language.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <QString>

namespace tolvan::localization {

using service_library::Logger;

const std::string jsonFileName = "native.json";
const std::string supportSiteAddress = "https://support.qov.com";

namespace {

struct ItemText {
    LocalizationItem item;
    const char* key;
};

constexpr ItemText itemKeys[] = {
    {LocalizationItem::ApplicationName, "application_name"},
    {LocalizationItem::TrayIconOpen, "tray_icon__open"},
    {LocalizationItem::TrayIconExit, "tray_icon__exit"},
    {LocalizationItem::TrayIconBubble, "tray_icon__bubble"},
    {LocalizationItem::UpdaterError, "updater__error"},
    {LocalizationItem::UpdaterProgress, "updater__progress"},
    {LocalizationItem::CommServiceLostError, "comm_service_lost__error_appname"},
    {LocalizationItem::DatabaseLoadError, "database_load__error"},
    {LocalizationItem::ErrorPopupTitle, "error_popup__title_appname"},
    {LocalizationItem::DatabaseUpgradeError, "database_upgrade__error_appname"},
    {LocalizationItem::ApplicationRendererError, "application_renderer__error_appname"},
    {LocalizationItem::UpdaterAvailable, "updater__available_appname"},
    {LocalizationItem::UpdaterAvailableTitle, "updater__available_title_appname"},
    {LocalizationItem::JumpListExit, "jump_list__exit"},
    {LocalizationItem::JumpListOwnedGames, "jump_list__owned_games"},
    {LocalizationItem::JumpListSettings, "jump_list__settings"},
    {LocalizationItem::JumpListFriendsOnline, "jump_list__friends_online"},
    {LocalizationItem::JumpListMessages, "jump_list__messages"},
    {LocalizationItem::JumpListShow, "jump_list__show"},
    {LocalizationItem::JumpListHide, "jump_list__hide"},
    {LocalizationItem::JumpListDownloads, "jump_list__downloads"},
    {LocalizationItem::JumpListFeatured, "jump_list__featured"},
};

[[noreturn]] void throwUnrecognised(LocalizationItem item)
{
    fundamentals::enum_traits::internals::throwUnrecognisedEnumerator("LocalizationItem", static_cast<long long>(item));
}

std::string toString(LocalizationItem item)
{
    for (const ItemText& entry : itemKeys) {
        if (entry.item == item) {
            return entry.key;
        }
    }
    throwUnrecognised(item);
}

std::string applicationName()
{
    return QString::fromStdWString(fundamentals::constants::applicationName).toStdString();
}

std::string defaultTranslation(LocalizationItem item)
{
    switch (item) {
    case LocalizationItem::ApplicationName:
        return applicationName();
    case LocalizationItem::TrayIconOpen:
        return "Open";
    case LocalizationItem::TrayIconExit:
    case LocalizationItem::JumpListExit:
        return "Exit";
    case LocalizationItem::TrayIconBubble:
        return "QOV Tolvan minimized, click to re-open, right-click to close";
    case LocalizationItem::UpdaterError:
        return "There was a problem with updating the application. You can always download the latest version from:";
    case LocalizationItem::UpdaterProgress:
        return "QOV Tolvan is updating";
    case LocalizationItem::CommServiceLostError:
        return "Connection to QOV Tolvan Communication Service was lost and could not be restored! QOV Tolvan will "
               "now shutdown.";
    case LocalizationItem::DatabaseLoadError:
        return "Failed to load game database.";
    case LocalizationItem::ErrorPopupTitle:
        return applicationName() + " - Error";
    case LocalizationItem::DatabaseUpgradeError:
        return "There was a problem reading your local QOV Tolvan database, and it had to be reset. You can use the "
               "Scan & Import functionality to re-add your games to QOV Tolvan. Your save games, achievements and "
               "game time data are safely stored on our servers and were not affected.";
    case LocalizationItem::ApplicationRendererError:
        return "There was a problem with application's renderer. QOV Tolvan will now shutdown. You can report the "
               "issue at " +
               supportSiteAddress + ".";
    case LocalizationItem::UpdaterAvailable:
        return "An update for QOV Tolvan is available for download. Click 'OK' to proceed or 'Cancel' to update "
               "later.";
    case LocalizationItem::UpdaterAvailableTitle:
        return applicationName() + " - update available";
    case LocalizationItem::JumpListOwnedGames:
        return "Owned games";
    case LocalizationItem::JumpListSettings:
        return "Settings";
    case LocalizationItem::JumpListFriendsOnline:
        return "Friends online";
    case LocalizationItem::JumpListMessages:
        return "Messages";
    case LocalizationItem::JumpListShow:
        return "Show";
    case LocalizationItem::JumpListHide:
        return "Hide";
    case LocalizationItem::JumpListDownloads:
        return "Downloads";
    case LocalizationItem::JumpListFeatured:
        return "Store";
    }
    throwUnrecognised(item);
}

std::string translatedText(LocalizationItem item, const std::string& filePath)
{
    if (!file_system::fileExists(file_system::Path(filePath))) {
        Logger::Error("Translation file '{}' does not exist. Returning default.", filePath);
        return defaultTranslation(item);
    }
    const std::string key = toString(item);
    try {
        Poco::JSON::Object::Ptr object;
        if (json::Serializer::Deserialize(object, file_system::Path(filePath)) && object && object->has(key)) {
            return object->get(key).convert<std::string>();
        }
        Logger::Error("No translation for item '{}' in file '{}'.", key, filePath);
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Could not read '{}' from '{}'.", key, filePath);
    }
    return defaultTranslation(item);
}

}  // namespace

std::string translationFilePath(const fundamentals::language::Language& language)
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetResourceDirectoryPath(), "web",
                                                     "locales", language.code(), jsonFileName);
}

std::string translationFor(LocalizationItem item, const std::string& filePath, const TranslationArguments& arguments)
{
    std::string result = translatedText(item, filePath);
    for (const auto& [name, value] : arguments) {
        if (!fundamentals::string_algorithms::replaceAll(result, "%" + name + "%", value)) {
            Logger::Error("Replacement of variable '{}' with '{}' for translation '{}' failed", name, value,
                          toString(item));
        }
    }
    return result;
}

std::string translationFor(LocalizationItem item, const fundamentals::language::Language& language,
                           const TranslationArguments& arguments)
{
    return translationFor(item, translationFilePath(language), arguments);
}

std::string translationFor(LocalizationItem item, const fundamentals::language::Language& language,
                           const std::pair<std::string, std::string>& argument)
{
    return translationFor(item, language, TranslationArguments{argument});
}

}  // namespace tolvan::localization
