#include "sql_fundamentals/key_value_storage/internals/KeyValueStorageDbUpgrader.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/key_value_storage/internals/Schema.h"

#include <Poco/Data/LOB.h>
#include <fmt/format.h>

namespace tolvan::sql_fundamentals::key_value_storage::internals {
namespace {

using namespace Poco::Data::Keywords;

void storeSchemaVersion(DatabaseSession& session, unsigned version)
{
    storeVersion(session, version);
}

}  // namespace

KeyValueStorageDbUpgrader<1u>::KeyValueStorageDbUpgrader(DatabaseSession& session)
    : DatabaseUpgrader<1u>(session, "KeyValueStorage DB", &storeSchemaVersion)
{
}

void KeyValueStorageDbUpgrader<1u>::upgrade()
{
    static constexpr std::string_view credentialsKey = "credentials";
    const Poco::Data::BLOB key(reinterpret_cast<const unsigned char*>(credentialsKey.data()), credentialsKey.size());
    try {
        WriteStatement create(session());
        create << std::string(schema_version2::createTableCredentialsKeyValueStorageSql), sql_fundamentals::now;
        // The row moves unchanged: copied into the new table, then removed from the general one.
        WriteStatement copy(session());
        copy << "\nINSERT INTO CredentialsKeyValueStorage SELECT key,value FROM KeyValueStorage WHERE key=?;",
            useRef(key), sql_fundamentals::now;
        WriteStatement remove(session());
        remove << "\nDELETE FROM KeyValueStorage WHERE key=?;\n\t\t", useRef(key), sql_fundamentals::now;
    } catch (const Poco::Exception& error) {
        // The library's error stays the root: a busy or locked file is not a failed upgrade, and
        // the start-up must tell the two apart to leave such a file as it is.
        throw GeneralDatabaseError(fmt::format("Upgrading KeyValueStorageDb from V1 failed. Error {}", error.what()),
                                   error);
    }
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
