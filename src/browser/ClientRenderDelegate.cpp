#include "browser/ClientRenderDelegate.h"

#include "browser/internals/RequestClassification.h"
#include "frontend_communication/SettingsData.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/Constants.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/OperatingSystem.h"
#include "logging/LoggerConfig.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/Preferences.h"
#include "presence/Presence.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "website_data/CampaignParameters.h"
#include "website_data/UserDataMonitor.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace tolvan::browser {

using service_library::Logger;
using Builder = fundamentals::JsonMessageBuilder;

namespace {

std::string delegateQuoted(const std::string& text)
{
    return Builder::JsonString(text).toString();
}

// Whether the text stands in a JSON string as it is (no quote, backslash, control character or
// other byte a page's parser would read otherwise).
bool delegatePlainText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '<' && byte != '>' &&
               byte != '&' && byte != '\'';
    });
}

// The keys as a JSON array of their texts; thousands of keys start every page, so plain texts are
// written as they are and only the others go through the JSON writer.
std::string delegateKeys(const std::vector<fundamentals::GameReleaseKey>& keys)
{
    std::string array = "[";
    array.reserve(keys.size() * 24 + 2);
    for (const fundamentals::GameReleaseKey& key : keys) {
        if (array.size() > 1) {
            array += ',';
        }
        const std::string& platform = key.platform().str();
        const std::string& id = key.platformProductId();
        if (delegatePlainText(platform) && delegatePlainText(id)) {
            array += '"';
            array += platform;
            array += fundamentals::GameReleaseKey::separator;
            array += id;
            array += '"';
        } else {
            array += delegateQuoted(key.str());
        }
    }
    array += ']';
    return array;
}

// Text the page cannot run: the stored friends' sessions are parsed and written anew, and anything
// that is not JSON becomes null.
std::string delegateFriendsSessions(const std::optional<std::string>& stored)
{
    if (!stored || stored->empty()) {
        return "null";
    }
    try {
        // They came from the backend: counted at an answer's bounds before a document is built.
        const Poco::Dynamic::Var parsed =
            json::parseBoundedText(*stored, json::answerTextBounds, "The stored friends' recent play sessions");
        std::ostringstream text;
        Poco::JSON::Stringifier::condense(parsed, text);
        return text.str();
    } catch (const std::exception& error) {
        Logger::Warning("The stored friends' recent play sessions are no JSON and reach the pages as null: {}",
                        error.what());
        return "null";
    }
}

std::string delegateEndpoints(const InitialRendererInformation& information)
{
    Builder::JsonObject endpoints;
    for (const auto& [name, value] : information.endpoints) {
        endpoints.addStringProperty(name, value);
    }
    return endpoints.toString();
}

// The members every init object starts with.
std::string delegateCommonMembers(const PageScriptValues& values)
{
    return fmt::format("\"os\": {},\n\"osVersion\": {},\n\"environment\": {},\n\"loggingLevel\": {},\n",
                       delegateQuoted(values.os), delegateQuoted(values.osVersion), delegateQuoted(values.environment),
                       values.loggingLevel);
}

}  // namespace

std::uint64_t currentUserId(const preferences::Preferences& preferences)
{
    const std::string stored = preferences.userId();
    if (stored.empty()) {
        return 0;
    }
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), id);
    if (error != std::errc() || end != stored.data() + stored.size()) {
        Logger::Error("Failed to convert stored user ID '{}' to UserIdType. {}", stored,
                      "It is no decimal number of 64 bits.");
        return 0;
    }
    return id;
}

