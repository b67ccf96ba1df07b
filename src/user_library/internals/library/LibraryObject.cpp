#include "user_library/internals/library/LibraryObject.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <exception>

namespace tolvan::user_library::internals::library {

namespace {

// The context the JSON layer names in its errors about library entries.
constexpr std::string_view libraryObjectLogToken = "library object";

// Read by hand: the JSON layer's errors quote the whole entry, and the entry holds the certificate.
fundamentals::Optional<std::string> libraryObjectCertificateOf(const Poco::JSON::Object& entry)
{
    if (!entry.has("certificate") || entry.isNull("certificate")) {
        return fundamentals::nullOpt;
    }
    const Poco::Dynamic::Var value = entry.get("certificate");
    if (!value.isString()) {
        throw error_handling::TracedError(
            fmt::format("The value of the field certificate is not a text. {}", libraryObjectLogToken));
    }
    return value.extract<std::string>();
}

}  // namespace

LibraryObject::LibraryObject(fundamentals::GameReleaseKey gameReleaseKey,
                             fundamentals::Optional<std::string> certificate)
    : m_gameReleaseKey(std::move(gameReleaseKey)), m_certificate(std::move(certificate))
{
}

LibraryObject::~LibraryObject() = default;

LibraryObject LibraryObject::fromJson(const Poco::JSON::Object& entry)
{
    const auto platform = json::extractOptionalField<std::string, error_handling::TracedError>(
        "extract platform in multi library puller", entry, "platform_id");
    const auto externalId = json::extractOptionalField<std::string, error_handling::TracedError>(
        "extract external id in multi library puller", entry, "external_id");
    if (!platform.hasValue() || !externalId.hasValue()) {
        throw error_handling::TracedError("Invalid LibraryObject doesn't contain grk data.");
    }
    return fromJson(fundamentals::GameReleaseKey(fundamentals::SupportedPlatform(*platform), *externalId), entry);
}

LibraryObject LibraryObject::fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& entry)
{
    try {
        LibraryObject object;
        object.setGameReleaseKey(key);
        object.setCertificate(libraryObjectCertificateOf(entry));
        return object;
    } catch (const std::exception& error) {
        throw error_handling::TracedError(
            "LibraryObjectJsonParser reported problem while parsing json for game " + key.str(), error);
    }
}

bool LibraryObject::operator==(const LibraryObject& other) const
{
    return m_certificate == other.m_certificate;
}

}  // namespace tolvan::user_library::internals::library
