/*
 * Tests two guards that undo their effect at the end of a scope: one ends a Qt connection, the
 * other leaves a QSettings group. Both log when they finish, so the capture is opened before them
 * and read after the inner blocks have closed.
 */
#include "fundamentals/AutoQtConnection.h"
#include "fundamentals/GroupOpener.h"

#include "LogMessages.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvan::fundamentals {
namespace {

using service_library::LogCapture;
using ::testing::ElementsAre;
using testing::logMessages;

TEST(AutoQtConnectionTest, DisconnectsWhenDestroyed)
{
    LogCapture capture;
    QObject object;
    int calls = 0;
    {
        const AutoQtConnection connection(
            "name watcher", QObject::connect(&object, &QObject::objectNameChanged, [&calls] { ++calls; }));
        object.setObjectName("first");
        EXPECT_EQ(calls, 1);
    }
    // The name changes again and the signal is emitted, so the count stays at 1 only because the
    // connection is gone.
    object.setObjectName("second");
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(logMessages(capture), ElementsAre("Executing 'name watcher'."));
}

TEST(GroupOpenerTest, KeysResolveUnderTheGroupWhileItIsOpen)
{
    const test_support::TemporaryDirectory directory;
    QSettings settings(QString::fromStdString((directory / "settings.ini").string()), QSettings::IniFormat);
    LogCapture capture;
    {
        const GroupOpener accounts(QStringLiteral("Accounts"), settings);
        settings.setValue("user", "alice");
        {
            const GroupOpener nested(QStringLiteral("Recent"), settings);
            // Open groups join into a prefix, so this value is stored as "Accounts/Recent/count".
            settings.setValue("count", 2);
            EXPECT_EQ(settings.group(), "Accounts/Recent");
        }
        EXPECT_EQ(settings.group(), "Accounts");
        EXPECT_EQ(settings.value("user").toString(), "alice");
    }
    // With both groups closed, keys need their full path again, and a bare "user" is not found.
    EXPECT_EQ(settings.group(), "");
    EXPECT_EQ(settings.value("Accounts/user").toString(), "alice");
    EXPECT_EQ(settings.value("Accounts/Recent/count").toInt(), 2);
    EXPECT_FALSE(settings.contains("user"));
    // QSettings leaves the group entered last, so Recent has to close before Accounts; reverse
    // destruction order gives that.
    EXPECT_THAT(logMessages(capture),
                ElementsAre("Opening Group: Accounts", "Opening Group: Recent", "Executing 'Closing Group: Recent'.",
                            "Executing 'Closing Group: Accounts'."));
}

}  // namespace
}  // namespace tolvan::fundamentals
