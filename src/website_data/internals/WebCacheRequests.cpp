/*
 * Downloads the pictures of a user or of a release into one cache folder and reports the outcome
 * as a notification. AbstractRequest::perform() drives the run: the subclass lists the files with
 * generateResourceDownloadInfo(), files already present are skipped, a few threads fetch the rest,
 * and files not on the list are deleted. After that storeResources() looks at what is on disk, and
 * its result goes into generateSuccessNotification(). The subclasses differ in where the list
 * comes from and in how the result is recorded. The threads share the list read-only and meet in
 * two atomics.
 */
#include "website_data/internals/WebCacheRequests.h"

#include "file_system/DirectoryListing.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"
#include "website_data/WebCachePaths.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/String.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::website_data::internals {

using service_library::Logger;
namespace path_algorithms = fundamentals::path_algorithms;

namespace {

// Compares the leading characters alone and does not look at what follows them. "http" therefore
// also matches each text that starts with "https", which is why callers must test the longer
// prefix first.
bool webCacheStartsWithIgnoringCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && Poco::icompare(text.substr(0, prefix.size()), std::string(prefix)) == 0;
}

// Writes the whole body to the file from offset 0, truncating what was there; a link at the
// file's place is refused instead of followed.
bool webCacheWriteFile(const std::string& folder, const std::string& path, const QByteArray& body)
{
    file_system::OpenedBelowRoot file =
        file_system::openBelowRoot(file_system::Path(folder), file_system::Path(path),
                                   file_system::BelowRootOpening{O_WRONLY | O_CREAT | O_TRUNC, 0644, false});
    const char* data = body.constData();
    std::size_t left = static_cast<std::size_t>(body.size());
    // write() may take fewer bytes than offered, so the loop moves on by what was accepted: of
    // 10000 bytes with 4096 written, the next round offers the remaining 5904.
    while (left > 0) {
        const ssize_t written = ::write(file.descriptor(), data, left);
        if (written < 0) {
            // A signal that interrupts the call before anything was written is no failure; the
            // same bytes are offered again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Closing can still report an error for data accepted earlier, so its result decides whether
    // the file counts as written.
    return file.close();
}

// Fetches one file and writes it, turning each standard exception into false. That matters because
// it runs inside plain threads, where an exception that escapes would end the whole process.
bool webCacheDownloadFile(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                          const ResourceInfo& item, const std::string& folder, bool authenticated)
{
    try {
        http::HttpRequest request = createWebcacheFileRequest(item.url, authenticated);
        http::HttpResponse response;
        const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                                  http::synchronous_request::RetryPolicy::OnlyOnce,
                                                                  abortSignal, fundamentals::stdChronoClock);
        // The response is asked for its success only once the request is Ready. The status code
        // may be absent, for instance when no answer came, and is then logged as "none".
        if (state != http::synchronous_request::RequestState::Ready || !response.isSuccess()) {
            const std::string code =
                response.statusCode ? std::to_string(static_cast<int>(*response.statusCode)) : std::string("none");
            // The page goes on without the picture; the cache asks again later.
            Logger::Warning("Failed downloading web-cache file at URL {} with code '{}'.", item.url, code);
            return false;
        }
        // An empty body is not written, since webCacheFileIsPresent() treats a file of zero bytes
        // as missing anyway.
        if (response.content.isEmpty()) {
            Logger::Error("DownloadFile empty for URL {}. Treating as failure.", item.url);
            return false;
        }
        return webCacheWriteFile(folder, item.path, response.content);
    } catch (const std::exception& error) {
        Logger::Error("DownloadFile failed for URL {}: {}", item.url, error.what());
        return false;
    }
}

bool webCacheFileIsPresent(const std::string& path)
{
    const file_system::Path file(path);
    // A file not fetched yet (every one on a first start) is simply not there: nothing is wrong.
    if (!file_system::fileExists(file)) {
        return false;
    }
    const auto size = file_system::fileSize(file);
    // Both an unknown size and a size of 0 mean "not present", so an empty file left in the folder
    // is fetched again on the next run.
    return size && *size != 0;
}

// One file still to fetch. The item pointer refers to an element of the resource list in
// perform(), so that list must stay alive and unchanged until the threads are joined.
struct WebCacheDownload {
    const ResourceInfo* item;
    bool authenticated;
};

// The files of one request are fetched by a few threads that take them in turn: the number of
// resources comes from server answers, so it never decides how many threads run. True when at
// least one file was written.
bool webCacheDownloadAll(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                         const std::vector<WebCacheDownload>& downloads, const std::string& folder)
{
    // Shared by the threads: next++ hands each index to exactly one of them, so no file is fetched
    // twice and no lock is needed.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyWritten{false};
    const auto work = [&] {
        // The signal is tested before each file, so once it is set no thread begins another one. A
        // download already running receives the same signal through makeRequest().
        for (std::size_t index = next++; index < downloads.size() && !abortSignal; index = next++) {
            const WebCacheDownload& download = downloads[index];
            if (webCacheDownloadFile(sender, abortSignal, *download.item, folder, download.authenticated)) {
                anyWritten = true;
            }
        }
    };
    std::vector<std::thread> threads;
    const std::size_t wanted = std::min(webCacheDownloadThreads, downloads.size());
    // Counting starts at 1 because the calling thread does a share itself. Ten downloads give
    // wanted = 4, thus three new threads plus this one; a single download starts no thread, and an
    // empty list falls straight through work() and yields false.
    for (std::size_t count = 1; count < wanted; ++count) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads already running and this one share the rest
        }
    }
    work();
    // The threads use this function's locals by reference, so each must be joined before the
    // return. Destroying a std::thread that is still joinable would also terminate the process.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return anyWritten;
}

}  // namespace

