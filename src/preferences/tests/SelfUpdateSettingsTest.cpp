/*
 * Checks how self-update records travel between their structs and one shared JSON file, where each
 * key is a component's name followed by a suffix such as Channel or Files. The first test writes
 * the file by hand and reads it through readSelfUpdateSetting; the second writes through
 * writeSelfUpdateSetting and inspects the resulting keys. Both need the fixture's emptied folders
 * and its log capture.
 */
#include "preferences/SelfUpdateSettings.h"
#include "preferences/tests/SettingsTestSupport.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

namespace tolvan::preferences {
namespace {

class SelfUpdateSettingsTest : public testing_support::SettingsFilesTest {};

TEST_F(SelfUpdateSettingsTest, ReadsEachRecordFromItsOwnKeys)
{
    SelfUpdateMountpointSetting mountpoint{"kept", "kept"};
    EXPECT_FALSE(readSelfUpdateSetting("x", mountpoint));
    // Only "x" is complete: "y" has a channel without a version, and "z" has a number for its
    // channel.
    writeText(selfUpdateFilePath(), R"({"xChannel": "master", "xVersion": "1.2.3.4", "yChannel": "master",
        "zChannel": 5, "zVersion": "1", "xFiles": ["a", 1, true], "yFiles": "a",
        "xSymlinks": {"": "t", "l": "", "m": "n"}, "ySymlinks": {"m": 1}})");
    EXPECT_TRUE(readSelfUpdateSetting("x", mountpoint));
    EXPECT_EQ(mountpoint, (SelfUpdateMountpointSetting{"master", "1.2.3.4"}));
    EXPECT_FALSE(readSelfUpdateSetting("y", mountpoint));
    EXPECT_FALSE(readSelfUpdateSetting("z", mountpoint));
    EXPECT_TRUE(
        m_log.contains("The setting 'zChannel' in '" + selfUpdateFilePath() + "' holds 5, which is not a text"));
    // A failed read leaves the caller's record untouched, so the values read for "x" are still
    // there.
    EXPECT_EQ(mountpoint, (SelfUpdateMountpointSetting{"master", "1.2.3.4"}));

    UpdateFiles files;
    EXPECT_TRUE(readSelfUpdateSetting("x", files));
    // List entries that are numbers or truth values become text here, whereas a number as a
    // channel is refused.
    EXPECT_EQ(files.files, (std::vector<std::string>{"a", "1", "true"}));
    EXPECT_FALSE(readSelfUpdateSetting("y", files));
    EXPECT_TRUE(m_log.contains("Could not read update information from: '" + selfUpdateFilePath() + "'."));

    UpdateSymlinks links;
    EXPECT_TRUE(readSelfUpdateSetting("x", links));
    // Entries with an empty link name or an empty target are dropped, which leaves one of the
    // three.
    EXPECT_EQ(links.links, (std::map<std::string, std::string>{{"m", "n"}}));
    EXPECT_FALSE(readSelfUpdateSetting("y", links));
}

TEST_F(SelfUpdateSettingsTest, WritesMergePerComponentAndReplaceUnreadableFiles)
{
    writeSelfUpdateSetting("x", SelfUpdateMountpointSetting{"master", "1.0.0.0"});
    writeSelfUpdateSetting("y", UpdateSymlinks{{{"link", "target"}}});
    writeSelfUpdateSetting("x", UpdateFiles{{"a", "b"}});
    // A second write of the same record replaces the list instead of adding to it.
    writeSelfUpdateSetting("x", UpdateFiles{{"c"}});
    EXPECT_TRUE(m_log.contains("Wrote self-update mountpoint setting 'master / 1.0.0.0' for component x into " +
                               selfUpdateFilePath()));
    EXPECT_TRUE(m_log.contains("Wrote self-update files for component x into " + selfUpdateFilePath()));
    EXPECT_TRUE(m_log.contains("Wrote self-update symbolic links for component y into " + selfUpdateFilePath()));
    const auto object = json::Object::parse(readText(selfUpdateFilePath()));
    ASSERT_TRUE(object.hasValue());
    EXPECT_EQ(object->keys(), (std::vector<std::string>{"xChannel", "xFiles", "xVersion", "ySymlinks"}));
    EXPECT_EQ(object->get<std::vector<std::string>>("xFiles", "test"), std::vector<std::string>{"c"});
    EXPECT_EQ(modeOf(selfUpdateFilePath()), 0644U);

    // Text that does not parse cannot be merged, so the next write starts a new object holding
    // only its own keys.
    writeText(selfUpdateFilePath(), "{broken");
    writeSelfUpdateSetting("x", UpdateFiles{{"d"}});
    EXPECT_EQ(json::Object::parse(readText(selfUpdateFilePath()))->keys(), std::vector<std::string>{"xFiles"});
}

}  // namespace
}  // namespace tolvan::preferences
