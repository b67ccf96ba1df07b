/*
 * Builds the JSON text an overlay page starts from: configuration, user, game, settings, languages
 * and platform connections in one document. buildOverlayFrontendInitData fills a single builder
 * section by section, mixing its arguments with the installed-product record and two database
 * reads. Those reads sit in helpers that catch their own standard exceptions and supply a
 * substitute, so a game without stored builds or with an unreadable cloud record still gets its
 * document. The text is taken from the builder only after the last section has been added.
 */
#include "frontend_communication/OverlayFrontendInitData.h"

#include "cloud_storage/CloudSynchronization.h"
#include "content_system/BuildsList.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/FrontendInitializationData.h"
#include "frontend_communication/SettingsData.h"
#include "fundamentals/Constants.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/ScopeTimer.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <exception>

namespace tolvan::frontend_communication {

namespace {

using Builder = fundamentals::JsonMessageBuilder;

// Never leaves the caller without a record: if opening the database or reading it throws a
// standard exception, the error is logged and a fresh record holding just the product id is
// returned.
cloud_storage::CloudSynchronization storedCloudSynchronization(const fundamentals::ProductId& productId)
{
    try {
        product_storage::tolvan_db::TolvanDb database("fillGameDataForOverlay retrieve cloud sync");
        cloud_storage::CloudSynchronization record(productId);
        // A game never synchronised has no record: it stands as one without times.
        (void)record.retrieve(database.session());
        return record;
    } catch (const std::exception& error) {
        service_library::Logger::Error("Could not deserialize cloud synchronization for product '{}' from database: {}",
                                       productId.str(), error_handling::shortErrorMessage(error));
        return cloud_storage::CloudSynchronization(productId);
    }
}

// Adds "GameBuilds" in either case: the stored list as a JSON object, or null after any standard
// exception, so the page finds the key both ways.
void addStoredBuilds(Builder::JsonObject& game, const fundamentals::ProductId& productId)
{
    try {
        product_storage::tolvan_db::TolvanDb database("fillGameDataForOverlay retrieve builds");
        content_system::BuildsList builds(productId);
        const auto outcome = builds.retrieve(database.session());
        // Both conditions matter, since the stored text is inserted as literal JSON and an empty
        // text is not an object. Throwing to the catch below gives a missing list the same log
        // line and null as a failed read. The database's own message is appended, after a space,
        // only when there is one.
        if (outcome.first != sql_fundamentals::DatabaseOperationResult::Retrieved || builds.asJson().empty()) {
            throw error_handling::TracedError("No builds list is stored for the product." +
                                              (outcome.second.empty() ? std::string() : " " + outcome.second));
        }
        game.addObjectFromLiteral("GameBuilds", builds.asJson());
    } catch (const std::exception& error) {
        service_library::Logger::Error("Could not deserialize builds list for product '{}' from database: {}",
                                       productId.str(), error_handling::shortErrorMessage(error));
        game.addNull("GameBuilds");
    }
}

// Build ids travel as decimal text because a JavaScript number is exact only up to 2^53:
// 9007199254740993 would be read as 9007199254740992. An id of 0 becomes "0", which stays distinct
// from no id at all.
fundamentals::Optional<std::string> decimalText(const fundamentals::Optional<unsigned long long>& number)
{
    if (!number.hasValue()) {
        return fundamentals::nullOpt;
    }
    return std::to_string(*number);
}

}  // namespace

std::string buildOverlayFrontendInitData(const fundamentals::ProductId& productId,
                                         const fundamentals::Optional<website_data_legacy::ProductDetails>& details,
                                         preferences::Preferences& preferences, std::uint64_t userId,
                                         const std::string& userName, const std::string& avatar,
                                         const fundamentals::Optional<bool>& inGameLanguages,
                                         const fundamentals::Optional<std::vector<std::string>>& languageOptions,
                                         bool downloadsPausedByGameLaunch, const std::string& fallbackTitle,
                                         const PlatformConnections& platformConnections,
                                         const presence::PresenceInformation& presence)
{
    // Lives until the function returns, so its scope covers the database reads and the final
    // serialisation as well.
    const fundamentals::ScopeTimer timer("buildOverlayFrontendInitData");
    Builder builder;
    // The section references below all lead into this builder, so it must outlive them and they
    // are filled before toString().
    auto& root = builder.root();

    auto& config = root.addObject("Config");
    auto& endpoints = config.addObject("Endpoints");
    addEndpoints(endpoints);
    endpoints.addStringProperty("OverlayWeb", preferences::ConfigurationProvider::instance().overlayWebHost(true));
    config.addStringProperty("Environment", service_library::EnvironmentSettings::GetEnvironmentName());
    config.addStringProperty("TolvanClientClientId", fundamentals::constants::environment::tolvanClientClientId());
    config.addStringProperty("OS", fundamentals::constants::operatingSystemType);
    config.addNumericUnsignedProperty(
        "LoggingLevel",
        preferences::environment_preferences::loggerConfig(false, logging::ConsoleChannelStream{}).level);

    // The user id is sent as text for the same precision reason as the build ids.
    root.addObject("User")
        .addStringProperty("UserId", std::to_string(userId))
        .addStringProperty("Username", userName)
        .addStringProperty("Avatar", avatar)
        .addStringProperty("Presence", fmt::format("{}", presence.presence));

    auto& game = root.addObject("Game");
    game.addStringProperty("ProductId", productId.str());
    // Stays empty both when there are no details and when the details have no "Title"; either case
    // leads to fallbackTitle further down.
    std::string title;
    if (details.hasValue()) {
        const Poco::JSON::Object::Ptr detailsJson = details->asJson();
        title = detailsJson->optValue<std::string>("Title", "");
        std::string text;
        json::Serializer::SerializeToBuffer(detailsJson, text);
        // Without details the "ProductDetails" key is missing altogether, whereas absent builds
        // are written as null.
        game.addObjectFromLiteral("ProductDetails", text);
    }
    // Held as a local object, so the cloud, overlay, build and language values below all come from
    // the same reading of the product.
    const product_management::InstalledProduct installed =
        product_management::InstalledProducts::Instance().product(productId);
    addCloudSynchronization(game, storedCloudSynchronization(productId),
                            installed.configuration.isCloudSavesSupported());
    game.addBoolProperty("isCloudStorageEnabled", installed.settings.cloudStorageEnabled);
    addOverlayInfo(game, installed.configuration.isOverlaySupported());
    game.addBoolProperty("isOverlayEnabled", installed.settings.overlayEnabled);
    // With details titled "A" and a fallback "B" the page gets "A"; with an empty or missing title
    // it gets "B".
    game.addStringProperty("Title", title.empty() ? fallbackTitle : title);
    // Just the number of installed DLCs is sent, not their ids.
    game.addNumericUnsignedProperty("Dlcs", installed.buildIdentification.dlcs.size());
    addStoredBuilds(game, productId);
    game.addNullableStringProperty("InstalledBuildId", decimalText(installed.buildIdentification.buildId));
    game.addNullableStringProperty("LatestBuildIdWhenImported",
                                   decimalText(installed.buildIdentification.latestBuildId));
    game.addBoolProperty("isInstalledOrInstalling", true);
    auto& languages = game.addObject("Languages");
    languages.addStringProperty("Selected", installed.buildIdentification.language.code());
    // No list of options becomes null, while a list that is present but empty still goes out as an
    // array.
    if (languageOptions.hasValue()) {
        languages.addStringArrayProperty("Options", *languageOptions);
    } else {
        languages.addNull("Options");
    }
    // Passes on three states: true, false, or unknown when the optional is empty.
    languages.addNullableBoolProperty("InGame", inGameLanguages);

    SettingsData(preferences, userId).fillJson(root.addObject("SettingsData"));
    addAllLanguages(root);
    root.addBoolProperty("DownloadsPausedByGameLaunch", downloadsPausedByGameLaunch);
    // Entries are collected first because the array property is added in one call; with no
    // connections the array is still added, empty. Each entry pairs the platform with its status
    // and a user name that may be absent.
    std::vector<std::shared_ptr<Builder::JsonVar>> connections;
    for (const auto& [platform, connection] : platformConnections) {
        auto entry = std::make_shared<Builder::JsonObject>();
        entry->addStringProperty("platform", platform.str());
        entry->addStringProperty("status", connection.first);
        entry->addNullableStringProperty("username", connection.second);
        connections.push_back(std::move(entry));
    }
    root.addArrayProperty("ExternalPlatformsConnections", connections);
    return builder.toString();
}

}  // namespace tolvan::frontend_communication