// Decides whether the user's token may go with a request, so each doubtful case ends in false:
// another scheme than https, an unknown host, or a URL that cannot be taken apart.
bool isOwnHostUrl(const std::string& url, const std::set<std::string>& ownHosts)
{
    try {
        const http::ExplodedUrl exploded = http::explodeUrl(url);
        if (exploded.endpoint.scheme != http::Scheme::Https) {
            return false;
        }
        const std::string host = exploded.endpoint.host;
        const std::string withPort =
            exploded.endpoint.port ? host + ":" + std::to_string(*exploded.endpoint.port) : host;
        for (const std::string& own : ownHosts) {
            // An entry without a port matches its host on whatever port the URL names, while
            // "pictures.example:8443" matches only a URL that carries port 8443.
            if (Poco::icompare(own, host) == 0 || Poco::icompare(own, withPort) == 0) {
                return true;
            }
        }
    } catch (const std::exception&) {
    }
    return false;
}

std::string normalizedPictureUrl(const std::string& url)
{
    // Must come before the "http" test, which also matches "https" and would turn it into
    // "httpss".
    if (webCacheStartsWithIgnoringCase(url, "https")) {
        return url;
    }
    if (webCacheStartsWithIgnoringCase(url, "http")) {
        return "https" + url.substr(4);
    }
    // Searching backwards from position 0 can match only at the very start, so a "//" further
    // inside the text does not count.
    if (url.rfind("//", 0) == 0) {
        return "https:" + url;
    }
    // Other texts come back unchanged, including empty ones and other schemes; it is up to the
    // caller to reject them.
    return url;
}

http::HttpRequest createWebcacheFileRequest(const std::string& url, bool authenticated)
{
    // An exception for a malformed URL is passed on to the caller; webCacheDownloadFile() makes
    // the call inside its try block and counts it as a failed file.
    const http::ExplodedUrl exploded = http::explodeUrl(url);
    http::HttpRequest request(authenticated, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Low);
    request.method = http::HttpMethod::Get;
    request.endpoint = exploded.endpoint;
    request.path = exploded.path;
    request.query = exploded.query;
    request.timeout = std::chrono::seconds(8);
    return request;
}

