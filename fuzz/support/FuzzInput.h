#pragma once

// What every fuzz target shares: the reader table its inputs choose from, the check that only the
// reader's own errors escape, and the cutting of one input into the documents a reader takes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace tolvan::fuzzing {

// One reader of a target: an input is its name, a line feed and the reader's bytes. Names keep
// the seeds and the minimised crash inputs readable; libFuzzer finds the other names by itself.
struct FuzzReader {
    std::string_view name;
    std::function<void(std::string_view payload)> run;
};

// Runs the reader the input names; an unknown name is no input of this target.
void runNamedReader(const std::vector<FuzzReader>& readers, const std::uint8_t* data, std::size_t size);

// Ends the run as a crash with the reader, the property and what was found, so that libFuzzer
// keeps the input.
[[noreturn]] void failProperty(std::string_view property, const std::string& detail);

// The documents of a payload separated by the line "\n--\n"; at most `count`, the last one taking
// the rest.
std::vector<std::string> splitDocuments(std::string_view payload, std::size_t count);

// Ends the run as a crash unless the path a reader accepted stays below the folder it is meant
// for: relative, and no step (after either slash) is "..".
void requireBelowFolder(std::string_view reader, const std::string& path);

// With TOLVAN_FUZZ_VERBOSE set, writes the expected error a reader gave to the standard error
// stream: for checking that a new seed reaches the reader's later steps.
void reportExpectedError(const std::exception& error);

// The name of the dynamic type of an exception, demangled.
std::string exceptionTypeName(const std::exception& error);

// Runs the action; an exception of one of the types `Allowed` is an expected outcome, any other
// ends the run as a crash that names the type and the message.
// Runs the action: true when it returned, false when it threw one of the types `Allowed` (an
// expected outcome); any other exception ends the run as a crash that names its type and message.
template <typename... Allowed>
struct OnlyErrors {
    template <typename Action>
    static bool run(std::string_view reader, Action&& action)
    {
        try {
            return attempt<Action, Allowed...>(action);
        } catch (const std::exception& error) {
            failProperty("only its own errors escape",
                         std::string(reader) + " threw " + exceptionTypeName(error) + ": " + error.what());
        } catch (...) {
            failProperty("only its own errors escape", std::string(reader) + " threw a non-standard exception");
        }
    }

private:
    template <typename Action, typename First, typename... Rest>
    static bool attempt(Action& action)
    {
        try {
            return attempt<Action, Rest...>(action);
        } catch (const First& error) {
            reportExpectedError(error);
            return false;
        }
    }

    template <typename Action>
    static bool attempt(Action& action)
    {
        action();
        return true;
    }
};

}  // namespace tolvan::fuzzing
