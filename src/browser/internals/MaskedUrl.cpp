#include "browser/internals/MaskedUrl.h"

#include "http/ServiceEndpoint.h"
#include "logging/Obfuscation.h"

#include <fmt/format.h>

#include <exception>

namespace tolvan::browser::internals {

std::string maskedUrl(const std::string& url)
{
    try {
        return fmt::format("{:o}", http::explodeUrl(url));
    } catch (const std::exception&) {
        return logging::obfuscation::maskSensitiveText(url);
    }
}

}  // namespace tolvan::browser::internals
