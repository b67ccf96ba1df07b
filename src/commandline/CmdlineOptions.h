#pragma once

#include "fundamentals/Optional.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::commandline {

// The option texts of the base options, which concern the self-update.
namespace option_names {
inline constexpr std::string_view updateStrategy = "updateStrategy";
inline constexpr std::string_view updateRedistComponent = "updateRedist";
inline constexpr std::string_view updateClientComponent = "updateClient";
inline constexpr std::string_view clientUpdatePath = "clientUpdatePath";
inline constexpr std::string_view launchedViaAutoStart = "launchViaAutoStart";
inline constexpr std::string_view redistUpdatePath = "redistUpdatePath";
inline constexpr std::string_view forceUpdate = "forceUpdate";
inline constexpr std::string_view clientVersion = "previousClientVersion";
inline constexpr std::string_view verify = "verify";
inline constexpr std::string_view noUpdatePending = "noUpdatePending";
inline constexpr std::string_view noElevationRequired = "noElevationRequired";
inline constexpr std::string_view silent = "silent";
inline constexpr std::string_view disableUpdateMessageBox = "disableUpdateMessageBox";
inline constexpr std::string_view globalRedistUpdatePath = "globalRedistUpdatePath";
}  // namespace option_names

// The option set of a command line and the builder of command lines for other launches. It parses
// "--name=value" and "--name" arguments (Unix style; a value option may also take its value from
// the next argument), keeps the typed values and a table of what was given, ordered by option
// name, and turns that table back into argument lists: plain or quoted for launches, masked for
// logs and problem reports. Rejected arguments are collected as parse problems and ignored.
// Movable; used on one thread at a time.
class CmdlineOptions {
public:
    using ParsedOptions = std::map<std::string, std::string>;

    explicit CmdlineOptions(const std::vector<std::string>& arguments = {});
    virtual ~CmdlineOptions();
    CmdlineOptions(CmdlineOptions&& other) noexcept;
    CmdlineOptions& operator=(CmdlineOptions&& other) noexcept;
    CmdlineOptions(const CmdlineOptions&) = delete;
    CmdlineOptions& operator=(const CmdlineOptions&) = delete;

    // Programmatic setters, each recording its option as parsing it would.
    void setUpdateStrategy(const std::string& strategy);
    void setUpdateRedistComponent();
    void setUpdateClientComponent();
    void setClientComponentPath(const std::string& path);
    void setLaunchedViaAutoStart();
    void setRedistComponentPath(const std::string& path);
    void setForceUpdate();
    void setClientVersion(const std::string& version);
    void setVerify();
    void setNoUpdatePending();
    void setNoElevationRequired();
    void setSilent();
    void setDisableUpdateMessageBox();
    void setGlobalRedistComponentPath(const std::string& path);

    const fundamentals::Optional<std::string>& updateStrategy() const { return m_updateStrategy; }
    bool updateRedistComponent() const { return m_updateRedistComponent; }
    bool updateClientComponent() const { return m_updateClientComponent; }
    const fundamentals::Optional<std::string>& clientComponentPath() const { return m_clientComponentPath; }
    bool launchedViaAutoStart() const { return m_launchedViaAutoStart; }
    const fundamentals::Optional<std::string>& redistComponentPath() const { return m_redistComponentPath; }
    bool forceUpdate() const { return m_forceUpdate; }
    const std::string& clientVersion() const { return m_clientVersion; }
    bool verify() const { return m_verify; }
    bool noUpdatePending() const { return m_noUpdatePending; }
    bool noElevationRequired() const { return m_noElevationRequired; }
    bool silent() const { return m_silent; }
    bool disableUpdateMessageBox() const { return m_disableUpdateMessageBox; }
    const fundamentals::Optional<std::string>& globalRedistComponentPath() const { return m_globalRedistComponentPath; }

    // Every option given (or set), by name; a flag with an empty value.
    const ParsedOptions& parsedOptions() const { return m_parsedOptions; }
    // One sentence per rejected argument; empty when everything was taken.
    const std::string& parseProblems() const { return m_parseProblems; }
    // The arguments that were not taken as options, in their order.
    const std::vector<std::string>& nonOptionArguments() const { return m_nonOptionArguments; }
    // The same as messages may show them, one for one: each as `maskedClientArguments` shows it in
    // the whole list (the word after "--loginUser=" or a refused option is what its writer may
    // have meant as the value, and shows nothing of it).
    const std::vector<std::string>& nonOptionArgumentsShown() const { return m_nonOptionArgumentsShown; }
    // An argument the parser refused, as a log may show it (a secret's value masked), and why in
    // the user's words ("names no option; --installDir is one", "is given more than once").
    struct RefusedArgument {
        std::string argument;
        std::string reason;
    };
    const std::vector<RefusedArgument>& refusedArguments() const { return m_refusedArguments; }
    // The arguments the system adds to a start of its own, set aside unread: the process serial
    // number "-psn_<n>_<n>" that Launch Services gives a program the Finder starts.
    const std::vector<std::string>& systemArguments() const { return m_systemArguments; }
    // Whether the argument is one of those.
    static bool isSystemArgument(std::string_view argument);

