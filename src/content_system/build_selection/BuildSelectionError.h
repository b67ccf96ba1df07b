#pragma once

#include "content_system_base/ContentSystemErrors.h"

#include <cstdint>
#include <exception>
#include <string>

namespace tolvan::content_system::build_selection {

// Why no build or manifest came out of a builds list: callers treat FetchFailed like a connection
// problem and the others as general failures.
enum class RemoteManifestStatus : std::int32_t {
    // The service knows no builds list for the product, or a build has no manifest location.
    UnknownManifest = 0,
    NoMatchingBuild = 1,
    FetchFailed = 2,
    // An empty list, a failure during selection or an unknown generation.
    Invalid = 3,
};

class BuildSelectionError : public content_system_base::ContentSystemError {
public:
    BuildSelectionError(const std::string& message, RemoteManifestStatus status);
    // Poco's exceptions are standard exceptions too.
    BuildSelectionError(const std::string& message, const std::exception& root, RemoteManifestStatus status);

    RemoteManifestStatus status() const { return m_status; }

private:
    RemoteManifestStatus m_status;
};

// An answer of the content service refused at one of its bounds (its body too long, its text past
// the bounds of an answer): the service's fault, named with the answer and the bound, neither a
// silence of the network nor a list without builds.
class AnswerPastBoundError : public BuildSelectionError {
public:
    explicit AnswerPastBoundError(const std::string& message)
        : BuildSelectionError(message, RemoteManifestStatus::Invalid)
    {
    }
};

}  // namespace tolvan::content_system::build_selection
