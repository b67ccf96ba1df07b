#pragma once

#include "fundamentals/Optional.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>

class QByteArray;

namespace tolvan::file_system {
class Path;
}

namespace tolvan::json {

class Object;

// Reads and writes JSON objects and arrays from and to files and text. Files and buffers are written
// indented by five spaces per level and in 7-bit ASCII (\u escapes). Nothing throws for bad data:
// a false result (or an empty optional) and a log line that never holds the content. Stateless.
class JsonSerializer {
public:
    // An empty file gives a new empty object; a folder or a file that cannot be read is a failure.
    // The out pointer is left as it was on failure.
    static bool readFromFile(Poco::JSON::Object::Ptr& object, const file_system::Path& path);
    static fundamentals::Optional<Object> readFromFile(const file_system::Path& path);

    static bool readFromBuffer(Poco::JSON::Object::Ptr& object, const std::string& text);
    static bool readFromBuffer(Poco::JSON::Object::Ptr& object, const char* text);
    static bool readFromBuffer(Poco::JSON::Object::Ptr& object, const QByteArray& text);
    static bool readFromBuffer(Poco::JSON::Array::Ptr& array, const std::string& text);
    static bool readFromBuffer(Poco::JSON::Array::Ptr& array, const char* text);
    static bool readFromBuffer(Poco::JSON::Array::Ptr& array, const QByteArray& text);

    // Truncates and rewrites the file; a null pointer throws Poco::NullPointerException. Callers
    // that keep state use Serializer::Serialize, which replaces the file only when complete.
    static bool writeToFile(const Poco::JSON::Object::Ptr& object, const file_system::Path& path);
    static bool writeToFile(const Object& object, const file_system::Path& path);

    // The out text changes only on success.
    static bool writeToBuffer(const Poco::JSON::Object::Ptr& object, std::string& text);
    static bool writeToBuffer(const Poco::JSON::Array::Ptr& array, std::string& text);
};

// Whether the file holds a readable JSON object (an empty file counts as an empty object).
bool isValidJsonFile(const file_system::Path& path);

namespace internals {
// The indented, ASCII-only text that files and buffers receive.
std::string serializeForFile(const Poco::JSON::Object& object);
// Writes through a truncating stream; on access denied to a hidden file, unhides it and retries once.
bool writeFile(const Poco::JSON::Object& object, const file_system::Path& path, bool retryHidden);
}  // namespace internals

}  // namespace tolvan::json
