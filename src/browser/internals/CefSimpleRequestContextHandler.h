#pragma once

#include "browser/internals/engine/Profile.h"

#include <memory>
#include <utility>

namespace tolvan::browser::internals {

// The storage of one plug-in login window: an in-memory profile, so that the platform's cookies
// stay apart from the client's other browsers. Holds the profile (possibly none) while it lives.
// Main thread.
class CefSimpleRequestContextHandler {
public:
    explicit CefSimpleRequestContextHandler(std::shared_ptr<engine::Profile> profile) : m_profile(std::move(profile)) {}

    const std::shared_ptr<engine::Profile>& GetCookieManager() const { return m_profile; }

private:
    std::shared_ptr<engine::Profile> m_profile;
};

}  // namespace tolvan::browser::internals
