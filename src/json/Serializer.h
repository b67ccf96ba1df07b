#pragma once

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>

class QByteArray;

namespace tolvan::file_system {
class Path;
}

namespace tolvan::json {

class ISerializable;

// The JSON file operations for state that must survive a crash: a file is written to a new
// temporary file of a unique name beside it and renamed over the target only once complete and on
// disk, so readers see the old or the new content, never a part. Stateless.
class Serializer {
public:
    // The file keeps the permissions of the file it replaces; a new file gets 0644.
    static bool Serialize(const Poco::JSON::Object::Ptr& object, const file_system::Path& path);
    // The file gets the permission bits `mode` (0600 for a file that holds secrets).
    static bool Serialize(const Poco::JSON::Object::Ptr& object, const file_system::Path& path, std::uint32_t mode);
    static bool Serialize(const ISerializable* serializable, const file_system::Path& path);
    static bool SerializeToBuffer(const Poco::JSON::Object::Ptr& object, std::string& text);

    // A missing path or a directory is refused with an error line.
    static bool Deserialize(Poco::JSON::Object::Ptr& object, const file_system::Path& path);
    static bool Deserialize(ISerializable* serializable, const file_system::Path& path);
    static bool DeserializeFromBuffer(Poco::JSON::Object::Ptr& object, const std::string& text);
    static bool DeserializeFromBuffer(Poco::JSON::Object::Ptr& object, const char* text);
    static bool DeserializeFromBuffer(Poco::JSON::Object::Ptr& object, const QByteArray& text);
    static bool DeserializeFromBuffer(Poco::JSON::Array::Ptr& array, const std::string& text);
    static bool DeserializeFromBuffer(ISerializable* serializable, const std::string& text);
    static bool DeserializeFromBuffer(ISerializable* serializable, const QByteArray& text);
};

}  // namespace tolvan::json
