#include "fundamentals/Utilities.h"

#include "fundamentals/Constants.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/internals/ProcessScan.h"
#include "fundamentals/internals/UrlOpener.h"
#include "service_library/Logger.h"

#include <Poco/URI.h>
#include <QString>
#include <QUuid>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace tolvan::fundamentals::utilities {

namespace {

bool hasWebScheme(const std::string& text)
{
    return string_algorithms::startsWith(text, "http://") || string_algorithms::startsWith(text, "https://");
}

}  // namespace

std::string AppendUrlString(const std::string& base, const std::string& path)
{
    if (base.empty()) {
        return hasWebScheme(path) ? path : "http://" + path;
    }
    const bool slashPresent = (!path.empty() && path.front() == '/') || base.back() == '/';
    const std::string joined = slashPresent ? base + path : base + "/" + path;
    return hasWebScheme(base) ? joined : "http://" + joined;
}

std::uint64_t Hash64bit(const char* text)
{
    std::uint64_t hash = 0x2AAAAAAAAAAAAB67ULL;
    for (const char* c = text; *c != '\0'; ++c) {
        // Bytes above 0x7F count as negative numbers, widened with their sign.
        const auto value = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(*c)));
        hash = (hash + value) * 0x2AAAAAAAAAAAAB6FULL;
    }
    return hash;
}

std::string ConvertFilePathToUrl(const std::string& path)
{
    std::string unixPath = path;
    std::replace(unixPath.begin(), unixPath.end(), '\\', '/');
    return Poco::URI("file://" + unixPath).toString();
}

bool CheckIfOtherUpdaterIsRunning()
{
    return false;
}

bool CheckIfTolvanClientIsRunning()
{
    return internals::isExecutableRunning(constants::clientExecutable, ::getuid());
}

bool LoadExternalUrl(const std::string& url)
{
    if (!internals::isOpenableWebAddress(url)) {
        service_library::Logger::Warning(
            "Refusing to hand an address that is not an http or https address to the desktop.");
        return false;
    }
    const pid_t pid = internals::startOpener("xdg-open", url);
    if (pid < 0) {
        service_library::Logger::Error("Could not start xdg-open to open an address.");
        return false;
    }
    // The opener may wait for the browser it starts; reap it without holding up the caller.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace tolvan::fundamentals::utilities

namespace tolvan::fundamentals {

QString generateUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void copyString(const char* source, char*& destination)
{
    if (source == nullptr) {
        destination = nullptr;
        return;
    }
    const std::size_t length = std::strlen(source);
    destination = new char[length + 1];
    std::memcpy(destination, source, length + 1);
}

void copyStringArray(int count, const char* const* source, int size, char**& destination)
{
    if (source == nullptr) {
        destination = nullptr;
        return;
    }
    const int entries = std::max(size, 0);
    const int copied = std::clamp(count, 0, entries);
    destination = new char*[static_cast<std::size_t>(entries)];
    for (int i = 0; i < entries; ++i) {
        destination[i] = nullptr;
    }
    for (int i = 0; i < copied; ++i) {
        copyString(source[i], destination[i]);
    }
}

}  // namespace tolvan::fundamentals
