#include "browser/internals/RendererId.h"

#include <string_view>

namespace tolvan::browser::internals {

namespace {

bool rendererUrlEndsWith(const std::string& url, std::string_view suffix)
{
    return url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

RendererId toRendererId(const std::string& url)
{
    if (rendererUrlEndsWith(url, "main.html")) {
        return RendererId::MainWindow;
    }
    if (rendererUrlEndsWith(url, "login.html")) {
        return RendererId::Authentication;
    }
    if (rendererUrlEndsWith(url, "notifications.html")) {
        return RendererId::Notifications;
    }
    return RendererId::Unknown;
}

}  // namespace tolvan::browser::internals
