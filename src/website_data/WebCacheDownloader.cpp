/*
 * Schedules web-cache downloads on its own executor and reports their results as signals. Each
 * request takes a numbered turn for its folder when scheduled, waits for that turn in its
 * producer, performs the download and hands a notification to a consumer, which emits the matching
 * signal. One shared abort signal, raised from construction until downloads are enabled, governs
 * the requests. Shutting down raises that signal, releases waiting requests and then ends the
 * executor, in that order.
 */
#include "website_data/WebCacheDownloader.h"

#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "preferences/ConfigurationProvider.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "website_data/internals/WebCacheRequests.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

namespace tolvan::website_data {

namespace internals {

// Requests of one folder take turns in the order they were scheduled, so that two requests never
// interleave their file and manifest writes: the second starts once the first has finished. On
// shut-down nobody waits any more (the requests then end at once on the raised abort signal).
class WebCacheFolderLocks {
public:
    std::uint64_t takeTurn(const std::string& folder)
    {
        std::lock_guard lock(m_mutex);
        // A folder seen for the first time starts at 0, so its first request gets turn 0 and the
        // next one gets 1.
        return m_next[folder]++;
    }
    void waitForTurn(const std::string& folder, std::uint64_t turn)
    {
        std::unique_lock lock(m_mutex);
        // A folder not yet served reads as 0, so turn 0 passes at once, while turn 1 sleeps until
        // finishTurn raises the count to 1. The predicate also filters out wake-ups meant for
        // other folders, since they share one condition variable.
        m_changed.wait(lock, [this, &folder, turn] { return m_shuttingDown || m_serving[folder] == turn; });
    }
    void finishTurn(const std::string& folder)
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_serving[folder];
        }
        m_changed.notify_all();
    }
    void shutDown()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that a waiter cannot test the old value and then miss the
            // notification.
            m_shuttingDown = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::uint64_t> m_next;
    std::map<std::string, std::uint64_t> m_serving;
    bool m_shuttingDown = false;
};

// Ends a request's turn however its producer ends.
class WebCacheFolderTurn {
public:
    WebCacheFolderTurn(WebCacheFolderLocks& locks, std::string folder, std::uint64_t turn)
        : m_locks(locks), m_folder(std::move(folder))
    {
        // Blocks until the turn comes, so the code after the declaration has the folder to itself,
        // except during shut-down, when waiting ends early.
        m_locks.waitForTurn(m_folder, turn);
    }
    ~WebCacheFolderTurn() { m_locks.finishTurn(m_folder); }
    // A copy would finish the same turn twice and advance the folder's count past a request that
    // is still waiting.
    WebCacheFolderTurn(const WebCacheFolderTurn&) = delete;
    WebCacheFolderTurn& operator=(const WebCacheFolderTurn&) = delete;

private:
    WebCacheFolderLocks& m_locks;
    std::string m_folder;
};

}  // namespace internals

using service_library::Logger;

namespace {

std::set<std::string> webCacheConfiguredHosts()
{
    return preferences::ConfigurationProvider::instance().allHosts();
}

}  // namespace

WebCacheDownloader::WebCacheDownloader(service_message_interchange::ClientServiceInterface& clientService,
                                       std::string rootPath, http::AuthenticatedRequestSender& sender)
    : WebCacheDownloader(clientService, std::move(rootPath), sender, &webCacheConfiguredHosts)
{
}

WebCacheDownloader::WebCacheDownloader(service_message_interchange::ClientServiceInterface& clientService,
                                       std::string rootPath, http::AuthenticatedRequestSender& sender,
                                       OwnHosts ownHosts)
    : m_abortSignal(std::make_shared<fundamentals::AbortSignal>()), m_rootPath(std::move(rootPath)), m_sender(sender),
      m_ownHosts(std::move(ownHosts)), m_folderLocks(std::make_shared<internals::WebCacheFolderLocks>()),
      m_executor(std::make_unique<scheduling::OperationExecutor>("Web-cache downloader", 3))
{
    // Off until the connectivity says otherwise.
    m_abortSignal->signal(fundamentals::AbortReason::AuthLost);
    // Runs on the executor so that construction does not wait for the disk. The operation ignores
    // the abort signal it is given, so the initially raised state does not stop it. clientService
    // is captured by reference and must outlive the operation.
    m_executor->runProducer(
        "Create web-cache directory",
        [&clientService, root = m_rootPath](const fundamentals::AbortSignal&) {
            file_system::createDirectory(file_system::Path(root));
            clientService.fixPrivileges(root);
            return true;
        },
        [](bool&&) {},
        [](const std::exception& error) {
            Logger::Error("WebCacheDownloader initialization error: {}", error.what());
        });
}

