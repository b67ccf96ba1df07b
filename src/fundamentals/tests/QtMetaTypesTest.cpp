/*
 * Checks that registerQtMetaTypes makes a set of C++ types known to Qt under the names that signal
 * signatures and lookups spell. One test finds types by name, one carries values through QVariant,
 * and one sends a value over a queued connection. The sender and receiver classes serve that last
 * test. Because they carry Q_OBJECT in a source file, the moc output is included at the very end.
 */
#include "fundamentals/QtMetaTypes.h"

#include <QAssociativeIterable>
#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan {

// A sender whose signal signature spells the platform type the short way older code does.
class PlatformSender : public QObject {
    Q_OBJECT
signals:
    void platformChanged(fundamentals::SupportedPlatform platform);
};

class PlatformReceiver : public QObject {
    Q_OBJECT
public:
    // Filled when the slot runs, so an empty vector shows that delivery is still pending.
    std::vector<std::string> received;
public slots:
    void onPlatformChanged(fundamentals::SupportedPlatform platform) { received.push_back(platform.str()); }
};

namespace fundamentals {
namespace {

using namespace literals;

struct Registration {
    const char* name;
    QMetaType type;
};

TEST(QtMetaTypesTest, EveryRegisteredNameFindsItsType)
{
    // The second call shows that registering again leaves the lookups below intact.
    registerQtMetaTypes();
    registerQtMetaTypes();
    // Qt matches type names as text, so one type appears here under several spellings, and each
    // spelling has to lead to the same QMetaType.
    const std::vector<Registration> registrations{
        {"Poco::JSON::Object", QMetaType::fromType<Poco::JSON::Object>()},
        {"std::string", QMetaType::fromType<std::string>()},
        {"StringMap", QMetaType::fromType<StringMap>()},
        {"std::map<std::string,std::string>", QMetaType::fromType<StringMap>()},
        {"tolvan::fundamentals::Optional< ::QString>", QMetaType::fromType<Optional<QString>>()},
        {"fundamentals::Optional< ::QString>", QMetaType::fromType<Optional<QString>>()},
        {" ::QMap< ::QString, ::QString>", QMetaType::fromType<QMap<QString, QString>>()},
        {"tolvan::fundamentals::ReturnCode", QMetaType::fromType<ReturnCode>()},
        {"fundamentals::ReturnCode", QMetaType::fromType<ReturnCode>()},
        {"tolvan::fundamentals::chrono_algorithms::EpochTimePoint",
         QMetaType::fromType<chrono_algorithms::EpochTimePoint>()},
        {"fundamentals::chrono_algorithms::EpochTimePoint", QMetaType::fromType<chrono_algorithms::EpochTimePoint>()},
        {"chrono_algorithms::EpochTimePoint", QMetaType::fromType<chrono_algorithms::EpochTimePoint>()},
        {"std::uint32_t", QMetaType::fromType<std::uint32_t>()},
        {"tolvan::fundamentals::SupportedPlatform", QMetaType::fromType<SupportedPlatform>()},
        {"fundamentals::SupportedPlatform", QMetaType::fromType<SupportedPlatform>()},
    };
    for (const Registration& registration : registrations) {
        // Normalizing drops optional blanks, as in " ::QMap< ::QString, ::QString>", so the lookup
        // uses the spelling that Qt itself works with.
        const QMetaType found = QMetaType::fromName(QMetaObject::normalizedType(registration.name));
        EXPECT_TRUE(found.isValid()) << registration.name;
        EXPECT_EQ(found, registration.type) << registration.name;
    }
    // std::uint32_t is an alias of unsigned int, so the name must lead to Qt's built-in id and not
    // to a new one.
    EXPECT_EQ(QMetaType::fromName("std::uint32_t").id(), QMetaType::UInt);
}

TEST(QtMetaTypesTest, RegisteredValuesTravelInVariants)
{
    registerQtMetaTypes();
    const QVariant platform = QVariant::fromValue("steam"_platform);
    EXPECT_EQ(platform.value<SupportedPlatform>().str(), "steam");
    const QVariant map = QVariant::fromValue(StringMap{{"a", "1"}});
    // The view lets code walk the map without knowing its C++ type.
    EXPECT_TRUE(map.canView<QAssociativeIterable>());
    EXPECT_EQ(map.value<StringMap>().at("a"), "1");
    const QVariant optional = QVariant::fromValue(Optional<QString>(QStringLiteral("x")));
    EXPECT_EQ(*optional.value<Optional<QString>>(), QStringLiteral("x"));
}

TEST(QtMetaTypesTest, QueuedSignalNamingTheShortPlatformTypeConnectsAndDelivers)
{
    // QCoreApplication keeps a reference to argc, so the variable has to outlive it.
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    registerQtMetaTypes();
    PlatformSender sender;
    PlatformReceiver receiver;
    // String-based connects compare the signatures as text, so the signal and the slot must spell
    // the parameter type alike.
    const QMetaObject::Connection connection =
        QObject::connect(&sender, SIGNAL(platformChanged(fundamentals::SupportedPlatform)), &receiver,
                         SLOT(onPlatformChanged(fundamentals::SupportedPlatform)), Qt::QueuedConnection);
    ASSERT_TRUE(connection);
    emit sender.platformChanged("epic"_platform);
    // Emitting over a queued connection just posts an event holding a copy of the argument.
    EXPECT_TRUE(receiver.received.empty());
    // Delivers the posted slot call directly, so no event loop has to run.
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    EXPECT_EQ(receiver.received, std::vector<std::string>{"epic"});
}

}  // namespace
}  // namespace fundamentals
}  // namespace tolvan

#include "QtMetaTypesTest.moc"
