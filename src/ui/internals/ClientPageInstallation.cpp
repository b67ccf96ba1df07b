#include "communication/Actions.h"
#include "content_system/eula/EulaLocations.h"
#include "file_system/Volumes.h"
#include "frontend_communication/BrowsePathRequest.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/Language.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"
#include "ui/ProductSyncRequest.h"
#include "ui/internals/ClientPageHandler.h"
#include "ui/internals/PageArguments.h"
#include "website_data_content/InstallationData.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace tolvan::ui::internals {

using fundamentals::GameReleaseKey;
using fundamentals::JsonMessageBuilder;
using fundamentals::ProductId;
using JsonObjectPtr = Poco::SharedPtr<Poco::JSON::Object>;
using service_library::Logger;

namespace {

GameReleaseKey pageReleaseKey(const Poco::JSON::Object& arguments)
{
    return GameReleaseKey(arguments.getValue<std::string>("GameReleaseKey"));
}

// An installation folder from the page must name one place: absolute, without "." or ".." steps
// and without NUL, so that nothing outside the chosen folder is written or remembered.
bool isAcceptableInstallationPath(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        return false;
    }
    const std::filesystem::path given(path);
    if (!given.is_absolute()) {
        return false;
    }
    for (const auto& part : given) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

std::shared_ptr<JsonMessageBuilder::JsonVar> textOrNull(const std::string& text)
{
    if (text.empty()) {
        return std::make_shared<JsonMessageBuilder::JsonObjectLiteral>("null");
    }
    return std::make_shared<JsonMessageBuilder::JsonString>(text);
}

std::shared_ptr<JsonMessageBuilder::JsonVar> sizeOrNull(std::uint64_t size)
{
    if (size == 0) {
        return std::make_shared<JsonMessageBuilder::JsonObjectLiteral>("null");
    }
    return std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(size);
}

}  // namespace

std::vector<std::string> installationPathCandidates(const std::string& libraryPath, std::int32_t lastUsedIndex,
                                                    std::vector<std::string> remembered)
{
    std::vector<std::string> candidates;
    if (lastUsedIndex >= 0 && static_cast<std::size_t>(lastUsedIndex) < remembered.size()) {
        candidates.push_back(remembered[static_cast<std::size_t>(lastUsedIndex)]);
        remembered.erase(remembered.begin() + lastUsedIndex);
    } else {
        candidates.push_back(libraryPath);
    }
    candidates.insert(candidates.end(), remembered.begin(), remembered.end());
    if (std::find(candidates.begin(), candidates.end(), libraryPath) == candidates.end()) {
        candidates.push_back(libraryPath);
    }
    return candidates;
}

void ClientPageHandler::onInstallFreeToPlay(const JsonObjectPtr& arguments)
{
    publishAction(std::make_unique<communication::InstallFreeToPlayAction>(
        pageReleaseKey(requiredPageArguments(arguments, "InstallFreeToPlay"))));
}

void ClientPageHandler::onFetchInstallationData(const JsonObjectPtr& arguments)
{
    const GameReleaseKey key = pageReleaseKey(requiredPageArguments(arguments, "FetchInstallationData"));
    Logger::Info("Received 'FetchInstallationData' request for GameReleaseKey '{}'.", key.str());
    publishFetchInstallationScreenData(ProductId(key));
}

void ClientPageHandler::onInstallGameBrowsePath(const JsonObjectPtr& arguments)
{
    const ProductId productId(pageReleaseKey(requiredPageArguments(arguments, "InstallGameBrowsePath")));
    auto request = std::make_shared<frontend_communication::BrowsePathRequest>();
    request->title = "Select a directory to install";
    request->parentWindow = 0;
    std::weak_ptr<int> alive = m_alive;
    request->callback = [this, alive, productId](const std::string& path) {
        if (alive.expired()) {
            Logger::Debug("The folder chosen for product {} arrived after its page closed.", productId.str());
            return;
        }
        preferences::config_preferences::SetLastInstallationPath(path);
        publishFetchInstallationScreenData(productId);
    };
    publishBrowsePath(std::move(request));
}

void ClientPageHandler::onEulaResponse(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "EulaResponse");
    publishEulaResponseEvent(pageReleaseKey(object), object.getValue<bool>("Response"));
}

void ClientPageHandler::onFetchProductDetails(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "FetchProductDetails");
    const auto ids = object.getArray("ProductIds");
    if (ids.isNull()) {
        throw Poco::NullPointerException("FetchProductDetails came without \"ProductIds\"");
    }
    std::set<ProductId> productIds;
    for (std::size_t index = 0; index < ids->size(); ++index) {
        productIds.insert(ProductId(ids->get(static_cast<unsigned>(index)).convert<std::string>()));
    }
    publishFetchProductDetailsForFrontend(productIds, object.getValue<bool>("AllowLimitedDetails"));
}

