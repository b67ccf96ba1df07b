#pragma once

#include <Poco/JSON/Object.h>

#include <cstdint>

namespace tolvan::json {

// An object that saves its state into a JSON object and loads it back with a format version.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void WriteTo(Poco::JSON::Object::Ptr object) const = 0;
    virtual bool ReadFrom(Poco::JSON::Object::Ptr object, std::uint32_t version) = 0;

    // The member "version" as a number; 1 when there is none. A null pointer throws
    // Poco::NullPointerException; a value that is no number lets Poco's conversion error through.
    static std::uint32_t FetchVersion(const Poco::JSON::Object::Ptr& object);
};

}  // namespace tolvan::json
