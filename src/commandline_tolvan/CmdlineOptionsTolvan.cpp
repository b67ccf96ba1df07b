/*
 * Adds the client's own options to the base parser and stores their values in typed members. The
 * constructor registers a handler per option and then parses; the parser calls the handler, which
 * records the option in the base and fills the member. Programmatic setters take the same route,
 * so options set in code can also be written out as arguments. Malformed build numbers and single
 * game mode lists raise Poco::SyntaxException, while an unusable path hint is just logged.
 */
#include "commandline_tolvan/CmdlineOptionsTolvan.h"

#include "fundamentals/EscapedText.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>

#include <fmt/format.h>

#include <stdexcept>

namespace tolvan::commandline_tolvan {

namespace {

using service_library::Logger;
namespace string_algorithms = fundamentals::string_algorithms;

// Unchecked downcast: self must really be a CmdlineOptionsTolvan, otherwise the behaviour is
// undefined. That holds for the handlers below because this class's constructor registers them on
// its own object.
CmdlineOptionsTolvan& tolvanOptions(commandline::CmdlineOptions& self)
{
    return static_cast<CmdlineOptionsTolvan&>(self);
}

// The parser's own error for a value its option cannot take: every caller of the parser (the
// process entry, the running client reading a second start's arguments) expects this type only.
[[noreturn]] void throwMalformedOptionValue(std::string_view name, std::string_view value, std::string_view expected)
{
    // The expected text has to read on after "is not": "abc" for buildId gives "The value 'abc' of
    // option --buildId is not a build number." Escaping keeps a line break in the value from
    // splitting the message.
    throw Poco::SyntaxException(fmt::format("The value '{}' of option --{} is not {}.",
                                            string_algorithms::escapeControlCharacters(value), name, expected));
}

}  // namespace

// The base gets an empty list on purpose. Given the real arguments, it would parse them while only
// its own options are registered and refuse the client's.
CmdlineOptionsTolvan::CmdlineOptionsTolvan(const std::vector<std::string>& arguments)
    : CmdlineOptions(std::vector<std::string>{})
{
    // Must come before processParams, which can match only options that are already registered.
    registerTolvanOptions();
    // An exception from a handler leaves the constructor here, so a malformed buildId or
    // singleGameMode value means that no object exists.
    processParams(arguments);
}

CmdlineOptionsTolvan::~CmdlineOptionsTolvan() = default;
// Handlers receive the object as a parameter and capture no pointer to it, so a move leaves none
// of them pointing at the old object.
CmdlineOptionsTolvan::CmdlineOptionsTolvan(CmdlineOptionsTolvan&& other) noexcept = default;
CmdlineOptionsTolvan& CmdlineOptionsTolvan::operator=(CmdlineOptionsTolvan&& other) noexcept = default;

// Three local helpers cover the usual kinds of option: text stored as given, flags, and values
// that go through a setter. The second argument of registerOption tells whether the option takes a
// value. Handlers keep the name as a string_view, so it must refer to text that outlives them, as
// the option_names constants do. A new option needs its line here, or the parser will refuse it.
void CmdlineOptionsTolvan::registerTolvanOptions()
{
    namespace names = option_names;
    const auto text = [this](std::string_view name, Text CmdlineOptionsTolvan::*member,
                             std::string_view description = {}) {
        registerOption(
            name, true,
            [name, member](CmdlineOptions& self, const std::string& value) {
                auto& options = tolvanOptions(self);
                options.setText(name, value, options.*member);
            },
            description);
    };
    const auto flag = [this](std::string_view name, bool CmdlineOptionsTolvan::*member) {
        // The value parameter is ignored, since a flag is registered as taking none.
        registerOption(name, false, [name, member](CmdlineOptions& self, const std::string&) {
            auto& options = tolvanOptions(self);
            options.setFlag(name, options.*member);
        });
    };
    // The setter has to record the option itself; this helper just forwards the value. It suits
    // values that are converted or checked, and members that are not of type Text.
    const auto special = [this](std::string_view name, void (CmdlineOptionsTolvan::*setter)(const std::string&),
                                std::string_view description = {}) {
        registerOption(
            name, true,
            [setter](CmdlineOptions& self, const std::string& value) { (tolvanOptions(self).*setter)(value); },
            description);
    };

    // The option is called gameId while the member and accessor speak of a product id; both mean
    // the same value.
    text(names::gameId, &CmdlineOptionsTolvan::m_productId);
    special(names::command, &CmdlineOptionsTolvan::setCommand);
    text(names::showView, &CmdlineOptionsTolvan::m_showView);
    text(names::showWindow, &CmdlineOptionsTolvan::m_showWindow);
    text(names::hideWindow, &CmdlineOptionsTolvan::m_hideWindow);
    flag(names::runWithoutUpdating, &CmdlineOptionsTolvan::m_runWithoutUpdating);
    // Has a handler of its own because m_cefLogging is a plain string with the default "info",
    // which the text helper's member pointer type does not accept.
    registerOption(names::cefLogging, true, [](CmdlineOptions& self, const std::string& value) {
        auto& options = tolvanOptions(self);
        options.recordOption(option_names::cefLogging, value);
        options.m_cefLogging = value;
    });
    flag(names::debugLaunch, &CmdlineOptionsTolvan::m_debugLaunch);
    flag(names::elevated, &CmdlineOptionsTolvan::m_elevated);
    flag(names::deelevated, &CmdlineOptionsTolvan::m_deelevated);
    text(names::gameParameters, &CmdlineOptionsTolvan::m_gameParameters);
    text(names::gamePath, &CmdlineOptionsTolvan::m_gamePath);
    special(names::communicationServicePathHint, &CmdlineOptionsTolvan::setCommunicationServicePathHint,
            "Provides the path hint for the communication service during the service installation. The path hint "
            "must be an absolute path.");
    special(names::singleGameMode, &CmdlineOptionsTolvan::setSingleGameModeArguments);
    flag(names::cleanUp, &CmdlineOptionsTolvan::m_cleanUp);
    flag(names::firstRun, &CmdlineOptionsTolvan::m_firstRun);
    special(names::urlProtocol, &CmdlineOptionsTolvan::setUrlProtocol);
    // The value of loginUser is the refresh token itself, whereas refreshTokenFile below names the
    // place to read it from. Either one makes givesRefreshToken() true.
    text(names::loginUser, &CmdlineOptionsTolvan::m_refreshToken);
    text(names::refreshTokenFile, &CmdlineOptionsTolvan::m_refreshTokenFile);
    flag(names::force, &CmdlineOptionsTolvan::m_force);
    text(names::installDir, &CmdlineOptionsTolvan::m_installDir);
    text(names::language, &CmdlineOptionsTolvan::m_language);
    text(names::gameName, &CmdlineOptionsTolvan::m_gameName);
    text(names::clientLanguage, &CmdlineOptionsTolvan::m_clientLanguage);
    flag(names::showLoginPopup, &CmdlineOptionsTolvan::m_showLoginPopup);
    special(names::dlcId, &CmdlineOptionsTolvan::setDlcId);
    special(names::buildId, &CmdlineOptionsTolvan::setBuildId);
    text(names::branch, &CmdlineOptionsTolvan::m_branch);
    text(names::branchPassword, &CmdlineOptionsTolvan::m_branchPassword);
    text(names::progressPercentage, &CmdlineOptionsTolvan::m_progress);
    text(names::migrateDataFrom, &CmdlineOptionsTolvan::m_migrateDataFrom);
    text(names::mailRuAuthCode, &CmdlineOptionsTolvan::m_mailRuAuthCode);
    flag(names::enablePreviewUpdates, &CmdlineOptionsTolvan::m_enablePreviewUpdates);
    special(names::authMethod, &CmdlineOptionsTolvan::setAuthMethod);
    text(names::payload, &CmdlineOptionsTolvan::m_payload,
         "Provides the option to pass a payload to the log-in screen.");
    flag(names::installerLaunch, &CmdlineOptionsTolvan::m_installerLaunch);
    flag(names::waitUntilOtherInstanceCloses, &CmdlineOptionsTolvan::m_waitUntilOtherInstanceCloses);
    flag(names::disableCompatibilityFlagsRemoval, &CmdlineOptionsTolvan::m_disableCompatibilityFlagsRemoval);
    text(names::installationSource, &CmdlineOptionsTolvan::m_installationSource);
    text(names::repositoryPath, &CmdlineOptionsTolvan::m_repositoryPath);
}

// Writes the value to both places: the recorded options, from which argument lists are built, and
// the typed member, which the accessors return. Assigning a member directly would leave the option
// out of such lists.
void CmdlineOptionsTolvan::setText(std::string_view name, const std::string& value, Text& target)
{
    recordOption(name, value);
    target = value;
}

// Can only switch a flag on; there is no way back to false through it.
void CmdlineOptionsTolvan::setFlag(std::string_view name, bool& target)
{
    recordOption(name);
    target = true;
}

void CmdlineOptionsTolvan::setRunWithoutUpdating()
{
    setFlag(option_names::runWithoutUpdating, m_runWithoutUpdating);
}

void CmdlineOptionsTolvan::setMigrateDataFrom(const std::string& version)
{
    setText(option_names::migrateDataFrom, version, m_migrateDataFrom);
}

void CmdlineOptionsTolvan::setProductId(const std::string& productId)
{
    setText(option_names::gameId, productId, m_productId);
}

void CmdlineOptionsTolvan::setGamePath(const std::string& path)
{
    setText(option_names::gamePath, path, m_gamePath);
}

// Takes text such as "platform=amazon_luna game=1207" and stores two entries. A new table replaces
// the earlier one as a whole; entries are not merged.
void CmdlineOptionsTolvan::setSingleGameModeArguments(const std::string& arguments)
{
    // Recorded ahead of the checks, so when a direct call throws, the option has been recorded
    // although m_singleGameModeArguments keeps its former content.
    recordOption(option_names::singleGameMode, arguments);
    constexpr std::string_view expected = "a list of key=value pieces separated by spaces";
    if (!string_algorithms::isWellFormedUtf8(arguments)) {
        throwMalformedOptionValue(option_names::singleGameMode, arguments, expected);
    }
    std::map<std::string, std::string> table;
    try {
        // Parsing into a local table leaves the member untouched if a piece is malformed, e.g. the
        // "b" in "a=1 b". The std::out_of_range is turned into the parser's own error, as callers
        // expect no other type.
        table = commandline::parseKeyValueArguments(arguments, " ");
    } catch (const std::out_of_range&) {
        throwMalformedOptionValue(option_names::singleGameMode, arguments, expected);
    }
    // Empty text is no error but gives no entries; the member then stays as it was, so a set value
    // is never an empty table.
    if (!table.empty()) {
        m_singleGameModeArguments = std::move(table);
    }
}

void CmdlineOptionsTolvan::setEnablePreviewUpdates()
{
    setFlag(option_names::enablePreviewUpdates, m_enablePreviewUpdates);
}

// The member is a plain string, so an absent option and an empty value look the same through
// urlProtocol().
void CmdlineOptionsTolvan::setUrlProtocol(const std::string& command)
{
    recordOption(option_names::urlProtocol, command);
    m_urlProtocol = command;
}

void CmdlineOptionsTolvan::setElevated(bool elevated)
{
    recordOption(option_names::elevated);
    m_elevated = elevated;
}

// Lower-casing lets "runGame" match command_strings::runGame, which is "rungame". Comparisons must
// use such lower-case constants, as a mixed-case one would never match.
void CmdlineOptionsTolvan::setCommand(const std::string& command)
{
    recordOption(option_names::command, command);
    m_command = string_algorithms::toLower(command);
}

void CmdlineOptionsTolvan::setShowView(const std::string& view)
{
    setText(option_names::showView, view, m_showView);
}

void CmdlineOptionsTolvan::setShowWindow(const std::string& window)
{
    setText(option_names::showWindow, window, m_showWindow);
}

void CmdlineOptionsTolvan::setHideWindow(const std::string& window)
{
    setText(option_names::hideWindow, window, m_hideWindow);
}

void CmdlineOptionsTolvan::setWaitUntilOtherInstanceCloses()
{
    setFlag(option_names::waitUntilOtherInstanceCloses, m_waitUntilOtherInstanceCloses);
}

void CmdlineOptionsTolvan::setDisableCompatibilityFlagsRemoval()
{
    setFlag(option_names::disableCompatibilityFlagsRemoval, m_disableCompatibilityFlagsRemoval);
}

void CmdlineOptionsTolvan::setBuildId(const std::string& value)
{
    recordOption(option_names::buildId, value);
    // "," is taken as thousands separator; anything else that is no number is the parser's error.
    try {
        // "1,234" becomes 1234. Empty text, letters and numbers too large for 64 bits raise
        // SyntaxException before the assignment, so m_buildId keeps its former value.
        m_buildId = static_cast<std::uint64_t>(Poco::NumberParser::parseUnsigned64(value, ','));
    } catch (const Poco::SyntaxException&) {
        throwMalformedOptionValue(option_names::buildId, value, "a build number");
    }
}

void CmdlineOptionsTolvan::setDlcId(const std::string& value)
{
    recordOption(option_names::dlcId, value);
    // "12,34" gives the ids "12" and "34". They stay text: unlike a build id, they are not checked
    // to be numbers.
    m_dlcIds = string_algorithms::split(value, ',', false);
}

// Never rejects the command line over a bad hint: a relative or unparsable path is logged and the
// member stays as it was. This check is what lets the accessor promise an absolute path.
void CmdlineOptionsTolvan::setCommunicationServicePathHint(const std::string& value)
{
    recordOption(option_names::communicationServicePathHint, value);
    try {
        // Native rules decide what counts as absolute, so "/opt/x" passes on Unix, while Windows
        // paths are judged by drive and share syntax.
        const Poco::Path path(value, Poco::Path::PATH_NATIVE);
        if (path.isAbsolute()) {
            m_communicationServicePathHint = value;
        } else {
            Logger::Warning("The communication service path hint must be an absolute path, but received {}", value);
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Failed parsing communication service path hint: {}", value);
    }
}

void CmdlineOptionsTolvan::setAuthMethod(const std::string& value)
{
    recordOption(option_names::authMethod, value);
    // "Login" is stored as "login" and so equals auth_methods::login; the recorded option keeps
    // the spelling given.
    m_authMethod = string_algorithms::toLower(value);
}

}  // namespace tolvan::commandline_tolvan
