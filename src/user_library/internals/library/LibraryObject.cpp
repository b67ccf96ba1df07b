#include "user_library/internals/library/LibraryObject.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <exception>
#include <string_view>

namespace tolvan::user_library::internals::library {

namespace {

// The context the JSON layer names in its errors about library entries.
constexpr std::string_view libraryObjectLogToken = "library object";

// Texts are read by hand: the JSON layer's errors quote the whole entry, and the entry holds the
// certificate. Missing or null gives nothing.
fundamentals::Optional<std::string> libraryObjectText(const Poco::JSON::Object& entry, const std::string& field,
                                                      std::string_view context)
{
    if (!entry.has(field) || entry.isNull(field)) {
        return fundamentals::nullOpt;
    }
    const Poco::Dynamic::Var value = entry.get(field);
    if (!value.isString()) {
        throw error_handling::TracedError(
            fmt::format("The value of the field {} cannot be converted to requested type string. {}", field, context));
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
    const auto platform = libraryObjectText(entry, "platform_id", "extract platform in multi library puller");
    const auto externalId = libraryObjectText(entry, "external_id", "extract external id in multi library puller");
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
        object.setCertificate(libraryObjectText(entry, "certificate", libraryObjectLogToken));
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