std::shared_ptr<SuccessNotification> AbstractRequest::perform(http::AuthenticatedRequestSender& sender,
                                                              const fundamentals::AbortSignal& abortSignal,
                                                              const OwnHostCheck& ownHost) const
{
    // The list stays in this local for the whole run: the downloads point into it, and both the
    // clean-up and storeResources() work from it.
    const ResourceDownloadInfo info = generateResourceDownloadInfo();
    if (!file_system::fileExists(file_system::Path(info.folder))) {
        file_system::createDirectory(file_system::Path(info.folder));
    }
    // This value stands when the list is empty. In that case the clean-up is skipped as well, so a
    // missing or unreadable list does not wipe pictures fetched earlier.
    WebCacheDownloaderRequestStatus status = WebCacheDownloaderRequestStatus::Failed;
    if (!info.resources.empty()) {
        bool present = false;
        bool aborted = false;
        std::vector<WebCacheDownload> downloads;
        // Asked once, so that all files of this request are judged by the same sign-in state.
        const bool signedIn = sender.isSignedIn();
        for (const ResourceInfo& item : info.resources) {
            if (abortSignal) {
                aborted = true;
                break;
            }
            if (webCacheFileIsPresent(item.path)) {
                Logger::Debug("Skipping downloading file from '{}' to '{}': non-empty file exists.", item.url,
                              item.path);
                present = true;
                continue;
            }
            // The token is sent only if the user is signed in and the URL passes the host check.
            // The check itself is tested first because calling an empty std::function throws;
            // without one, the file is fetched unauthenticated.
            downloads.push_back(WebCacheDownload{&item, signedIn && ownHost && ownHost(item.url)});
        }
        // Every file thread ends here, whatever the outcome.
        const bool success = webCacheDownloadAll(sender, abortSignal, downloads, info.folder);
        // Downloads the abort signal cut off count as cut short, not as failed.
        aborted = aborted || (!success && static_cast<bool>(abortSignal));
        // With three files listed, one present and two to fetch, one successful write is enough
        // for Supplemented and none gives Unchanged. With no file present, the same outcomes are
        // Downloaded and Failed. An abort gives Unchanged if it broke off the scan above or if
        // nothing was written; files written before a later abort still count as a success.
        if (aborted) {
            status = WebCacheDownloaderRequestStatus::Unchanged;
        } else if (downloads.empty()) {
            status = present ? WebCacheDownloaderRequestStatus::Unchanged : WebCacheDownloaderRequestStatus::Failed;
        } else if (!present) {
            status = success ? WebCacheDownloaderRequestStatus::Downloaded : WebCacheDownloaderRequestStatus::Failed;
        } else {
            status =
                success ? WebCacheDownloaderRequestStatus::Supplemented : WebCacheDownloaderRequestStatus::Unchanged;
        }

        try {
            // Deletes what the list no longer names, such as the old picture after its file name
            // changed. It looks at this folder's own level and not at subfolders.
            for (const file_system::Path& file : file_system::findFiles(
                     file_system::Path(info.folder), "*", file_system::FindFilesPolicy::NonRecursive, 0)) {
                // Stopping here is harmless: strays that remain are looked at again by the next
                // run with a non-empty list.
                if (abortSignal) {
                    break;
                }
                const std::string name = file_system::filenameFromPath(file.string());
                // The manifest is never among the downloaded items, so it has to be kept by name
                // or each run would delete it.
                bool keep = name == resourceManifestFileName;
                for (const ResourceInfo& item : info.resources) {
                    // Names are compared ignoring case, so "Cover.JPG" on disk is kept for a
                    // listed "cover.jpg".
                    keep = keep || Poco::icompare(name, item.filename) == 0;
                }
                if (!keep) {
                    // Only the folder's own entry goes: a link is removed, never its target.
                    file_system::removeBelowRoot(file_system::Path(info.folder), file);
                }
            }
        } catch (const Poco::Exception& error) {
            // A Poco exception during the clean-up is only logged; the status worked out above
            // still stands.
            Logger::ExceptionWarning(error, "Error occurred while performing clean-up on existing resources.");
        }
    }
    // storeResources() is an argument and so finishes before the notification is built: whoever
    // receives it finds the manifest already written.
    return generateSuccessNotification(status, storeResources(info));
}

std::string UserDataDownloadRequest::folder() const
{
    return webCachePathForUserData(m_rootPath, m_userData.userId);
}

// Turns the avatar JSON, an object of names and URLs, into the download list. A member "small"
// with ".../p/a.png" gives the type "avatar/small" and the file a.png in the user folder.
ResourceDownloadInfo UserDataDownloadRequest::generateResourceDownloadInfo() const
{
    ResourceDownloadInfo info{folder(), {}};
    if (m_userData.avatarJson.empty()) {
        return info;
    }
    Poco::JSON::Object::Ptr object;
    // Unreadable JSON gives an empty list, just as empty text does, and perform() then leaves the
    // folder's files alone.
    if (!json::Serializer::DeserializeFromBuffer(object, m_userData.avatarJson) || !object) {
        return info;
    }
    try {
        for (const auto& [name, value] : *object) {
            if (name == "qov_image_id") {
                continue;
            }
            // The conversion also accepts values such as numbers. One that cannot become text
            // throws to the handlers outside the loop, which ends the parsing but keeps the items
            // collected so far.
            const std::string url = normalizedPictureUrl(value.convert<std::string>());
            if (!webCacheStartsWithIgnoringCase(url, "https")) {
                Logger::Warning("Invalid URI syntax received by WebCacheDownloader: {}.", url);
                continue;
            }
            const std::string filename = file_system::filenameFromPath(http::explodeUrl(url).path.toStdString());
            try {
                // The file name comes from the server's data, so the path is built with
                // appendUntrustedPath(). A name it refuses skips this picture and the loop goes
                // on.
                info.resources.push_back(ResourceInfo{
                    "avatar/" + name, filename, path_algorithms::appendUntrustedPath(info.folder, filename), url});
            } catch (const std::exception&) {
                Logger::Warning("Invalid URI syntax received by WebCacheDownloader (filename is empty): {}", url);
            }
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "WebCacheDownloader could not parse resource JSON for user ID '{}'.",
                                 m_userData.userId);
    } catch (const std::exception& error) {
        Logger::Warning("WebCacheDownloader could not parse resource JSON for user ID '{}': {}", m_userData.userId,
                        error.what());
    }
    return info;
}

