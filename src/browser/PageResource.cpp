#include "browser/PageResource.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/Utilities.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/String.h>
#include <Poco/URI.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tolvan::browser::page_resource {

namespace {

std::string& webResDirectoryForTesting();

std::string pageResourceUrlOf(const std::string& fileName)
{
    const std::string path = fundamentals::path_algorithms::appendPath(pathToWebResDirectory(), fileName);
    if (!file_system::fileExists(file_system::Path(path))) {
        service_library::Logger::Fatal("Page resource '{}' does not exist.", path);
        throw error_handling::NonRecoverableErrorNotification(fmt::format("Missing web resource file: '{}'.", path));
    }
    return fundamentals::utilities::ConvertFilePathToUrl(path);
}

// One page's address, computed once it can be, and again once a test has chosen another web folder
// (the address of the earlier folder names a page the client no longer shows).
class PageAddress {
public:
    explicit PageAddress(std::string fileName) : m_fileName(std::move(fileName)) {}

    const std::string& get()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::string& folder = webResDirectoryForTesting();
        if (!m_url || m_folderForTesting != folder) {
            // Assigned into the kept text: references callers hold stay valid.
            m_url = pageResourceUrlOf(m_fileName);
            m_folderForTesting = folder;
        }
        return *m_url;
    }

private:
    const std::string m_fileName;
    std::mutex m_mutex;
    std::optional<std::string> m_url;
    // The testing folder the address was computed for (empty: the resources' own).
    std::string m_folderForTesting;
};

PageAddress& pageAddressOf(const char* fileName)
{
    static PageAddress login("login.html");
    static PageAddress main("main.html");
    static PageAddress notifications("notifications.html");
    static PageAddress overlay("overlay.html");
    const std::string name(fileName);
    return name == "login.html"           ? login
           : name == "main.html"          ? main
           : name == "notifications.html" ? notifications
                                          : overlay;
}

std::string& webResDirectoryForTesting()
{
    static std::string folder;
    return folder;
}

}  // namespace

void setWebResDirectoryForTesting(const std::string& folder)
{
    webResDirectoryForTesting() = folder;
}

std::string pathToWebResDirectory()
{
    if (!webResDirectoryForTesting().empty()) {
        return webResDirectoryForTesting();
    }
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetResourceDirectoryPath(), "web");
}

const std::string& loginPageUrl()
{
    return pageAddressOf("login.html").get();
}

const std::string& mainPageUrl()
{
    return pageAddressOf("main.html").get();
}

const std::string& desktopNotificationsUrl()
{
    return pageAddressOf("notifications.html").get();
}

const std::string& overlayUrl()
{
    return pageAddressOf("overlay.html").get();
}

const std::vector<std::string>& pageResources()
{
    static std::mutex mutex;
    static std::optional<std::vector<std::string>> pages;
    static std::string pagesFolderForTesting;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string& folder = webResDirectoryForTesting();
    if (!pages || pagesFolderForTesting != folder) {
        pages = std::vector<std::string>{desktopNotificationsUrl(), loginPageUrl(), mainPageUrl(), overlayUrl()};
        pagesFolderForTesting = folder;
    }
    return *pages;
}

std::optional<DocumentAddress> documentAddressOf(const std::string& url)
{
    try {
        Poco::URI uri(url);
        uri.normalize();
        if (uri.getScheme().empty() || uri.getPath().empty()) {
            return std::nullopt;
        }
        return DocumentAddress{uri.getScheme(), Poco::toLower(uri.getHost()), uri.getPort(), uri.getPath()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool sameDocumentAddress(const std::string& first, const std::string& second)
{
    const std::optional<DocumentAddress> one = documentAddressOf(first);
    return one && one == documentAddressOf(second);
}

bool isPageDocument(const std::string& url)
{
    // The pages first: a missing one is fatal whatever the address.
    const std::vector<std::string>& pages = pageResources();
    const std::optional<DocumentAddress> address = documentAddressOf(url);
    if (!address) {
        return false;
    }
    return std::any_of(pages.begin(), pages.end(),
                       [&address](const std::string& page) { return documentAddressOf(page) == address; });
}

bool isPageResource(const std::string& url)
{
    // Whatever comes after the first "?" or "#" is a query or a fragment: a page's own address has none.
    return url.find_first_of("?#") == std::string::npos && isPageDocument(url);
}

bool isInWebResDirectory(const std::string& fileUrl)
{
    std::string path;
    try {
        const Poco::URI uri(fileUrl);
        if (uri.getScheme() != "file") {
            return false;
        }
        path = uri.getPath();
    } catch (const std::exception&) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error || path.empty()) {
        return false;
    }
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::path(pathToWebResDirectory()), error);
    if (error) {
        return false;
    }
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // Only a file below the folder, not the folder itself (nor a folder whose name extends it).
    return mismatch.first == folder.end() && mismatch.second != file.end();
}

}  // namespace tolvan::browser::page_resource
