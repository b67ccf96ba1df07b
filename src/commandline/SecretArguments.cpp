#include "commandline/SecretArguments.h"

#include "commandline/ClientOptionNames.h"
#include "commandline/CmdlineOptions.h"
#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"

#include <Poco/Util/Option.h>
#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionSet.h>

#include <algorithm>
#include <iterator>

namespace tolvan::commandline {
namespace {

// What a log shows of a password: that one is set.
constexpr std::string_view secretPresence = "<set>";

Poco::Util::OptionSet buildKnownOptionSet()
{
    Poco::Util::OptionSet options;
    for (const KnownOption& known : knownOptions()) {
        const std::string name(known.name);
        Poco::Util::Option option(name, "", "", false);
        if (known.takesValue) {
            option.argument(name, true);
        }
        options.addOption(option);
    }
    return options;
}

// The same option set as the client's parser has, built once and never changed.
const Poco::Util::OptionSet& knownOptionSet()
{
    static const Poco::Util::OptionSet options = buildKnownOptionSet();
    return options;
}

const KnownOption& knownOptionNamed(const std::string& fullName)
{
    const auto& options = knownOptions();
    return *std::find_if(options.begin(), options.end(),
                         [&fullName](const KnownOption& known) { return known.name == fullName; });
}

// The bytes of the dashes that begin the argument: "-", and the dashes that keyboards and editors
// put for "--" ("‐", "‑", "‒", "–", "—", "―", "−", "﹘", "﹣", "－"), which the parser does not
// take but whose writer meant an option.
std::size_t leadingDashBytes(std::string_view argument)
{
    static constexpr std::string_view typographic[] = {"\u2010", "\u2011", "\u2012", "\u2013", "\u2014",
                                                       "\u2015", "\u2212", "\ufe58", "\ufe63", "\uff0d"};
    std::size_t length = 0;
    while (length < argument.size()) {
        const std::string_view rest = argument.substr(length);
        if (rest.front() == '-') {
            ++length;
            continue;
        }
        const auto* dash = std::find_if(std::begin(typographic), std::end(typographic),
                                        [rest](std::string_view candidate) { return rest.starts_with(candidate); });
        if (dash == std::end(typographic)) {
            break;
        }
        length += dash->size();
    }
    return length;
}

bool isPasswordName(std::string_view name)
{
    return fundamentals::string_algorithms::toLower(name).ends_with("password");
}

// The name refused by the parser: ambiguous among known options, or unknown to the client.
void describeRefusedName(const std::string& name, ArgumentOption& option)
{
    option.refused = true;
    for (const KnownOption& known : knownOptions()) {
        const Poco::Util::Option candidate(std::string(known.name), "");
        if (candidate.matchesPartial(name) && known.secret) {
            option.secret = true;
            option.takesValue = option.takesValue || known.takesValue;
            option.password = true;  // which secret is unknown: show nothing of it
        }
    }
    if (!option.secret && logging::obfuscation::isSensitiveProperty(name)) {
        option.secret = true;
        option.takesValue = true;
        option.password = isPasswordName(name);
    }
}

// The arguments as a log shows them; `clientLine`: the client's own command line, whose refused
// arguments show nothing of their values (`maskedClientArgument`).
std::vector<std::string> maskedArgumentList(const std::vector<std::string>& arguments, bool clientLine);

}  // namespace

const std::vector<KnownOption>& knownOptions()
{
    namespace base = option_names;
    namespace client = client_option_names;
    static const std::vector<KnownOption> options = {
        {base::updateStrategy, true, false},
        {base::updateRedistComponent, false, false},
        {base::updateClientComponent, false, false},
        {base::clientUpdatePath, true, false},
        {base::launchedViaAutoStart, false, false},
        {base::redistUpdatePath, true, false},
        {base::forceUpdate, false, false},
        {base::clientVersion, true, false},
        {base::verify, false, false},
        {base::noUpdatePending, false, false},
        {base::noElevationRequired, false, false},
        {base::silent, false, false},
        {base::disableUpdateMessageBox, false, false},
        {base::globalRedistUpdatePath, true, false},
        {client::gameId, true, false},
        {client::command, true, false},
        {client::showView, true, false},
        {client::showWindow, true, false},
        {client::hideWindow, true, false},
        {client::runWithoutUpdating, false, false},
        {client::cefLogging, true, false},
        {client::debugLaunch, false, false},
        {client::elevated, false, false},
        {client::deelevated, false, false},
        {client::gameParameters, true, false},
        {client::gamePath, true, false},
        {client::communicationServicePathHint, true, false},
        {client::singleGameMode, true, false},
        {client::cleanUp, false, false},
        {client::firstRun, false, false},
        {client::urlProtocol, true, false},
        {client::loginUser, true, true},
        // A path, but also where a token typed under an abbreviation ("--refreshToken=<token>") lands.
        {client::refreshTokenFile, true, true},
        {client::force, false, false},
        {client::installDir, true, false},
        {client::language, true, false},
        {client::gameName, true, false},
        {client::clientLanguage, true, false},
        {client::showLoginPopup, false, false},
        {client::dlcId, true, false},
        {client::buildId, true, false},
        {client::branch, true, false},
        {client::branchPassword, true, true},
        {client::progressPercentage, true, false},
        {client::migrateDataFrom, true, false},
        {client::mailRuAuthCode, true, true},
        {client::enablePreviewUpdates, false, false},
        {client::authMethod, true, false},
        {client::payload, true, false},
        {client::installerLaunch, false, false},
        {client::waitUntilOtherInstanceCloses, false, false},
        {client::disableCompatibilityFlagsRemoval, false, false},
        {client::installationSource, true, false},
        {client::repositoryPath, true, false},
    };
    return options;
}

fundamentals::Optional<ArgumentOption> optionOfArgument(std::string_view argument)
{
    // Long options only, as the parser takes them; a single dash names no option of the client
    // (none has a short name), but another program's "-token=..." is still masked by its name.
    std::size_t dashes = argument.starts_with("--") ? 2 : argument.starts_with("-") ? 1 : 0;
    // "—loginUser=…" (an editor's dash for "--") names no option of the parser's, and may still hold
    // a secret.
    const bool typographicDashes = dashes == 0 && leadingDashBytes(argument) > 0;
    if (typographicDashes) {
        dashes = leadingDashBytes(argument);
    }
    if (dashes == 0 || argument.size() == dashes) {
        return fundamentals::nullOpt;
    }
    const std::string_view body = argument.substr(dashes);
    const auto separator = body.find_first_of(":=");
    ArgumentOption option;
    option.name = std::string(body.substr(0, separator));
    if (option.name.empty()) {
        return fundamentals::nullOpt;
    }
    if (separator != std::string_view::npos) {
        option.value = std::string(body.substr(separator + 1));
    }
    if (dashes == 1 || typographicDashes) {
        describeRefusedName(option.name, option);
        return option;
    }
    try {
        const Poco::Util::Option& matched = knownOptionSet().getOption(option.name, false);
        const KnownOption& known = knownOptionNamed(matched.fullName());
        option.name = matched.fullName();
        option.secret = known.secret;
        option.password = known.secret && isPasswordName(known.name);
        option.takesValue = known.takesValue;
        option.refused = !known.takesValue && option.value.hasValue();
    } catch (const Poco::Util::OptionException&) {
        describeRefusedName(option.name, option);
    }
    option.valueFollows = option.takesValue && !option.value;
    return option;
}

bool isSecretOption(std::string_view name)
{
    const auto option = optionOfArgument("--" + std::string(name));
    return option && option->secret;
}

std::string maskedOptionValue(std::string_view name, std::string_view value)
{
    const auto option = optionOfArgument("--" + std::string(name));
    if (!option || !option->secret) {
        return std::string(value);
    }
    return option->password ? std::string(secretPresence) : logging::obfuscation::maskSecret(value);
}

std::string maskedArgument(std::string_view argument)
{
    const auto option = optionOfArgument(argument);
    if (!option || !option->secret || !option->value) {
        return std::string(argument);
    }
    const std::size_t valueStart = argument.size() - option->value->size();
    return std::string(argument.substr(0, valueStart)) +
           (option->password ? std::string(secretPresence) : logging::obfuscation::maskSecret(*option->value));
}

namespace {

std::vector<std::string> maskedArgumentList(const std::vector<std::string>& arguments, bool clientLine)
{
    std::vector<std::string> masked;
    masked.reserve(arguments.size());
    // The secret or refused option the previous argument named without a value: the parser takes
    // this argument as its value, or (refused) its writer may have meant it as one.
    fundamentals::Optional<ArgumentOption> pending;
    for (const std::string& argument : arguments) {
        if (pending && (pending->valueFollows || !argument.starts_with('-'))) {
            masked.push_back(pending->password || !pending->secret ? std::string(secretPresence)
                                                                   : logging::obfuscation::maskSecret(argument));
            pending.reset();
            continue;
        }
        pending.reset();
        const auto option = optionOfArgument(argument);
        // "--loginUser= <token>": an empty value, and the secret its writer meant follows.
        const bool withoutValue = option && (!option->value || option->value->empty());
        if (withoutValue &&
            ((option->secret && (option->valueFollows || option->takesValue)) || (clientLine && option->refused))) {
            pending = option;
        }
        masked.push_back(clientLine ? maskedClientArgument(argument) : maskedArgument(argument));
    }
    return masked;
}

}  // namespace

std::string maskedClientArgument(std::string_view argument)
{
    const auto option = optionOfArgument(argument);
    // Refused, or a word that is no option: what follows the first "=" or ":" may be a value.
    return option && !option->refused ? maskedArgument(argument) : refusedArgumentShown(argument);
}

std::string refusedArgumentShown(std::string_view argument)
{
    const std::size_t dashBytes = leadingDashBytes(argument);
    const std::size_t dashes = dashBytes == argument.size() ? std::string_view::npos : dashBytes;
    // A word without dashes is cut at "=" only: "qovtolvan://…" is a link, not a name and a value.
    const std::size_t separator = dashes == std::string_view::npos ? std::string_view::npos
                                  : dashes == 0                    ? argument.find('=')
                                                                   : argument.find_first_of(":=", dashes);
    if (separator == std::string_view::npos) {
        return std::string(argument);
    }
    return std::string(argument.substr(0, separator + 1)) + std::string(secretPresence);
}

std::vector<std::string> maskedArguments(const std::vector<std::string>& arguments)
{
    return maskedArgumentList(arguments, false);
}

std::vector<std::string> maskedClientArguments(const std::vector<std::string>& arguments)
{
    return maskedArgumentList(arguments, true);
}

std::vector<std::string> withoutSecretArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> kept;
    kept.reserve(arguments.size());
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto option = optionOfArgument(arguments[index]);
        if (!option || !option->secret) {
            kept.push_back(arguments[index]);
        } else if (option->valueFollows) {
            ++index;  // whatever follows is the secret's value to the parser
        }
    }
    return kept;
}

}  // namespace tolvan::commandline
