/*
 * Checks whether a text is a web address fit for opening, and starts a program with an address as
 * its argument without waiting for it to finish.
 */
#include "fundamentals/internals/UrlOpener.h"

#include "fundamentals/ChildEnvironment.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <spawn.h>

#include <algorithm>

namespace tolvan::fundamentals::internals {

bool isOpenableWebAddress(const std::string& url)
{
    const bool hasUnsafeCharacter = std::any_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (url.empty() || hasUnsafeCharacter) {
        return false;
    }
    try {
        const Poco::URI uri(url);
        return (uri.getScheme() == "http" || uri.getScheme() == "https") && !uri.getHost().empty();
    } catch (const Poco::Exception&) {
        return false;
    }
}

pid_t startOpener(const std::string& opener, const std::string& url)
{
    // argv needs pointers to writable characters, so the const parameters are copied; the copies
    // outlive the spawn call.
    std::string program = opener;
    std::string argument = url;
    char* const argv[] = {program.data(), argument.data(), nullptr};
    ChildEnvironment environment;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environment.block()) != 0) {
        return -1;
    }
    return pid;
}

}  // namespace tolvan::fundamentals::internals
