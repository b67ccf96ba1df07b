#include "browser/internals/qtwebengine/QtProfile.h"

#include <QString>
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
    if (!m_options.userAgent.empty()) {
        m_profile->setHttpUserAgent(QString::fromStdString(m_options.userAgent));
    }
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
