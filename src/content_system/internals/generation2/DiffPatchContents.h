#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/OperatingSystem.h"

#include <Poco/JSON/Object.h>

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::content_system::internals::generation2 {

// A diff-patch manifest between two builds, with the hash-derived link of its file, under whose
// base the patch depots' manifests lie. A plain value.
class RawDiffPatchInformation {
public:
    RawDiffPatchInformation(const Poco::JSON::Object& manifest, unsigned long long fromBuildId,
                            unsigned long long toBuildId, std::string link);

    Poco::JSON::Object manifest() const { return m_manifest; }
    unsigned long long fromBuildId() const { return m_fromBuildId; }
    unsigned long long toBuildId() const { return m_toBuildId; }
    std::string link() const { return m_link; }

private:
    Poco::JSON::Object m_manifest;
    unsigned long long m_fromBuildId;
    unsigned long long m_toBuildId;
    std::string m_link;
};

// Adds the patch files of every patch depot that matches the system, the bitness and the language
// to the contents, whose product must be the manifest's base product. Throws ManifestParsingError
// before any download when the manifest names another product or other builds, or an algorithm
// other than "xdelta3".
void fillDiffPatchContents(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                           const fundamentals::PauseSignal& pauseSignal,
                           const fundamentals::language::Language& language, const RawDiffPatchInformation& information,
                           ProductContents& contents, const fundamentals::platform::OperatingSystem& system,
                           const fundamentals::platform::OsBitness& bitness);

}  // namespace tolvan::content_system::internals::generation2