    // "--name", followed by "=value" when the value is not empty, and by "=" alone for an empty
    // value of a value option (which as a bare "--name" would take the next argument for its
    // value); with `mask`, the value of a sensitive option in its masked form.
    static std::string createArgument(std::string_view name, std::string_view value, bool mask);
    // The same with a non-empty value in double quotes (nothing escaped).
    static std::string createArgumentQuoted(std::string_view name, std::string_view value, bool mask);
    // The same with single quotes, never masked.
    static std::string createArgumentSingleQuoted(std::string_view name, std::string_view value);

    // One argument per option, ascending by name.
    std::vector<std::string> createArgumentsList(bool mask) const;
    std::vector<std::string> createArgumentsListQuoted(bool mask) const;
    // The masked list joined by spaces, control characters escaped (one line whatever the values).
    std::string createArgumentsStringForLogging() const;
    // Masked and escaped; values with slashes for backslashes, in single quotes.
    std::string createArgumentsStringForProblemReporter() const;

    // Whether the option carries a secret ("loginUser", "branchPassword", "mailRuAuthCode" in any
    // spelling the parser takes, and the logger's sensitive names): `isSecretOption`.
    static bool isSensitiveOption(std::string_view name);
    // What a log may show of an option's value: a password (a branch password) as "<set>", another
    // secret in its masked form (a token or an authorisation code: at most its first 4
    // characters), anything else unchanged: `maskedOptionValue`.
    static std::string maskedValue(std::string_view name, std::string_view value);

    // The options this set parses: full name and whether it takes a value.
    struct RegisteredOption {
        std::string name;
        bool takesValue = false;
    };
    std::vector<RegisteredOption> registeredOptions() const;

protected:
    // What a parsed option does with its value.
    using Setter = std::function<void(CmdlineOptions& self, const std::string& value)>;

    // Registers an option: no short name, not required, not repeatable; a value option requires
    // its value.
    void registerOption(std::string_view name, bool takesValue, Setter setter, std::string_view description = {});
    // Parses the arguments over every registered option (once, by the most derived constructor).
    void processParams(const std::vector<std::string>& arguments);
    // Records the option in the table, replacing an earlier value.
    void recordOption(std::string_view name, std::string_view value = {});

private:
    void registerBaseOptions();
    // Why the option processor refused the argument, in the user's words.
    std::string refusalReason(std::string_view argument, const std::exception& error) const;

    struct Registry;
    std::unique_ptr<Registry> m_registry;
    ParsedOptions m_parsedOptions;
    std::string m_parseProblems;
    std::vector<std::string> m_nonOptionArguments;
    std::vector<std::string> m_nonOptionArgumentsShown;
    std::vector<RefusedArgument> m_refusedArguments;
    std::vector<std::string> m_systemArguments;

    fundamentals::Optional<std::string> m_updateStrategy;
    bool m_updateRedistComponent = false;
    bool m_updateClientComponent = false;
    fundamentals::Optional<std::string> m_clientComponentPath;
    bool m_launchedViaAutoStart = false;
    fundamentals::Optional<std::string> m_redistComponentPath;
    bool m_forceUpdate = false;
    std::string m_clientVersion = "1.1.0.0";
    bool m_verify = false;
    bool m_noUpdatePending = false;
    bool m_noElevationRequired = false;
    bool m_silent = false;
    bool m_disableUpdateMessageBox = false;
    fundamentals::Optional<std::string> m_globalRedistComponentPath;
};

// A table of keys to values from "key=value" pieces separated by any of the separator characters
// (empty pieces dropped); a repeated key keeps its first value. A piece without both a key and a
// value throws std::out_of_range.
std::map<std::string, std::string> parseKeyValueArguments(std::string_view text, std::string_view separator);

// The arguments of this process, the executable's path first.
std::vector<std::string> parseCommandLineArguments();

}  // namespace tolvan::commandline
