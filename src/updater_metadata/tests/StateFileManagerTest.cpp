#include "updater_metadata/StateFileManager.h"

#include "client_base/ClientIdentity.h"
#include "fundamentals/Version.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tolvan::updater_metadata {
namespace {

class StateFileManagerFixture : public ::testing::Test {
protected:
    void writeStateFixtureFile(const std::string& name, const std::string& text)
    {
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }

    std::string readStateFixtureFile(const std::string& name)
    {
        std::ifstream file(m_folder / name, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    bool stateFixtureFileExists(const std::string& name) { return std::filesystem::exists(m_folder / name); }

    StateFileManager manager() { return StateFileManager(m_folder.string()); }

    test_support::TemporaryDirectory m_folder;
};

TEST_F(StateFileManagerFixture, TheLegacyFileAloneGivesItsVersionWithGenerationSix)
{
    writeStateFixtureFile("version.update", "2.0.80.33\n");
    EXPECT_TRUE(manager().exists());
    EXPECT_EQ(toText(manager().readVersion()), "'2.0.80.33' (generation 6)");
    EXPECT_EQ(manager().readVersion(), (UpdateVersion{fundamentals::Version(2, 0, 80, 33), 6}));
}

TEST_F(StateFileManagerFixture, TheJsonFileIsReadAloneWhereBothExist)
{
    writeStateFixtureFile("version.update", "1.0.0.1\n");
    writeStateFixtureFile("version.update.json", R"({"version": "2.1.0.5", "generation": 7, "state": "Downloaded"})");
    EXPECT_EQ(toText(manager().readVersion()), "'2.1.0.5' (generation 7)");
    EXPECT_EQ(manager().state(), UpdateState::Downloaded);
}

TEST_F(StateFileManagerFixture, TheInProgressMarkerAloneIsNoStateFileButInProgress)
{
    writeStateFixtureFile("version.update.in-progress", "2.0.80.33\n");
    EXPECT_FALSE(manager().exists());
    EXPECT_TRUE(manager().inProgressExistsLegacy());
    EXPECT_EQ(manager().state(), UpdateState::InProgress);
}

TEST_F(StateFileManagerFixture, FailuresCarryTheirTexts)
{
    EXPECT_FALSE(manager().exists());
    EXPECT_EQ(test_support::errorMessageOf([this] { manager().state(); }),
              "Reading state from the version file failed.");
    EXPECT_EQ(test_support::errorMessageOf([this] { manager().readVersion(); }), "Reading legacy version file failed.");
    EXPECT_EQ(test_support::errorMessageOf([this] { manager().setState(UpdateState::Downloaded); }),
              "Tried to set state in non-existent state file.");

    writeStateFixtureFile("version.update.json", R"({"version": "2.1.0.5", "generation": 7, "state": "downloaded"})");
    EXPECT_EQ(test_support::errorMessageOf([this] { manager().state(); }),
              "Unrecognized UpdateState value: downloaded");

    writeStateFixtureFile("version.update.json", "{\"version\": ");
    EXPECT_EQ(test_support::errorMessageOf([this] { manager().readVersion(); }), "Reading version file failed.");
    EXPECT_EQ(test_support::errorMessageOf([this] { manager().state(); }),
              "Reading state from the version file failed.");
}

TEST_F(StateFileManagerFixture, CreateWritesTheOwnVersionToTheLegacyFileAndTheUpdateToTheJsonFile)
{
    test_support::TemporaryDirectory root;
    const std::string nested = (root / "autoupdate").string();
    const StateFileManager created(nested);
    created.create(fundamentals::Version(2, 1, 0, 5), UpdateState::Downloaded);

    std::ifstream legacy(root / "autoupdate" / "version.update", std::ios::binary);
    std::ostringstream legacyText;
    legacyText << legacy.rdbuf();
    EXPECT_EQ(legacyText.str(), fmt::format("{}\n", client_base::tolvanVersion()));

    std::ifstream json(root / "autoupdate" / "version.update.json", std::ios::binary);
    std::ostringstream jsonText;
    jsonText << json.rdbuf();
    Poco::JSON::Parser parser;
    const auto object = parser.parse(jsonText.str()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(object->getValue<std::string>("version"), "2.1.0.5");
    EXPECT_EQ(object->getValue<int>("generation"), 7);
    EXPECT_EQ(object->getValue<std::string>("state"), "Downloaded");
    EXPECT_EQ(object->size(), 3u);
    EXPECT_EQ(created.readVersion(), (UpdateVersion{fundamentals::Version(2, 1, 0, 5), 7}));
}

TEST_F(StateFileManagerFixture, StateChangesKeepTheRecordAndRemoveKeepsTheMarker)
{
    manager().create(fundamentals::Version(3, 0, 1, 2), UpdateState::Downloaded);
    manager().setState(UpdateState::InProgress);
    EXPECT_EQ(manager().state(), UpdateState::InProgress);
    EXPECT_EQ(readStateFixtureFile("version.update.in-progress"), "0.0.0.0\n");
    EXPECT_EQ(manager().readVersion(), (UpdateVersion{fundamentals::Version(3, 0, 1, 2), 7}));

    manager().setState(UpdateState::Downloaded);
    EXPECT_EQ(manager().state(), UpdateState::Downloaded);

    manager().remove();
    EXPECT_FALSE(stateFixtureFileExists("version.update"));
    EXPECT_FALSE(stateFixtureFileExists("version.update.json"));
    EXPECT_TRUE(manager().inProgressExistsLegacy());
    manager().removeInProgressLegacy();
    EXPECT_FALSE(manager().inProgressExistsLegacy());

    manager().createInProgressLegacy(fundamentals::Version(3, 0, 1, 2));
    EXPECT_EQ(readStateFixtureFile("version.update.in-progress"), "3.0.1.2\n");
}

}  // namespace
}  // namespace tolvan::updater_metadata