void ClientPageHandler::onInstallGame(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "InstallGame");
    const ProductId productId(pageReleaseKey(object));
    if (!object.has("SelectedLanguage")) {
        Logger::Error("JSON does not include 'SelectedLanguage' field");
        return;
    }
    const fundamentals::language::Language language(object.getValue<std::string>("SelectedLanguage"));
    if (!object.has("SelectedPath")) {
        Logger::Error("JSON does not include 'SelectedPath' field");
        return;
    }
    const auto path = object.getValue<std::string>("SelectedPath");
    if (!isAcceptableInstallationPath(path)) {
        // The user's choice, refused: a line and an answer the page shows, no failure of the client.
        Logger::Warning("Installation path '{}' is not an absolute path.", path);
        publishAction(std::make_unique<communication::SendCommandErrorMessageAction>(
            "InstallGame", object, "The installation folder must be an absolute path without '.' or '..'.",
            fundamentals::Optional<communication::JsonObjectValue>()));
        return;
    }
    bool desktopShortcut = false;
    bool autoUpdate = false;
    if (object.has("Optionals")) {
        const auto optionals = object.getObject("Optionals");
        if (optionals.isNull()) {
            throw Poco::NullPointerException("InstallGame: \"Optionals\" is no object");
        }
        desktopShortcut = optionals->getValue<bool>("DesktopShortcut");
        autoUpdate = !optionals->getValue<bool>("DisableAutoUpdating");
    }
    Logger::Info("Received installation request for product {}, language {}, installation prefix {}", productId.str(),
                 language.englishName(), path);
    preferences::config_preferences::SetLastInstallationPath(path);
    publishInstallProductRequestEvent(
        ProductSyncRequest(productId, {}, language, path, desktopShortcut, autoUpdate, false));
}

void ClientPageHandler::handleInstallationDataAvailable(const website_data::InstallationData& data)
{
    std::ostringstream eulaText;
    eulaText << data.eulaLocations;
    Logger::Info("Sending installation data for game '{}', EULA locations: '{}'.", data.productId().str(),
                 eulaText.str());
    const auto& eulas = data.eulaLocations;
    auto eulaObject = std::make_shared<JsonMessageBuilder::JsonObject>();
    eulaObject->addProperty("qovUrl", textOrNull(eulas.qovEula));
    if (eulas.dependencyEulas.empty()) {
        eulaObject->addProperty("dependencies", std::make_shared<JsonMessageBuilder::JsonObjectLiteral>("null"));
    } else {
        std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> dependencies;
        for (const auto& [title, url] : eulas.dependencyEulas) {
            auto entry = std::make_shared<JsonMessageBuilder::JsonObject>();
            entry->addStringProperty("title", title).addStringProperty("url", url);
            dependencies.push_back(entry);
        }
        eulaObject->addArrayProperty("dependencies", dependencies);
    }
    eulaObject->addProperty("developerUrl", textOrNull(eulas.developerEula));
    eulaObject->addProperty("customUrl", textOrNull(eulas.customEula));

    std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> languages;
    for (const auto& [language, sizes] : data.sizesPerLanguage) {
        auto entry = std::make_shared<JsonMessageBuilder::JsonObject>();
        entry->addStringProperty("code", language.code())
            .addProperty("size", sizeOrNull(sizes.first))
            .addProperty("compressedSize", sizeOrNull(sizes.second));
        languages.push_back(entry);
    }
    std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> paths;
    for (const auto& candidate :
         installationPathCandidates(preferences::Preferences::Instance().libraryPath(),
                                    preferences::config_preferences::GetLastUsedInstallationPathIndex(),
                                    preferences::config_preferences::GetLastInstallationPaths())) {
        auto entry = std::make_shared<JsonMessageBuilder::JsonObject>();
        entry->addStringProperty("path", candidate)
            .addStringProperty("drive", file_system::determineDeviceName(candidate))
            .addProperty("freeSpace", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(
                                          file_system::freeSpaceForPath(candidate)));
        paths.push_back(entry);
    }
    auto dataObject = std::make_shared<JsonMessageBuilder::JsonObject>();
    const std::string icon = data.icon.toString();
    dataObject->addStringProperty("GameReleaseKey", GameReleaseKey(data.productId()).str())
        .addStringProperty("title", data.title)
        .addProperty("simplePath", std::make_shared<JsonMessageBuilder::JsonBoolean>(data.simplePath))
        .addProperty("icon", textOrNull(icon))
        .addProperty("eulas", eulaObject)
        .addProperty("inGameLanguages", std::make_shared<JsonMessageBuilder::JsonBoolean>(data.inGameLanguages))
        .addArrayProperty("languages", languages)
        .addArrayProperty("paths", paths);
    JsonMessageBuilder builder;
    builder.makeCommand("FetchInstallationData")
        .addProperty("status", std::make_shared<JsonMessageBuilder::JsonBoolean>(
                                   data.result() == website_data::InstallationData::Result::Success))
        .addProperty("data", dataObject);
    messageSender().publishToJs(builder.toString());
}

}  // namespace tolvan::ui::internals