std::vector<ResourceInfo> UserDataDownloadRequest::storeResources(const ResourceDownloadInfo& info) const
{
    std::vector<ResourceInfo> stored;
    // Without a list an earlier manifest is left as it is and not overwritten by an empty one.
    if (info.resources.empty()) {
        return stored;
    }
    Poco::JSON::Object::Ptr manifest = new Poco::JSON::Object;
    for (const ResourceInfo& item : info.resources) {
        // Goes by what is on disk and not by this run's downloads: files found earlier are
        // recorded again, and failed ones stay out, so UserDataWebCacheResources::reload() gets no
        // entry for them.
        if (file_system::fileExists(file_system::Path(item.path))) {
            manifest->set(item.type, item.filename);
            stored.push_back(item);
        }
    }
    // Stores the manifest under the folder and name that UserDataWebCacheResources::reload()
    // reads.
    json::Serializer::Serialize(manifest,
                                file_system::Path(path_algorithms::appendPath(info.folder, resourceManifestFileName)));
    return stored;
}

std::shared_ptr<SuccessNotification>
UserDataDownloadRequest::generateSuccessNotification(WebCacheDownloaderRequestStatus status,
                                                     std::vector<ResourceInfo> /*stored*/) const
{
    // The stored list is not passed on, because the manifest already holds it. The notification
    // receives its own copy of the user data, so it does not depend on this request staying alive.
    return std::make_shared<UserDataDownloadedNotification>(status, m_userData);
}

std::string ProductResourceDownloadRequest::folder() const
{
    return webCachePathForProduct(m_rootPath, m_userId, m_releaseKey);
}

ResourceDownloadInfo ProductResourceDownloadRequest::generateResourceDownloadInfo() const
{
    ResourceDownloadInfo info{folder(), {}};
    for (const auto& [key, original] : m_resources) {
        // A "file" URL already points to a local picture, so there is nothing to fetch.
        if (webCacheStartsWithIgnoringCase(original, "file")) {
            continue;
        }
        const std::string url = normalizedPictureUrl(original);
        // The try block sits inside the loop, so a URL that cannot be taken apart costs only its
        // own entry.
        try {
            const http::ExplodedUrl exploded = http::explodeUrl(url);
            const std::string path = exploded.path.toStdString();
            if (path.empty()) {
                Logger::Warning("Invalid URI syntax received by WebCacheDownloader (path is empty): {}", url);
                continue;
            }
            // Takes what follows the last slash: "/p/cover.jpg" gives "cover.jpg". Without a slash
            // rfind() returns npos, and npos + 1 wraps to 0, so the whole path is the name. A path
            // that ends in a slash gives an empty name, which is skipped below.
            const std::string filename = path.substr(path.rfind('/') + 1);
            if (filename.empty()) {
                Logger::Warning("Invalid URI syntax received by WebCacheDownloader (filename is empty): {}", url);
                continue;
            }
            info.resources.push_back(
                ResourceInfo{key, filename, path_algorithms::appendUntrustedPath(info.folder, filename), url});
        } catch (const Poco::Exception& error) {
            Logger::ExceptionWarning(error, "Invalid URI syntax received by WebCacheDownloader: {}.", url);
        } catch (const std::exception& error) {
            Logger::Warning("Invalid URI syntax received by WebCacheDownloader: {}. ({})", url, error.what());
        }
    }
    return info;
}

std::vector<ResourceInfo> ProductResourceDownloadRequest::storeResources(const ResourceDownloadInfo& info) const
{
    // Collects the items whose files exist and writes no manifest, unlike the user-data variant.
    // The list leaves through the notification.
    std::vector<ResourceInfo> stored;
    for (const ResourceInfo& item : info.resources) {
        if (file_system::fileExists(file_system::Path(item.path))) {
            stored.push_back(item);
        }
    }
    return stored;
}

std::shared_ptr<SuccessNotification>
ProductResourceDownloadRequest::generateSuccessNotification(WebCacheDownloaderRequestStatus status,
                                                            std::vector<ResourceInfo> stored) const
{
    // Hands over the stored list, so the receiver learns which files of the release are on disk,
    // including those from earlier runs.
    return std::make_shared<ResourceDownloadedNotification>(status, m_releaseKey, std::move(stored));
}

}  // namespace tolvan::website_data::internals
