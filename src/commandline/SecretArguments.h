#pragma once

#include "fundamentals/Optional.h"

#include <string>
#include <string_view>
#include <vector>

// Which option an argument is, and whether its value is a secret, decided once for the whole client
// by the parser's own matching over every option the client knows: a long option ("--name",
// "--name=value" or "--name:value") in any letter case and abbreviated to any unique prefix, its
// value in the next argument when a value option is given without one. Masking for logs and problem
// reports, the filter of stored relaunch lists and every log text of arguments call these functions,
// so that a spelling the parser takes is never shown or stored where the exact name would not be.
// Stateless; any thread.
namespace tolvan::commandline {

// One option the client's command line knows.
struct KnownOption {
    std::string_view name;
    bool takesValue = false;
    // The value must never reach a log, problem report or stored list whole.
    bool secret = false;
};

// The base's self-update options and the client's own, as the option sets register them.
const std::vector<KnownOption>& knownOptions();

// What the parser takes an argument for.
struct ArgumentOption {
    // The option's full name; for an argument the parser refuses, the name as written.
    std::string name;
    // Its value is a secret. So is an abbreviation the parser refuses as ambiguous when any of the
    // options it could stand for is secret, and an option unknown to the client whose name is one
    // of the logger's sensitive names (other programs' "--token=..." or "--password=...").
    bool secret = false;
    // A password: not even a part of it is shown.
    bool password = false;
    bool takesValue = false;
    // The value given in the argument itself, after "=" or ":".
    fundamentals::Optional<std::string> value;
    // The next argument is this option's value ("--name" of a value option, no value given).
    bool valueFollows = false;
    // The client's parser refuses the argument: a name that is no option of the client or the start
    // of more than one, a single dash, or a value given to an option that takes none.
    bool refused = false;
};

// The option of a "--name[=value]" or "-name[=value]" argument; empty for any other argument and
// for "--" (which ends the options).
fundamentals::Optional<ArgumentOption> optionOfArgument(std::string_view argument);

// Whether the value of the option named `name` (any spelling the parser takes) is a secret.
bool isSecretOption(std::string_view name);

// What a log may show of an option's value: nothing of a password but "<set>", another secret in
// its masked form (at most its first 4 characters), anything else unchanged.
std::string maskedOptionValue(std::string_view name, std::string_view value);

// The argument as a log may show it: a secret value masked, everything else unchanged.
std::string maskedArgument(std::string_view argument);

// The arguments as a log may show them, each masked as above, and the argument after a secret value
// option without a value (its value, to the parser) masked as that option's value.
std::vector<std::string> maskedArguments(const std::vector<std::string>& arguments);

// The argument of the client's own command line as a message may show it: as `maskedArgument`, and
// nothing of the value of an argument the parser refuses ("<set>" in its place), whatever its name:
// a token given under a misspelt name ("--loginUsr=<token>") or without the dashes
// ("loginUser=<token>") is as secret as under the right one.
std::string maskedClientArgument(std::string_view argument);

// An argument the parser refused (for any reason, a repeated option too) as every message shows it:
// nothing of its value after the first "=" or ":" ("<set>" in its place).
std::string refusedArgumentShown(std::string_view argument);

// The client's own argument list as messages show it: each argument as `maskedClientArgument`, and
// the argument after a secret or refused option without a value of its own masked as that value
// (to the parser, or to the person who wrote it), unless it is an option itself.
std::vector<std::string> maskedClientArguments(const std::vector<std::string>& arguments);

// The arguments without the secret ones and without the values that follow them, for lists that
// are stored or handed on where no secret may be.
std::vector<std::string> withoutSecretArguments(const std::vector<std::string>& arguments);

}  // namespace tolvan::commandline
