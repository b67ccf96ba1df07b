#include "commandline/CmdlineOptions.h"

#include "commandline/SecretArguments.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/Join.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/internals/ProcFileSystem.h"

#include <Poco/Util/Option.h>
#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionProcessor.h>
#include <Poco/Util/OptionSet.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::commandline {

namespace {

namespace string_algorithms = fundamentals::string_algorithms;

// The name an option argument gives: what follows its dashes, up to "=".
std::string_view givenOptionName(std::string_view argument)
{
    while (argument.starts_with('-')) {
        argument.remove_prefix(1);
    }
    return argument.substr(0, argument.find('='));
}

// The name with its ASCII capitals lowered, and nothing else: option names are ASCII, the parser
// matches them ignoring ASCII case only, and a locale's own lowering (a Turkish one makes "I" a
// dotless i) would make the hint differ from one user's machine to another's.
std::string asciiLowered(std::string_view name)
{
    std::string lowered(name);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

// Edits (insertions, deletions, replacements, ASCII letter case ignored) from one name to the
// other. Each name is lowered once, as a whole, not letter by letter for every cell of the table.
std::size_t nameDistance(std::string_view fromName, std::string_view toName)
{
    const std::string from = asciiLowered(fromName);
    const std::string to = asciiLowered(toName);
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t column = 0; column < row.size(); ++column) {
        row[column] = column;
    }
    for (std::size_t line = 1; line <= from.size(); ++line) {
        std::size_t diagonal = row[0];
        row[0] = line;
        for (std::size_t column = 1; column <= to.size(); ++column) {
            const std::size_t above = row[column];
            const bool same = from[line - 1] == to[column - 1];
            row[column] = std::min({above + 1, row[column - 1] + 1, diagonal + (same ? 0U : 1U)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

}  // namespace

bool CmdlineOptions::isSystemArgument(std::string_view argument)
{
    // "-psn_0_12345": two numbers after the prefix, joined by "_".
    constexpr std::string_view prefix = "-psn_";
    if (!argument.starts_with(prefix)) {
        return false;
    }
    const std::string_view numbers = argument.substr(prefix.size());
    const auto separator = numbers.find('_');
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return separator != std::string_view::npos && digits(numbers.substr(0, separator)) &&
           digits(numbers.substr(separator + 1));
}

// The registered options and what each one does with its value. Kept apart from the values so
// that a moved option set goes on calling the setters of its own object.
struct CmdlineOptions::Registry {
    Poco::Util::OptionSet options;
    std::map<std::string, Setter> setters;
};

CmdlineOptions::CmdlineOptions(const std::vector<std::string>& arguments) : m_registry(std::make_unique<Registry>())
{
    registerBaseOptions();
    processParams(arguments);
}

CmdlineOptions::~CmdlineOptions() = default;
CmdlineOptions::CmdlineOptions(CmdlineOptions&& other) noexcept = default;
CmdlineOptions& CmdlineOptions::operator=(CmdlineOptions&& other) noexcept = default;

void CmdlineOptions::registerBaseOptions()
{
    namespace names = option_names;
    registerOption(names::updateStrategy, true,
                   [](CmdlineOptions& self, const std::string& value) { self.setUpdateStrategy(value); });
    registerOption(names::updateRedistComponent, false,
                   [](CmdlineOptions& self, const std::string&) { self.setUpdateRedistComponent(); });
    registerOption(names::updateClientComponent, false,
                   [](CmdlineOptions& self, const std::string&) { self.setUpdateClientComponent(); });
    registerOption(names::clientUpdatePath, true,
                   [](CmdlineOptions& self, const std::string& value) { self.setClientComponentPath(value); });
    registerOption(
        names::launchedViaAutoStart, false,
        [](CmdlineOptions& self, const std::string&) { self.setLaunchedViaAutoStart(); },
        "Provides the command hint that the application was automatically started.");
    registerOption(names::redistUpdatePath, true,
                   [](CmdlineOptions& self, const std::string& value) { self.setRedistComponentPath(value); });
    registerOption(names::forceUpdate, false, [](CmdlineOptions& self, const std::string&) { self.setForceUpdate(); });
    registerOption(names::clientVersion, true,
                   [](CmdlineOptions& self, const std::string& value) { self.setClientVersion(value); });
    registerOption(names::verify, false, [](CmdlineOptions& self, const std::string&) { self.setVerify(); });
    registerOption(names::noUpdatePending, false,
                   [](CmdlineOptions& self, const std::string&) { self.setNoUpdatePending(); });
    registerOption(names::noElevationRequired, false,
                   [](CmdlineOptions& self, const std::string&) { self.setNoElevationRequired(); });
    registerOption(names::silent, false, [](CmdlineOptions& self, const std::string&) { self.setSilent(); });
    registerOption(names::disableUpdateMessageBox, false,
                   [](CmdlineOptions& self, const std::string&) { self.setDisableUpdateMessageBox(); });
    registerOption(names::globalRedistUpdatePath, true,
                   [](CmdlineOptions& self, const std::string& value) { self.setGlobalRedistComponentPath(value); });
}

void CmdlineOptions::registerOption(std::string_view name, bool takesValue, Setter setter, std::string_view description)
{
    const std::string fullName(name);
    Poco::Util::Option option(fullName, "", std::string(description), false);
    option.repeatable(false);
    if (takesValue) {
        option.argument(fullName, true);
    }
    m_registry->options.addOption(option);
    m_registry->setters[fullName] = std::move(setter);
}

void CmdlineOptions::processParams(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return;
    }
    Poco::Util::OptionProcessor processor(m_registry->options);
    processor.setUnixStyle(true);
    bool optionsEnded = false;
    const std::vector<std::string> shown = maskedClientArguments(arguments);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        std::string name;
        std::string value;
        if (!optionsEnded && isSystemArgument(argument)) {
            m_systemArguments.push_back(argument);
            continue;
        }
        optionsEnded = optionsEnded || argument == "--";
        try {
            if (!processor.process(argument, name, value) || name.empty()) {
                // Not an option, "--", or a value option waiting for its value in the next argument.
                m_nonOptionArguments.push_back(argument);
                m_nonOptionArgumentsShown.push_back(shown[index]);
                continue;
            }
        } catch (const Poco::Util::DuplicateOptionException&) {
            // The problems reach the log, the error output and the answer to a hand-over: the value of
            // a refused argument is never shown, as it may be a secret under a name the parser does
            // not take ("--loginUsr=<token>").
            m_parseProblems += "Ignoring duplicate option " + refusedArgumentShown(argument) + "; ";
            m_refusedArguments.push_back({refusedArgumentShown(argument), "is given more than once"});
            continue;
        } catch (const Poco::Util::OptionException& error) {
            m_parseProblems += "Failed parsing option " + refusedArgumentShown(argument) + ", ignoring; ";
            m_refusedArguments.push_back({refusedArgumentShown(argument), refusalReason(argument, error)});
            continue;
        }
        m_parsedOptions.emplace(name, value);
        m_registry->setters.at(name)(*this, value);
    }
}

std::string CmdlineOptions::refusalReason(std::string_view argument, const std::exception& error) const
{
    const std::string given = asciiLowered(givenOptionName(argument));
    // The options the name is the start of (itself included), and the one nearest to it.
    std::vector<std::string> matching;
    std::string nearest;
    std::size_t nearestDistance = 3;
    for (const auto& option : m_registry->options) {
        const std::string& name = option.fullName();
        if (!given.empty() && asciiLowered(name).starts_with(given)) {
            matching.push_back("--" + name);
        }
        if (const std::size_t distance = nameDistance(given, name); distance < nearestDistance) {
            nearestDistance = distance;
            nearest = "--" + name;
        }
    }
    if (dynamic_cast<const Poco::Util::UnexpectedArgumentException*>(&error) != nullptr) {
        return matching.size() == 1 ? fmt::format("takes no value: write {} alone", matching.front())
                                    : std::string("takes no value");
    }
    if (dynamic_cast<const Poco::Util::AmbiguousOptionException*>(&error) != nullptr && matching.size() > 1) {
        std::sort(matching.begin(), matching.end());
        return "is the start of more than one option: " + string_algorithms::join(matching, ", ");
    }
    if (!argument.starts_with("--")) {
        return "names no option: options begin with --";
    }
    return nearest.empty() ? std::string("names no option") : fmt::format("names no option; {} is one", nearest);
}

void CmdlineOptions::recordOption(std::string_view name, std::string_view value)
{
    m_parsedOptions[std::string(name)] = std::string(value);
}

void CmdlineOptions::setUpdateStrategy(const std::string& strategy)
{
    recordOption(option_names::updateStrategy, strategy);
    m_updateStrategy = strategy;
}

void CmdlineOptions::setUpdateRedistComponent()
{
    recordOption(option_names::updateRedistComponent);
    m_updateRedistComponent = true;
}

void CmdlineOptions::setUpdateClientComponent()
{
    recordOption(option_names::updateClientComponent);
    m_updateClientComponent = true;
}

void CmdlineOptions::setClientComponentPath(const std::string& path)
{
    recordOption(option_names::clientUpdatePath, path);
    m_clientComponentPath = path;
}

void CmdlineOptions::setLaunchedViaAutoStart()
{
    recordOption(option_names::launchedViaAutoStart);
    m_launchedViaAutoStart = true;
}

void CmdlineOptions::setRedistComponentPath(const std::string& path)
{
    recordOption(option_names::redistUpdatePath, path);
    m_redistComponentPath = path;
}

void CmdlineOptions::setForceUpdate()
{
    recordOption(option_names::forceUpdate);
    m_forceUpdate = true;
}

void CmdlineOptions::setClientVersion(const std::string& version)
{
    recordOption(option_names::clientVersion, version);
    m_clientVersion = version;
}

void CmdlineOptions::setVerify()
{
    recordOption(option_names::verify);
    m_verify = true;
}

void CmdlineOptions::setNoUpdatePending()
{
    recordOption(option_names::noUpdatePending);
    m_noUpdatePending = true;
}

void CmdlineOptions::setNoElevationRequired()
{
    recordOption(option_names::noElevationRequired);
    m_noElevationRequired = true;
}

void CmdlineOptions::setSilent()
{
    recordOption(option_names::silent);
    m_silent = true;
}

void CmdlineOptions::setDisableUpdateMessageBox()
{
    recordOption(option_names::disableUpdateMessageBox);
    m_disableUpdateMessageBox = true;
}

void CmdlineOptions::setGlobalRedistComponentPath(const std::string& path)
{
    recordOption(option_names::globalRedistUpdatePath, path);
    m_globalRedistComponentPath = path;
}

bool CmdlineOptions::isSensitiveOption(std::string_view name)
{
    return isSecretOption(name);
}

std::string CmdlineOptions::maskedValue(std::string_view name, std::string_view value)
{
    return maskedOptionValue(name, value);
}

std::string CmdlineOptions::createArgument(std::string_view name, std::string_view value, bool mask)
{
    std::string argument = "--";
    argument += name;
    if (!value.empty()) {
        argument += '=';
        argument += mask ? maskedValue(name, value) : std::string(value);
    } else if (const auto option = optionOfArgument(argument); option && option->takesValue) {
        // A bare "--name" of a value option would take the next argument as its value.
        argument += '=';
    }
    return argument;
}

std::vector<CmdlineOptions::RegisteredOption> CmdlineOptions::registeredOptions() const
{
    std::vector<RegisteredOption> options;
    for (const auto& option : m_registry->options) {
        options.push_back({option.fullName(), option.takesArgument()});
    }
    return options;
}

std::string CmdlineOptions::createArgumentQuoted(std::string_view name, std::string_view value, bool mask)
{
    if (value.empty()) {
        return createArgument(name, value, mask);
    }
    // Masked before quoting, so that the quotes stay around what is shown.
    return createArgument(name, string_algorithms::doubleQuote(mask ? maskedValue(name, value) : std::string(value)),
                          false);
}

std::string CmdlineOptions::createArgumentSingleQuoted(std::string_view name, std::string_view value)
{
    return createArgument(name, value.empty() ? std::string() : string_algorithms::singleQuote(value), false);
}

std::vector<std::string> CmdlineOptions::createArgumentsList(bool mask) const
{
    std::vector<std::string> arguments;
    arguments.reserve(m_parsedOptions.size());
    for (const auto& [name, value] : m_parsedOptions) {
        arguments.push_back(createArgument(name, value, mask));
    }
    return arguments;
}

std::vector<std::string> CmdlineOptions::createArgumentsListQuoted(bool mask) const
{
    std::vector<std::string> arguments;
    arguments.reserve(m_parsedOptions.size());
    for (const auto& [name, value] : m_parsedOptions) {
        arguments.push_back(createArgumentQuoted(name, value, mask));
    }
    return arguments;
}

std::string CmdlineOptions::createArgumentsStringForLogging() const
{
    // Values come from outside: a line feed in one must not start a line of its own in the log.
    std::vector<std::string> arguments = createArgumentsList(true);
    for (auto& argument : arguments) {
        argument = string_algorithms::escapeControlCharacters(argument);
    }
    return string_algorithms::join(arguments, " ");
}

std::string CmdlineOptions::createArgumentsStringForProblemReporter() const
{
    std::vector<std::string> arguments;
    arguments.reserve(m_parsedOptions.size());
    for (const auto& [name, value] : m_parsedOptions) {
        if (value.empty()) {
            arguments.push_back(createArgument(name, value, true));
            continue;
        }
        std::string shown = string_algorithms::escapeControlCharacters(maskedValue(name, value));
        string_algorithms::replaceAll(shown, "\\", "/");
        arguments.push_back(createArgument(name, string_algorithms::singleQuote(shown), false));
    }
    return string_algorithms::join(arguments, " ");
}

std::map<std::string, std::string> parseKeyValueArguments(std::string_view text, std::string_view separator)
{
    std::map<std::string, std::string> table;
    if (text.empty()) {
        return table;
    }
    for (const auto& piece : string_algorithms::split(text, separator, false)) {
        const auto parts = string_algorithms::split(piece, '=', false);
        if (parts.size() < 2) {
            throw std::out_of_range("The key-value argument '" + piece + "' has no key or no value.");
        }
        table.emplace(parts[0], parts[1]);
    }
    return table;
}

std::vector<std::string> parseCommandLineArguments()
{
    namespace proc = service_library::internals::proc_file_system;
    const process_launching::Pid self(getpid());
    std::vector<std::string> arguments = proc::readCommandLine(self);
    // The first word is the name the program was started by; the executable's own path stands there.
    const std::string executable = proc::readExecutablePath(self);
    if (arguments.empty()) {
        arguments.push_back(executable);
    } else {
        arguments.front() = executable;
    }
    return arguments;
}

}  // namespace tolvan::commandline
