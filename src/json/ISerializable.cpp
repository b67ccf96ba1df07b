/*
 * Reads the format version from a JSON object; a member that is present but null still goes to the
 * conversion.
 */
#include "json/ISerializable.h"

#include <Poco/Exception.h>

namespace tolvan::json {

std::uint32_t ISerializable::FetchVersion(const Poco::JSON::Object::Ptr& object)
{
    if (object.isNull()) {
        throw Poco::NullPointerException();
    }
    if (!object->has("version")) {
        return 1;
    }
    return object->get("version").convert<Poco::UInt32>();
}

}  // namespace tolvan::json
