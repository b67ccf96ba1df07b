#pragma once

#include "content_system/Depot.h"
#include "fundamentals/ProductId.h"
#include "security/Signature.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::content_system::internals {

// A depot of the content system: its sizes and the name of its manifest file. The compressed size
// equals the size when the entry gives none.
class ContentSystemDepot : public Depot {
public:
    // Throws ManifestParsingError for a missing "size" or "manifest".
    explicit ContentSystemDepot(const json::Object& object);

    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::string manifest;
};

// A depot of a base game or DLC.
class ProductDepot : public ContentSystemDepot {
public:
    // Throws ManifestParsingError for a missing "productId".
    explicit ProductDepot(const json::Object& object);

    fundamentals::ProductId productId;
};

// The depot of a redistributable dependency, with its installer and the signature of its manifest.
class DependencyDepot : public ContentSystemDepot {
public:
    // Throws ManifestParsingError for a missing "dependencyId" or "signature".
    explicit DependencyDepot(const json::Object& object);

    std::string dependencyId;
    std::string executableArguments;
    std::string executablePath;
    security::Signature signature;
};

std::string toText(const ContentSystemDepot& depot);
std::string toText(const ProductDepot& depot);
std::string toText(const DependencyDepot& depot);
std::ostream& operator<<(std::ostream& stream, const ContentSystemDepot& depot);
std::ostream& operator<<(std::ostream& stream, const ProductDepot& depot);
std::ostream& operator<<(std::ostream& stream, const DependencyDepot& depot);

}  // namespace tolvan::content_system::internals
