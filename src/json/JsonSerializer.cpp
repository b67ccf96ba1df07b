/*
 * Turns files and text buffers into Poco JSON documents and back. File text is parsed directly,
 * whereas buffers pass through parseBoundedText with the limits for answers. Each read then
 * extracts the pointer kind the caller asked for, so a document with another top value fails like
 * broken text. Writing goes through stringify and then utf8Escape, for buffers and files alike.
 * Poco's errors end as a log entry and false, except that writeToFile throws on a null pointer.
 */
#include "json/JsonSerializer.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "service_library/Logger.h"
#include "json/Object.h"
#include "json/TextBounds.h"
#include "json/internals/Utf8Escape.h"

#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <QByteArray>

#include <sstream>

namespace tolvan::json {
namespace {

using service_library::Logger;

// Plain JSON: the library's comment removal also cuts "/*" and "//" out of strings (and takes
// quadratic time), and the client writes no comments.
Poco::Dynamic::Var parseText(const std::string& text)
{
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
    return parser.parse(text);
}

// A buffer is an answer from outside (the backend's, a service's, a CDN's): its document is built
// only once a scan found it within the bounds of such an answer.
template <typename Pointer>
bool readBuffer(Pointer& out, const std::string& text)
{
    try {
        const Poco::Dynamic::Var result = parseBoundedText(text, answerTextBounds, "A JSON answer");
        // The extraction throws when the top value is of another kind, so "[1]" read into an
        // object pointer gives false and leaves the caller's pointer as it was.
        out = result.extract<Pointer>();
        return true;
    } catch (const TextBoundError& e) {
        Logger::Error("Reading generic JSON buffer failed: {}", e.message());
        return false;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Reading generic JSON buffer failed.");
        return false;
    }
}

template <typename Container>
bool writeBuffer(const Poco::SharedPtr<Container>& container, std::string& text)
{
    try {
        if (container.isNull()) {
            // Thrown inside the try, so a null container ends as a warning and false, with the
            // text untouched.
            throw Poco::NullPointerException();
        }
        std::ostringstream stream;
        container->stringify(stream, 5, 5);
        text = internals::utf8Escape(stream.str());
        return true;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not serialize JSON object to buffer.");
        return false;
    }
}

}  // namespace

bool JsonSerializer::readFromFile(Poco::JSON::Object::Ptr& object, const file_system::Path& path)
{
    // A folder, or a file that cannot be opened or read, has no content; taking it for an empty
    // file would let a caller write defaults over a file it failed to read.
    const fundamentals::Optional<std::string> content = file_system::fileContents(path);
    if (!content) {
        Logger::Error("Failed to read the content of file '{}'. It was expected to contain JSON.", path.string());
        return false;
    }
    const std::string& text = *content;
    try {
        // Only a file of zero bytes counts as an empty object; one holding just blanks goes on to
        // the parser.
        if (text.empty()) {
            object = new Poco::JSON::Object();
            return true;
        }
        const Poco::Dynamic::Var result = parseText(text);
        object = result.extract<Poco::JSON::Object::Ptr>();
        return true;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Failed to parse following JSON from file '{}'", path.string());
        return false;
    }
}

fundamentals::Optional<Object> JsonSerializer::readFromFile(const file_system::Path& path)
{
    Poco::JSON::Object::Ptr object;
    if (!readFromFile(object, path) || object.isNull()) {
        return fundamentals::nullOpt;
    }
    return Object(*object);
}

bool JsonSerializer::readFromBuffer(Poco::JSON::Object::Ptr& object, const std::string& text)
{
    return readBuffer(object, text);
}

bool JsonSerializer::readFromBuffer(Poco::JSON::Object::Ptr& object, const char* text)
{
    // The text must be non-null and end with a zero byte, and reading stops at the first one; the
    // QByteArray overload goes by the stored size instead.
    return readBuffer(object, std::string(text));
}

bool JsonSerializer::readFromBuffer(Poco::JSON::Object::Ptr& object, const QByteArray& text)
{
    return readBuffer(object, text.toStdString());
}

bool JsonSerializer::readFromBuffer(Poco::JSON::Array::Ptr& array, const std::string& text)
{
    return readBuffer(array, text);
}

bool JsonSerializer::readFromBuffer(Poco::JSON::Array::Ptr& array, const char* text)
{
    return readBuffer(array, std::string(text));
}

bool JsonSerializer::readFromBuffer(Poco::JSON::Array::Ptr& array, const QByteArray& text)
{
    return readBuffer(array, text.toStdString());
}

bool JsonSerializer::writeToFile(const Poco::JSON::Object::Ptr& object, const file_system::Path& path)
{
    // Checked before the file is opened, so a null pointer cannot empty it. The exception reaches
    // the caller, unlike in writeToBuffer.
    if (object.isNull()) {
        throw Poco::NullPointerException();
    }
    return internals::writeFile(*object, path, true);
}

bool JsonSerializer::writeToFile(const Object& object, const file_system::Path& path)
{
    return internals::writeFile(object.underlying(), path, true);
}

bool JsonSerializer::writeToBuffer(const Poco::JSON::Object::Ptr& object, std::string& text)
{
    return writeBuffer(object, text);
}

bool JsonSerializer::writeToBuffer(const Poco::JSON::Array::Ptr& array, std::string& text)
{
    return writeBuffer(array, text);
}

bool isValidJsonFile(const file_system::Path& path)
{
    Poco::JSON::Object::Ptr object;
    // The answer follows the rules of the read: an empty file passes, and a file whose top value
    // is an array does not.
    return JsonSerializer::readFromFile(object, path);
}

namespace internals {

std::string serializeForFile(const Poco::JSON::Object& object)
{
    std::ostringstream stream;
    object.stringify(stream, 5, 5);
    return utf8Escape(stream.str());
}

bool writeFile(const Poco::JSON::Object& object, const file_system::Path& path, bool retryHidden)
{
    try {
        // The text is built before the stream opens, because trunc empties the file at once: an
        // object that fails to serialize leaves the old content standing.
        const std::string text = serializeForFile(object);
        Poco::FileOutputStream stream(path.string(), std::ios::out | std::ios::trunc);
        stream << text;
        stream.close();
        // Closing writes out what is still buffered, so the state tells the outcome only after it.
        if (!stream.good()) {
            // A full disk or a failing device: the content did not all reach the file.
            Logger::Error("Failed to write JSON to file '{}'.", path.string());
            return false;
        }
        return true;
    } catch (const Poco::FileAccessDeniedException& e) {
        // This handler has to stand before the one for Poco::Exception, its base class, or the
        // retry would never be reached.
        Logger::ExceptionError(e, "Failed to write JSON to file '{}'.", path.string());
        if (retryHidden && file_system::isHidden(path.string())) {
            Logger::Info("The JSON file '{}' is hidden, will attempt to unhide it and retry writing.", path.string());
            file_system::setHidden(path.string(), false);
            // Passing false limits the work to two attempts. The file stays unhidden afterwards,
            // whatever the second one gives.
            return writeFile(object, path, false);
        }
        return false;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Failed to write JSON to file '{}'.", path.string());
        return false;
    }
}

}  // namespace internals
}  // namespace tolvan::json
