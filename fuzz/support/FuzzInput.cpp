/*
 * Cuts raw fuzz input into a reader name and payload, and turns a broken property into a crash.
 * The checks in this code and OnlyErrors report through failProperty, which never returns, so code
 * after a failed check does not run.
 */
#include "FuzzInput.h"

#include <cxxabi.h>

#include <cstdio>
#include <memory>

namespace tolvan::fuzzing {

void runNamedReader(const std::vector<FuzzReader>& readers, const std::uint8_t* data, std::size_t size)
{
    // A view into the caller's bytes, not a copy: a reader must not keep its payload beyond the
    // call.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    if (lineEnd == std::string_view::npos) {
        return;
    }
    const std::string_view name = input.substr(0, lineEnd);
    for (const FuzzReader& reader : readers) {
        if (reader.name == name) {
            // For "settings-user\n{}" the payload is "{}"; it is empty when the line feed comes
            // last.
            reader.run(input.substr(lineEnd + 1));
            return;
        }
    }
}

void failProperty(std::string_view property, const std::string& detail)
{
    // The precision is needed because a string_view need not end in a zero byte.
    std::fprintf(stderr, "\nFUZZ PROPERTY FAILED (%.*s): %s\n", static_cast<int>(property.size()), property.data(),
                 detail.c_str());
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

std::vector<std::string> splitDocuments(std::string_view payload, std::size_t count)
{
    static constexpr std::string_view separator = "\n--\n";
    std::vector<std::string> documents;
    // With count 2, "a\n--\nb\n--\nc" gives "a" and "b\n--\nc". A count of 0 or 1 gives the whole
    // payload, so the result is never empty.
    while (documents.size() + 1 < count) {
        const auto at = payload.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        documents.emplace_back(payload.substr(0, at));
        payload.remove_prefix(at + separator.size());
    }
    documents.emplace_back(payload);
    return documents;
}

void requireBelowFolder(std::string_view reader, const std::string& path)
{
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) {
        failProperty("accepted paths stay below their folder", std::string(reader) + " accepted '" + path + "'");
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find_first_of("/\\", start);
        const std::string_view step =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Steps are compared whole: "a..b" passes, while "a/../b" fails although it would resolve
        // to a place below the folder.
        if (step == "..") {
            failProperty("accepted paths stay below their folder", std::string(reader) + " accepted '" + path + "'");
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

void reportExpectedError(const std::exception& error)
{
    // Read from the environment once, at the first expected error.
    static const bool verbose = std::getenv("TOLVAN_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "Expected error %s: %s\n", exceptionTypeName(error).c_str(), error.what());
    }
}

std::string exceptionTypeName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                                &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace tolvan::fuzzing
