#pragma once

#include <string>

namespace tolvan::browser::internals {

// A URL as the browser's log lines show it: the values of sensitive query parameters shortened
// ("{:o}"); a text that is no web URL (a file or data URL) masked whole when it names a secret.
std::string maskedUrl(const std::string& url);

}  // namespace tolvan::browser::internals
