#pragma once

#include <memory>
#include <string>
#include <utility>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpRequest;
}  // namespace tolvan::http

namespace tolvan::content_system_base {
class ExtraFile;
}

// The documents of the extras service: the link document of one extra (its download link and the
// link of its checksum document) and the checksum document, an XML text with the file's name,
// MD5, size and chunks. Every operation runs synchronously on the calling worker thread and keeps
// nothing between calls.
namespace tolvan::content_system::internals {

struct ExtrasDownlinkPair {
    ExtrasDownlinkPair() = default;
    ExtrasDownlinkPair(std::string downlink, std::string checksum)
        : downlink(std::move(downlink)), checksum(std::move(checksum))
    {
    }

    std::string downlink;
    // May be empty: the extra has no checksum document.
    std::string checksum;
};

// Fetches the link document at the URL with the user's token. ServerProblemError when no
// successful answer arrives or the document is unusable.
ExtrasDownlinkPair fetchExtrasDownloadsLinks(const std::string& linkUrl, http::AuthenticatedRequestSender& sender,
                                             const fundamentals::AbortSignal& abortSignal,
                                             const fundamentals::PauseSignal& pauseSignal);

// The HEAD request of a file URL; with the user's token when `authenticated`.
http::HttpRequest requestExtrasFileHeader(const std::string& url, bool authenticated);

// Fetches the checksum document into `xml` (replaced only on success); false, with a warning,
// when no successful answer arrives.
bool fetchExtrasFileXml(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                        const std::string& url, std::string& xml, const fundamentals::PauseSignal& pauseSignal);

// Reads a checksum document into the file it describes; every chunk is downloaded from
// `downloadUrl`. ServerProblemError for a document that does not describe one consistent file.
std::unique_ptr<content_system_base::ExtraFile> convertToExtraFile(const std::string& xml,
                                                                   const std::string& downloadUrl);

}  // namespace tolvan::content_system::internals
