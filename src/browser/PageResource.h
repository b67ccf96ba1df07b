#pragma once

#include <string>
#include <vector>

// The client's own pages: files of its web folder (the "web" folder of its resources,
// <executable folder>/../share/tolvan/web), addressed as file URLs.
namespace tolvan::browser::page_resource {

// Computed on each call.
std::string pathToWebResDirectory();

// Each address is computed on its first successful call and kept for the process (until a test
// chooses another web folder); a page whose file is missing logs a Fatal line and throws
// NonRecoverableErrorNotification, and the next call tries again.
const std::string& loginPageUrl();
const std::string& mainPageUrl();
const std::string& desktopNotificationsUrl();
const std::string& overlayUrl();
// Notifications, login, main and overlay page, in this order.
const std::vector<std::string>& pageResources();
// The text is exactly one of the four addresses (no normalisation).
bool isPageResource(const std::string& url);

// The file URL names a file inside the web folder (after "." and ".." are resolved and links
// followed); false for any other URL and for one that cannot be parsed.
bool isInWebResDirectory(const std::string& fileUrl);

// Another web folder for the rest of the process: the pages' addresses are of it from the next call
// on, whatever was computed before. Not while another thread asks for the pages.
void setWebResDirectoryForTesting(const std::string& folder);

}  // namespace tolvan::browser::page_resource
