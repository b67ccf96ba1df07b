#pragma once

#include "browser/internals/engine/Profile.h"

#include <map>
#include <memory>
#include <string>

class QWebEnginePage;
class QWebEngineProfile;

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;

// A profile over a QWebEngineProfile: persistent ones keep cookies (persistent cookies allowed),
// local storage and cache in their folder. Nothing is downloaded by the engine itself. Outlives every browser made with
// it. Main thread.
class QtProfile : public engine::Profile {
public:
    explicit QtProfile(engine::ProfileOptions options);
    ~QtProfile() override;
    QtProfile(const QtProfile&) = delete;
    QtProfile& operator=(const QtProfile&) = delete;

    // The client's shared profile "common" in the web cache's folder of that name.
    static std::unique_ptr<QtProfile> common(const std::string& webCacheRoot, const std::string& userAgent);

    const engine::ProfileOptions& options() const override { return m_options; }
    std::string userAgent() const override;
    QWebEngineProfile* qtProfile() const { return m_profile.get(); }
    // A browser of this profile: its downloads are cancelled and handed to its client.
    void adopt(const std::shared_ptr<QtBrowser>& browser);

private:
    std::map<const QWebEnginePage*, std::weak_ptr<QtBrowser>> m_browsers;
    engine::ProfileOptions m_options;
    std::unique_ptr<QWebEngineProfile> m_profile;
};

}  // namespace tolvan::browser::internals::qtwebengine
