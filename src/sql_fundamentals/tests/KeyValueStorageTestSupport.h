#pragma once

#include "error_handling/TracedError.h"
#include "preferences/StoragePath.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/LOB.h>
#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvan::sql_fundamentals::key_value_storage::testing_support {

// A storage folder of its own and a credentials key beside it, for every test.
class KeyValueStorageTest : public ::testing::Test {
protected:
    KeyValueStorageTest()
    {
        preferences::StoragePath::setStoragePath(m_folder.string());
        internals::CredentialProtection::setKeyFileForTesting((m_folder / "secrets" / "credentials.key").string());
    }

    // A plain session on the file of a prefix, outside the code under test.
    DatabaseSession rawSession(const std::string& prefix)
    {
        std::filesystem::create_directories(keyValueStorageDbDirectory());
        return DatabaseSession("raw " + prefix, keyValueStorageDbFile(prefix), std::chrono::milliseconds(1000));
    }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        test_support::writeFileContents(path, bytes);
    }
    static std::string readFile(const std::string& path) { return test_support::readFileContents(path); }

    // SQL text goes to the library session; the database session takes entities only.
    static Poco::Data::Session& poco(DatabaseSession& session) { return session; }

    static Poco::Data::BLOB blob(const std::string& bytes)
    {
        return Poco::Data::BLOB(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }

    test_support::TemporaryDirectory m_folder;
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::testing_support
