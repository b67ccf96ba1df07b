#include "frontend_communication/OverlayFrontendInitData.h"

#include "fundamentals/JsonMessageBuilder.h"
#include "preferences/PreferencesInterface.h"
#include "json/Serializer.h"

namespace tolvan::frontend_communication {

std::string buildOverlayFrontendInitData(const fundamentals::ProductId& productId,
                                         const fundamentals::Optional<website_data_legacy::ProductDetails>& details,
                                         const preferences::PreferencesInterface& preferences, std::uint64_t userId,
                                         const std::string& userName, const std::string& avatarPath,
                                         const fundamentals::Optional<bool>& inGameLanguages,
                                         const fundamentals::Optional<std::vector<std::string>>& languageCodes,
                                         bool downloadsPausedByGameLaunch, const std::string& fallbackTitle,
                                         const std::map<std::string, bool>& platformsConnected,
                                         const presence::PresenceInformation& presence)
{
    fundamentals::JsonMessageBuilder builder;
    auto& root = builder.root();
    root.addStringProperty("productId", productId.str());
    if (details) {
        std::string text;
        json::Serializer::SerializeToBuffer(details->asJson(), text);
        root.addObjectFromLiteral("productDetails", text);
    } else {
        root.addNull("productDetails");
    }
    root.addStringProperty("fallbackTitle", fallbackTitle);
    root.addStringProperty("language", preferences.language().code());
    root.addObject("user")
        .addNumericUnsignedProperty("id", userId)
        .addStringProperty("name", userName)
        .addStringProperty("avatar", avatarPath);
    root.addNullableBoolProperty("inGameLanguages", inGameLanguages);
    if (languageCodes) {
        root.addStringArrayProperty("languages", *languageCodes);
    } else {
        root.addNull("languages");
    }
    root.addBoolProperty("downloadsPausedByGameLaunch", downloadsPausedByGameLaunch);
    auto& platforms = root.addObject("platforms");
    for (const auto& [platform, connected] : platformsConnected) {
        platforms.addBoolProperty(platform, connected);
    }
    root.addNumericSignedProperty("presence", static_cast<long long>(presence.presence));
    return builder.toString();
}

}  // namespace tolvan::frontend_communication
