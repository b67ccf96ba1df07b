#pragma once

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tolvan::sql_fundamentals::testing_support {

// The tables of the main database that users, release keys, products, languages, play tasks,
// library releases and purchase dates live in, with their constraints and triggers, until the
// main database's own schema creates them.
inline const char* const libraryTablesSchema[] = {
    "CREATE TABLE Users (id INT64 NOT NULL PRIMARY KEY)",
    "CREATE TABLE ReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY, CONSTRAINT CK_ReleaseKeys_key CHECK (trim([key]) <> "
    "'' AND [key] LIKE '_%\\_%_' ESCAPE '\\'))",
    "CREATE TABLE Products (id INTEGER NOT NULL PRIMARY KEY, name TEXT NULL, parentId INTEGER NULL, CONSTRAINT "
    "FK_Products_parentId_Products_id FOREIGN KEY (parentId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE "
    "CASCADE, CONSTRAINT CK_Products_id_parentId CHECK (id <> parentId))",
    "CREATE TABLE Languages (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, code TEXT NOT NULL, "
    "CONSTRAINT UK_Languages_code UNIQUE (code), CONSTRAINT UK_Languages_name UNIQUE (name), CONSTRAINT "
    "CK_Languages_code CHECK (trim(code) <> ''), CONSTRAINT CK_Languages_name CHECK (trim(name) <> ''))",
    "CREATE TABLE PlayTaskTypes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, CONSTRAINT "
    "UK_PlayTaskTypes_type UNIQUE (type), CONSTRAINT CK_PlayTaskTypes_type CHECK (trim(type) <> ''))",
    "CREATE TABLE PlayTasks (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, gameReleaseKey TEXT NOT NULL, userId "
    "INT64 NULL, \"order\" INTEGER NOT NULL, typeId INTEGER NOT NULL, isPrimary BOOLEAN NOT NULL, CONSTRAINT "
    "FK_PlayTasks_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) REFERENCES ReleaseKeys ([key]) ON "
    "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_PlayTasks_typeId_PlayTaskTypes_id FOREIGN KEY (typeId) "
    "REFERENCES PlayTaskTypes (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_PlayTasks_userId_Users_id "
    "FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
    "UK_PlayTasks_gameReleaseKey_userId_order UNIQUE (gameReleaseKey, userId, \"order\"))",
    "CREATE TABLE PlayTaskLaunchParameters (playTaskId INTEGER NOT NULL, executablePath TEXT NULL, commandLineArgs "
    "TEXT NULL, label TEXT NULL, CONSTRAINT FK_PlayTaskLaunchParameters_playTaskId_PlayTasks_id FOREIGN KEY "
    "(playTaskId) REFERENCES PlayTasks (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
    "UK_PlayTaskLaunchParameters_playTaskId UNIQUE (playTaskId))",
    "CREATE TABLE LibraryReleases (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, releaseKey "
    "TEXT NOT NULL, CONSTRAINT FK_LibraryReleases_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES "
    "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_LibraryReleases_userId_Users_id FOREIGN "
    "KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_LibraryReleases_userId_key "
    "UNIQUE (userId, releaseKey))",
    "CREATE TABLE ProductPurchaseDates (gameReleaseKey TEXT NOT NULL, userId INT64 NOT NULL, purchaseDate TEXT NULL, "
    "addedDate TEXT NULL, CONSTRAINT FK_ProductPurchaseDates_gameReleaseKey_ReleaseKeys_key FOREIGN KEY "
    "(gameReleaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
    "FK_ProductPurchaseDates_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
    "CASCADE, CONSTRAINT UK_ProductPurchaseDates_gameReleaseKey_userId UNIQUE (gameReleaseKey, userId))",
    "CREATE TRIGGER PlayTasks_Insert_Abort_WhenPrimaryExists BEFORE INSERT ON PlayTasks FOR EACH ROW WHEN "
    "NEW.isPrimary AND (SELECT COUNT(*) FROM PlayTasks WHERE gameReleaseKey = NEW.gameReleaseKey AND userId = "
    "NEW.userId AND isPrimary) = 1 BEGIN SELECT RAISE(ABORT, 'Cannot insert a play task when another is already the "
    "primary.'); END",
    "CREATE TRIGGER PlayTasks_Update_Abort_WhenPrimaryExists BEFORE UPDATE ON PlayTasks FOR EACH ROW WHEN "
    "NEW.isPrimary AND (SELECT COUNT(*) FROM PlayTasks WHERE gameReleaseKey = NEW.gameReleaseKey AND userId = "
    "NEW.userId AND isPrimary AND \"order\" <> NEW.\"order\") = 1 BEGIN SELECT RAISE(ABORT, 'Cannot update a play task "
    "when another is already the primary.'); END",
    "CREATE TRIGGER PlayTasks_Insert_Abort_WhenOrderExists BEFORE INSERT ON PlayTasks FOR EACH ROW WHEN (SELECT "
    "COUNT(*) FROM PlayTasks WHERE \"order\" = NEW.\"order\" AND gameReleaseKey = NEW.gameReleaseKey AND (userId IS "
    "NULL OR NEW.userId IS NULL OR userId = NEW.userId)) = 1 BEGIN SELECT RAISE(ABORT, 'Cannot insert a play task "
    "when another has that order for the game and user.'); END",
};

// A temporary database file with the library tables and a session on it, foreign keys enforced.
class LibraryTablesTest : public ::testing::Test {
protected:
    LibraryTablesTest()
    {
        execute("PRAGMA foreign_keys = ON");
        for (const char* statement : libraryTablesSchema) {
            execute(statement);
        }
    }

    void execute(const std::string& sql)
    {
        WriteStatement statement(m_session);
        statement << sql, Poco::Data::Keywords::now;
    }

    // The single number the query answers.
    long long number(const std::string& sql)
    {
        Poco::Int64 value = 0;
        ReadStatement statement(m_session);
        statement >> sql, Poco::Data::Keywords::into(value), Poco::Data::Keywords::now;
        return value;
    }

    long long rows(const std::string& table, const std::string& condition = "1")
    {
        return number("SELECT COUNT(*) FROM " + table + " WHERE " + condition);
    }

    // The single text the query answers ("<NULL>" for SQL NULL).
    std::string text(const std::string& sql)
    {
        ReadStatement statement(m_session);
        statement >> sql, Poco::Data::Keywords::now;
        Poco::Data::RecordSet records = statement.records();
        const Poco::Dynamic::Var& value = records.row(0)[0];
        return value.isEmpty() ? "<NULL>" : value.convert<std::string>();
    }

    test_support::TemporaryDirectory m_folder;
    DatabaseSession m_session{"library", (m_folder / "library.db").string(), std::chrono::milliseconds(1000)};
};

}  // namespace tolvan::sql_fundamentals::testing_support
