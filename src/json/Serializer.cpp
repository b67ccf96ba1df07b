/*
 * Saves JSON objects by replacing whole files, and loads objects from files and buffers through
 * JsonSerializer. A save prepares the directory, renders the complete text in memory, then writes
 * and commits a ReplacementFile. An ISerializable fills a fresh object through WriteTo before a
 * save; on a load the text is parsed first, and ReadFrom then gets the object with its fetched
 * version.
 */
#include "json/Serializer.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "file_system/ReplacementFile.h"
#include "service_library/Logger.h"
#include "json/ISerializable.h"
#include "json/JsonSerializer.h"

#include <Poco/Exception.h>

#include <cstring>

namespace tolvan::json {
namespace {

using service_library::Logger;

// The object must not be null, since it is dereferenced unchecked; the public overloads test it
// before calling.
bool serializeReplacing(const Poco::JSON::Object::Ptr& object, const file_system::Path& path, mode_t mode)
{
    std::string text;
    try {
        // Rendering comes before the replacement file is created, so a value that cannot be
        // rendered leaves the target alone. Only Poco exceptions become a false result; others,
        // such as a failed allocation, reach the caller.
        text = internals::serializeForFile(*object);
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Failed to write JSON to file '{}'.", path.string());
        return false;
    }
    file_system::ReplacementFile file(path.string());
    // The commit runs only after a successful write, so partial text never takes the target's
    // place.
    if (!file.write(text) || !file.commit(mode)) {
        Logger::Error("Failed to write JSON to file '{}': {}.", path.string(), std::strerror(file.error()));
        return false;
    }
    return true;
}

template <typename Text>
bool deserializeFromBuffer(ISerializable* serializable, const Text& text)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    // When parsing fails, ReadFrom is not called and the serializable stays as it was. A false
    // result can therefore mean unreadable text or a refusal by ReadFrom itself.
    if (!JsonSerializer::readFromBuffer(object, text)) {
        return false;
    }
    return serializable->ReadFrom(object, ISerializable::FetchVersion(object));
}

}  // namespace

bool Serializer::Serialize(const Poco::JSON::Object::Ptr& object, const file_system::Path& path)
{
    file_system::createDirectoryForFile(path);
    if (object.isNull()) {
        throw Poco::NullPointerException();
    }
    // A file that holds secrets must not become readable by others when it is rewritten.
    return serializeReplacing(object, path, file_system::permissionsOr(path.string(), 0644));
}

bool Serializer::Serialize(const Poco::JSON::Object::Ptr& object, const file_system::Path& path, std::uint32_t mode)
{
    file_system::createDirectoryForFile(path);
    if (object.isNull()) {
        throw Poco::NullPointerException();
    }
    // The given mode wins over the permissions of an existing file: one at 0644 saved with 0600
    // ends at 0600.
    return serializeReplacing(object, path, static_cast<mode_t>(mode));
}

bool Serializer::Serialize(const ISerializable* serializable, const file_system::Path& path)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    serializable->WriteTo(object);
    // This takes the overload without a mode, so the permissions of a replaced file carry over.
    return Serialize(object, path);
}

bool Serializer::SerializeToBuffer(const Poco::JSON::Object::Ptr& object, std::string& text)
{
    return JsonSerializer::writeToBuffer(object, text);
}

bool Serializer::Deserialize(Poco::JSON::Object::Ptr& object, const file_system::Path& path)
{
    // The existence test also passes for a directory, so the second test is what turns one away.
    if (!file_system::fileOrDirectoryExists(path) || file_system::directoryExists(path)) {
        Logger::Error("File does not exist or directory path was passed to Serializer::Deserialize ('{}')",
                      path.string());
        return false;
    }
    return JsonSerializer::readFromFile(object, path);
}

bool Serializer::Deserialize(ISerializable* serializable, const file_system::Path& path)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    // An empty file succeeds with an empty object, so ReadFrom can be called with no members
    // present.
    if (!Deserialize(object, path)) {
        return false;
    }
    return serializable->ReadFrom(object, ISerializable::FetchVersion(object));
}

bool Serializer::DeserializeFromBuffer(Poco::JSON::Object::Ptr& object, const std::string& text)
{
    return JsonSerializer::readFromBuffer(object, text);
}

bool Serializer::DeserializeFromBuffer(Poco::JSON::Object::Ptr& object, const char* text)
{
    return JsonSerializer::readFromBuffer(object, text);
}

bool Serializer::DeserializeFromBuffer(Poco::JSON::Object::Ptr& object, const QByteArray& text)
{
    return JsonSerializer::readFromBuffer(object, text);
}

bool Serializer::DeserializeFromBuffer(Poco::JSON::Array::Ptr& array, const std::string& text)
{
    return JsonSerializer::readFromBuffer(array, text);
}

bool Serializer::DeserializeFromBuffer(ISerializable* serializable, const std::string& text)
{
    return deserializeFromBuffer(serializable, text);
}

bool Serializer::DeserializeFromBuffer(ISerializable* serializable, const QByteArray& text)
{
    return deserializeFromBuffer(serializable, text);
}

}  // namespace tolvan::json
