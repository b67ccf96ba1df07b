#include "browser/internals/qtwebengine/QtProfile.h"

#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"

#include <QString>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace tolvan::browser::internals::qtwebengine {

QtProfile::QtProfile(engine::ProfileOptions options) : m_options(std::move(options))
{
    if (m_options.persistent) {
        m_profile = std::make_unique<QWebEngineProfile>(QString::fromStdString(m_options.name));
        m_profile->setPersistentStoragePath(QString::fromStdString(m_options.storagePath));
        m_profile->setCachePath(QString::fromStdString(m_options.storagePath + "/Cache"));
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    } else {
        m_profile = std::make_unique<QWebEngineProfile>();
    }
    // Owned by the profile.
    new QtOwnServiceRequests(m_profile.get());
    if (!m_options.userAgent.empty()) {
        m_profile->setHttpUserAgent(QString::fromStdString(m_options.userAgent));
    }
    QObject::connect(m_profile.get(), &QWebEngineProfile::downloadRequested, m_profile.get(),
                     [this](QWebEngineDownloadRequest* request) {
                         request->cancel();
                         const auto found = m_browsers.find(request->page());
                         const std::shared_ptr<QtBrowser> browser =
                             found == m_browsers.end() ? nullptr : found->second.lock();
                         if (browser) {
                             const std::string url = request->url().toString().toStdString();
                             browser->toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
                                 client.OnBeforeDownload(self, url);
                             });
                         }
                     });
}

void QtProfile::adopt(const std::shared_ptr<QtBrowser>& browser)
{
    for (auto entry = m_browsers.begin(); entry != m_browsers.end();) {
        entry = entry->second.expired() ? m_browsers.erase(entry) : std::next(entry);
    }
    m_browsers[browser->page()] = browser;
}

QtProfile::~QtProfile() = default;

std::unique_ptr<QtProfile> QtProfile::common(const std::string& webCacheRoot, const std::string& userAgent)
{
    return std::make_unique<QtProfile>(engine::ProfileOptions{"common", webCacheRoot + "/common", true, userAgent});
}

std::string QtProfile::userAgent() const
{
    return m_profile->httpUserAgent().toStdString();
}

}  // namespace tolvan::browser::internals::qtwebengine