WebCacheDownloader::~WebCacheDownloader()
{
    Logger::Info("WebCacheDownloader shutting down.");
    try {
        // A signal that is already raised keeps its first reason, such as AuthLost.
        if (!*m_abortSignal) {
            m_abortSignal->signal(fundamentals::AbortReason::ClientShutdown);
        }
        // Waiting requests are released before the executor is stopped, so that it need not sit
        // out the turns ahead of them.
        m_folderLocks->shutDown();
        m_executor->shutdown();
        // Every operation, with the file threads of its request, has ended once the executor goes.
        m_executor.reset();
    } catch (const Poco::Exception& error) {
        // Poco::Exception derives from std::exception and so must be caught first. The handlers
        // keep exceptions inside the destructor, where an escaping one would terminate the
        // process.
        Logger::ExceptionWarning(error, "An exception has occurred during WebCacheDownloader shutdown.");
    } catch (const std::exception& error) {
        Logger::Warning("An exception has occurred during WebCacheDownloader shutdown: {}", error.what());
    } catch (...) {
        Logger::Warning("An unknown exception has occurred during WebCacheDownloader shutdown.");
    }
}

void WebCacheDownloader::setDownloadsEnabled(bool enabled)
{
    // Requests share this one signal object, so a change reaches those already running as well as
    // later ones.
    if (enabled) {
        m_abortSignal->reset();
    } else if (!*m_abortSignal) {
        m_abortSignal->signal(fundamentals::AbortReason::AuthLost);
    }
}

void WebCacheDownloader::requestUserDataResources(const UserData& userData)
{
    scheduleRequest(std::make_shared<internals::UserDataDownloadRequest>(m_rootPath, userData),
                    "Schedule request for user resources for " + std::to_string(userData.userId));
}

void WebCacheDownloader::requestProductResources(unsigned long long userId,
                                                 const fundamentals::GameReleaseKey& releaseKey,
                                                 const std::map<std::string, std::string>& resources,
                                                 const fundamentals::Optional<std::string>& path)
{
    if (resources.empty()) {
        return;
    }
    scheduleRequest(
        std::make_shared<internals::ProductResourceDownloadRequest>(m_rootPath, userId, releaseKey, resources, path),
        fmt::format("Schedule request for product resources for '{}' (path: {})", releaseKey,
                    path ? *path : std::string("<NULL>")));
}

void WebCacheDownloader::scheduleRequest(std::shared_ptr<const internals::AbstractRequest> request, std::string name)
{
    using Notification = std::shared_ptr<internals::SuccessNotification>;
    // A key that names no folder fails in perform; its turn is taken all the same.
    std::string folder;
    try {
        folder = request->folder();
    } catch (const std::exception&) {
    }
    // Taken on the calling thread, not in the producer: producers may start in another order than
    // they were scheduled, and the number fixes the folder's order beforehand.
    const std::uint64_t turn = m_folderLocks->takeTurn(folder);
    m_executor->runProducer(
        std::move(name),
        [request, &sender = m_sender, signal = m_abortSignal, locks = m_folderLocks, ownHosts = m_ownHosts, folder,
         turn](const fundamentals::AbortSignal&) -> Notification {
            // Declared first and hence destroyed last: the turn ends after perform has returned or
            // thrown, so a failed request does not block the folder.
            const internals::WebCacheFolderTurn folderTurn(*locks, folder, turn);
            // The hosts are looked up anew for each request, and without a lookup function the set
            // is empty. The check below refers to this local set, so it is valid only while the
            // producer runs.
            const std::set<std::string> hosts = ownHosts ? ownHosts() : std::set<std::string>{};
            const internals::OwnHostCheck ownHost = [&hosts](const std::string& url) {
                return internals::isOwnHostUrl(url, hosts);
            };
            // Passes on the downloader's own signal instead of the executor's, so
            // setDownloadsEnabled(false) reaches a request under way.
            return request->perform(sender, *signal, ownHost);
        },
        [this](Notification&& notification) {
            // dynamic_cast of a null pointer gives null, so an absent notification also ends in
            // the error branch.
            if (const auto* resources =
                    dynamic_cast<const internals::ResourceDownloadedNotification*>(notification.get())) {
                emit resourceDownloaded(resources->releaseKey(), resources->status(), resources->resources());
            } else if (const auto* user =
                           dynamic_cast<const internals::UserDataDownloadedNotification*>(notification.get())) {
                emit userDataDownloaded(user->userData(), user->status());
            } else {
                Logger::Error("Unrecognized WebCacheDownloader internal notification");
            }
        },
        [](const std::exception& error) { Logger::Warning("WebCacheDownloader error: {}", error.what()); });
}

void WebCacheDownloader::serviceCalls()
{
    // Runs the waiting consumers, which is where resourceDownloaded and userDataDownloaded are
    // emitted.
    m_executor->runConsumers();
}

bool WebCacheDownloader::anyExecutorsRunning() const
{
    return m_executor->executingCount() > 0;
}

std::string WebCacheDownloader::webCacheRootPath() const
{
    return m_rootPath;
}

}  // namespace tolvan::website_data
