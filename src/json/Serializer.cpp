#include "json/Serializer.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "service_library/Logger.h"
#include "json/ISerializable.h"
#include "json/JsonSerializer.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <fcntl.h>
#include <unistd.h>

namespace tolvan::json {
namespace {

using service_library::Logger;

// The new content must be on disk before the rename makes it the file's content.
void flushToDisk(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

template <typename Text>
bool deserializeFromBuffer(ISerializable* serializable, const Text& text)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    if (!JsonSerializer::readFromBuffer(object, text)) {
        return false;
    }
    return serializable->ReadFrom(object, ISerializable::FetchVersion(object));
}

}  // namespace

bool Serializer::Serialize(const Poco::JSON::Object::Ptr& object, const file_system::Path& path)
{
    file_system::createDirectoryForFile(path);
    const file_system::Path temporary = path + std::string_view(".temporary");
    if (object.isNull()) {
        throw Poco::NullPointerException();
    }
    if (!internals::writeFile(*object, temporary, true)) {
        return false;
    }
    flushToDisk(temporary.string());
    try {
        Poco::File(temporary.string()).renameTo(path.string());
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Exception during JSON serialization to file {}", path.string());
        return false;
    }
    return true;
}

bool Serializer::Serialize(const ISerializable* serializable, const file_system::Path& path)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    serializable->WriteTo(object);
    return Serialize(object, path);
}

bool Serializer::SerializeToBuffer(const Poco::JSON::Object::Ptr& object, std::string& text)
{
    return JsonSerializer::writeToBuffer(object, text);
}

bool Serializer::Deserialize(Poco::JSON::Object::Ptr& object, const file_system::Path& path)
{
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
