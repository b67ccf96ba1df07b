#include "DatabaseTestSupport.h"

#include "sql_fundamentals/ConnectionSettings.h"

#include <filesystem>
#include <string>

namespace {

using namespace tolvan;
using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;

using VacuumBoundTest = DatabaseTest;

// A file with room to compact: many notes, half of them deleted.
void fillAndThin(Poco::Data::Session& session)
{
    session << "BEGIN", sql_fundamentals::now;
    const std::string text(200, 'x');
    for (int id = 1; id <= 20000; ++id) {
        session << "INSERT INTO notes(id, text) VALUES(?, ?)", use(id), bind(text), sql_fundamentals::now;
    }
    session << "COMMIT", sql_fundamentals::now;
    session << "DELETE FROM notes WHERE id % 2 = 0", sql_fundamentals::now;
}

// A compaction past its bound is rolled back whole: the file keeps every note and its size, and
// takes writes as before; one within its bound compacts it.
TEST_F(VacuumBoundTest, ACompactionPastItsBoundLeavesTheFileAsItWasAndOneWithinItCompactsIt)
{
    fillAndThin(m_session);
    const auto before = std::filesystem::file_size(m_path);

    EXPECT_FALSE(sql_fundamentals::vacuum(m_database, std::chrono::milliseconds::zero()));
    EXPECT_EQ(countNotes(), 10000);
    EXPECT_EQ(std::filesystem::file_size(m_path), before);
    std::string integrity;
    m_session << "PRAGMA integrity_check", into(integrity), sql_fundamentals::now;
    EXPECT_EQ(integrity, "ok");
    Note(1, "after").store(m_database);
    EXPECT_EQ(countNotes("text = 'after'"), 1);

    EXPECT_TRUE(sql_fundamentals::vacuum(m_database, std::chrono::minutes(1)));
    EXPECT_LT(std::filesystem::file_size(m_path), before);
    EXPECT_EQ(countNotes(), 10000);
    // Without a bound, as before.
    EXPECT_TRUE(sql_fundamentals::vacuum(m_database));
}

}  // namespace