PageScriptValues currentPageScriptValues(preferences::Preferences& preferences)
{
    PageScriptValues values;
    values.os = fundamentals::constants::operatingSystemType;
    values.osVersion = fmt::format("{}", fundamentals::platform::operatingSystem());
    values.environment = service_library::EnvironmentSettings::GetEnvironmentName();
    values.loggingLevel =
        preferences::environment_preferences::loggerConfig(false, logging::ConsoleChannelStream{}).level;
    values.userId = currentUserId(preferences);
    Builder::JsonObject settings;
    frontend_communication::SettingsData(preferences, values.userId).fillJson(settings);
    values.settingsDataJson = settings.toString();
    values.username = preferences.username();
    if (values.userId != 0) {
        try {
            website_data::UserDataMonitor& monitor = website_data::UserDataMonitor::Instance();
            monitor.loadUserData(values.userId);
            values.avatar = monitor.avatarPath();
        } catch (const std::exception& error) {
            Logger::Warning("The pages start without the user's picture: {}", error.what());
        }
    }
    const fundamentals::Optional<std::string> presence = preferences.userPresence(values.userId);
    if (presence.hasValue()) {
        try {
            values.presence = fmt::format("{}", presence::toPresence(*presence));
        } catch (const std::exception&) {
            values.presence = "online";
        }
    }
    values.installationSource = preferences.installationSource().str();
    values.campaignParamsForLogin = website_data::campaignPayload(preferences.campaignParamsForLogIn());
    try {
        values.clientId = fundamentals::constants::environment::tolvanClientClientId();
    } catch (const std::exception& error) {
        Logger::Error("The login page starts without the client's id: {}", error.what());
    }
    try {
        values.ownHosts = preferences::ConfigurationProvider::instance().allHosts();
    } catch (const std::exception& error) {
        Logger::Warning("The pages start without the configured service hosts: {}", error.what());
    }
    const auto domains = internals::ownDomainsOf(service_library::EnvironmentSettings::GetEnvironment());
    values.ownDomains = domains.value_or(std::vector<std::string>());
    return values;
}

ClientRenderDelegate::ClientRenderDelegate(InitialRendererInformation information)
    : m_information(std::move(information))
{
}

std::string ClientRenderDelegate::tolvanInitDataJs(const PageScriptValues& values) const
{
    const InitialRendererInformation& start = m_information;
    Builder::JsonObject keys;
    keys.addObjectFromLiteral("installedGameReleaseKeys", delegateKeys(start.installedGameReleaseKeys));
    if (start.isLoggedIn) {
        for (const auto& [name, list] :
             {std::make_pair("ownedGameReleaseKeys", &start.ownedGameReleaseKeys),
              std::make_pair("subscribedGameReleaseKeys", &start.subscribedGameReleaseKeys)}) {
            if (list->empty()) {
                keys.addNull(name);
            } else {
                keys.addObjectFromLiteral(name, delegateKeys(*list));
            }
        }
    } else {
        keys.addNull("ownedGameReleaseKeys");
    }
    Builder::JsonObject user;
    user.addStringProperty("userId", std::to_string(values.userId));
    user.addStringProperty("username", values.username);
    user.addStringProperty("avatar", values.userId == 0 ? std::string() : values.avatar);
    user.addStringProperty("presence", values.presence);
    std::vector<std::shared_ptr<Builder::JsonVar>> experiments;
    for (const auto& [id, variant] : start.experiments) {
        auto entry = std::make_shared<Builder::JsonObject>();
        entry->addStringProperty("id", fmt::format("{}", id));
        entry->addNumericUnsignedProperty("variant", variant);
        experiments.push_back(entry);
    }
    user.addArrayProperty("experiments", experiments);
    std::string platforms = "null";
    if (start.connectedPlatforms) {
        std::vector<std::string> names;
        for (const fundamentals::SupportedPlatform& platform : *start.connectedPlatforms) {
            names.push_back(platform.str());
        }
        Builder::JsonObject holder;
        holder.addStringArrayProperty("p", names);
        platforms = holder.get("p")->toString();
    }
    Builder::JsonObject drivers;
    drivers.addNullableStringProperty("nvidia", start.nvidiaDriverVersion
                                                    ? fundamentals::Optional<std::string>(*start.nvidiaDriverVersion)
                                                    : fundamentals::nullOpt);
    drivers.addNullableStringProperty("amd", start.amdDriverVersion
                                                 ? fundamentals::Optional<std::string>(*start.amdDriverVersion)
                                                 : fundamentals::nullOpt);
    return fmt::format("window.tolvanInitData = {{\n{}\"initialGameReleaseKeys\": {},\n\"settingsData\": {},\n"
                       "\"userData\": {},\n\"friendsRecentPlaySessions\": {},\n\"endpoints\": {},\n"
                       "\"connectedPlatforms\": {},\n\"driverVersions\": {},\n\"inSingleGameMode\": {},\n"
                       "\"installationSource\": {}\n}};\n",
                       delegateCommonMembers(values), keys.toString(), values.settingsDataJson, user.toString(),
                       delegateFriendsSessions(start.friendsRecentPlaySessions), delegateEndpoints(start), platforms,
                       drivers.toString(), start.inSingleGameMode ? "true" : "false",
                       delegateQuoted(values.installationSource));
}

