#pragma once

#include <optional>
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
// An address as the engine and the client may both write it (percent-encoded or not, "." and ".."
// in its path): its scheme, its host in lower case, its port (the scheme's own when none is given)
// and its decoded, normalised path; the query and the fragment are not part of it.
struct DocumentAddress {
    std::string scheme;
    std::string host;
    unsigned short port = 0;
    std::string path;
    bool operator==(const DocumentAddress&) const = default;
};
// None for a text that is no URL or has no scheme or no path.
std::optional<DocumentAddress> documentAddressOf(const std::string& url);
// Both texts parse and name the same document, whatever their queries and fragments.
bool sameDocumentAddress(const std::string& first, const std::string& second);
// A document at that address is one of the four pages (its query and fragment do not count).
bool isPageDocument(const std::string& url);
// The address is one of the four pages' own: the same document, and no query or fragment.
bool isPageResource(const std::string& url);

// The file URL names a file inside the web folder (after "." and ".." are resolved and links
// followed); false for any other URL and for one that cannot be parsed.
bool isInWebResDirectory(const std::string& fileUrl);

// Another web folder for the rest of the process: the pages' addresses are of it from the next call
// on, whatever was computed before. Not while another thread asks for the pages.
void setWebResDirectoryForTesting(const std::string& folder);

}  // namespace tolvan::browser::page_resource
