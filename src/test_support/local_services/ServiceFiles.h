#pragma once

#include "file_system/ReplacementFile.h"
#include "test_support/FileContents.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tolvan::test_support::local_services {

// The services' own files (tokens, keys, the accounts they keep, the client settings they point at
// themselves) are replaced whole, so that a killed service leaves the old file or the new one.
inline void replaceServiceFile(const std::filesystem::path& file, const std::string& bytes, mode_t mode)
{
    file_system::ReplacementFile replacement(file.string());
    if (!replacement.write(bytes) || !replacement.commit(mode)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// A JSON object file that the services add members to: empty when it is missing or empty.
inline Poco::JSON::Object::Ptr readJsonObjectFile(const std::filesystem::path& file)
{
    const std::string text = readFileContents(file);
    if (text.empty()) {
        return new Poco::JSON::Object;
    }
    try {
        Poco::JSON::Object::Ptr object = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        if (object) {
            return object;
        }
    } catch (const Poco::Exception& error) {
        throw std::runtime_error(file.string() + " is not a JSON object: " + error.displayText());
    }
    throw std::runtime_error(file.string() + " is not a JSON object");
}

}  // namespace tolvan::test_support::local_services
