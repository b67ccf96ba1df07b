#include "sql_fundamentals/SchemaVersion.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <fmt/format.h>

#include <cstdint>

namespace tolvan::sql_fundamentals {

using namespace Poco::Data::Keywords;

unsigned fetchVersion(Poco::Data::Session& session)
{
    // user_version is a signed 32-bit header field; its bits are the unsigned version.
    Poco::Int64 stored = 0;
    session << "PRAGMA user_version;", into(stored), Poco::Data::Keywords::now;
    return static_cast<unsigned>(static_cast<std::uint32_t>(stored));
}

void storeVersion(Poco::Data::Session& session, unsigned version)
{
    // The field holds 32 bits: versions above the signed range are written as their bits.
    session << fmt::format("PRAGMA user_version = {}", static_cast<std::int32_t>(version)), Poco::Data::Keywords::now;
}

}  // namespace tolvan::sql_fundamentals
