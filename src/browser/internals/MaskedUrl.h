#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace tolvan::browser::internals {

// A URL as the browser's log lines show it: the values of sensitive query parameters shortened
// ("{:o}"); a text that is no web URL (a file or data URL) masked whole when it names a secret.
std::string maskedUrl(const std::string& url);

// A URL given to a log line and masked only when the line is written: the request filter sees every
// request of every page and writes a line for few of them. The URL must outlive the line.
struct LazyMaskedUrl {
    const std::string& url;
};

}  // namespace tolvan::browser::internals

template <>
struct fmt::formatter<tolvan::browser::internals::LazyMaskedUrl> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::browser::internals::LazyMaskedUrl& url, FormatContext& context) const
    {
        const std::string masked = tolvan::browser::internals::maskedUrl(url.url);
        return fmt::formatter<std::string_view>::format(std::string_view(masked), context);
    }
};