std::string ClientRenderDelegate::loginInitDataJs(const PageScriptValues& values) const
{
    const InitialRendererInformation& start = m_information;
    const std::string loginType = start.loginType ? fmt::format("{}", *start.loginType) : "previousSession";
    return fmt::format(
        "window.name = {};\nwindow.loginInitData = {{\n{}\"settingsData\": {},\n\"campaignParamsForLogin\": {},\n"
        "\"clientId\": {},\n\"endpoints\": {},\n\"loginType\": {},\n\"brandedGame\": {},\n\"clientInstanceId\": {},\n"
        "\"visitId\": {}\n}};\n",
        delegateQuoted(frontend_communication::constants::authenticationWindowId), delegateCommonMembers(values),
        values.settingsDataJson,
        values.campaignParamsForLogin.hasValue() ? delegateQuoted(*values.campaignParamsForLogin) : "null",
        delegateQuoted(values.clientId), delegateEndpoints(start), delegateQuoted(loginType),
        start.brandedGame ? delegateQuoted(start.brandedGame->str()) : "null", delegateQuoted(start.clientInstanceId),
        delegateQuoted(start.visitId));
}

std::string ClientRenderDelegate::documentStartScript(const PageScriptValues& values) const
{
    Builder::JsonObject where;
    where.addStringArrayProperty("hosts", std::vector<std::string>(values.ownHosts.begin(), values.ownHosts.end()));
    where.addStringArrayProperty("domains", values.ownDomains);
    return fmt::format(R"JS((function () {{
    var own = {};
    function ownLocation(location) {{
        if (location.protocol === 'file:') {{ return true; }}
        if (location.protocol !== 'https:' && location.protocol !== 'http:') {{ return false; }}
        var host = location.hostname.toLowerCase();
        var withPort = location.port ? host + ':' + location.port : host;
        if (own.hosts.some(function (configured) {{
            configured = configured.toLowerCase();
            return configured === host || configured === withPort;
        }})) {{ return true; }}
        return own.domains.some(function (domain) {{
            return host === domain || (host.length > domain.length + 1 &&
                host.slice(-domain.length - 1) === '.' + domain);
        }});
    }}
    if (!ownLocation(window.location)) {{ return; }}
    if (window.top === window && window.location.protocol === 'file:' &&
        /login\.html$/.test(window.location.pathname)) {{
{}    }} else {{
{}    }}
}})();
)JS",
                       where.toString(), loginInitDataJs(values), tolvanInitDataJs(values));
}

std::string ClientRenderDelegate::documentStartScript() const
{
    return documentStartScript(currentPageScriptValues(preferences::Preferences::Instance()));
}

std::optional<bool> ClientRenderDelegate::OnFocusedNodeChanged(bool editable)
{
    if (editable == m_lastFocusedEditable) {
        return std::nullopt;
    }
    m_lastFocusedEditable = editable;
    return editable;
}

void createRenderDelegates(std::vector<std::shared_ptr<ClientRenderDelegate>>& delegates,
                           const InitialRendererInformation& information)
{
    delegates.push_back(std::make_shared<ClientRenderDelegate>(information));
}

}  // namespace tolvan::browser
