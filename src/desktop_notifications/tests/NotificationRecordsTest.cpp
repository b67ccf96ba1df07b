/*
 * Checks the data side of desktop notifications without a service: cards are built directly,
 * turned into JSON by addDesktopNotificationMessage and compared character for character. That
 * text carries the notification type as a number and its keys in alphabetical order, so a
 * renumbered type or renamed key fails here. Game and scan cards take their ids from the
 * process-wide globalDesktopNotificationId, which outlives a test, so tests that depend on it
 * reset it first. The remaining tests cover answer callbacks, corner names, setting messages and
 * the printing of enums.
 */
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/NotificationEnums.h"
#include "error_handling/TracedError.h"

#include <Poco/JSON/Parser.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sstream>
#include <stdexcept>

namespace tolvan::desktop_notifications {
namespace {

// The text must hold a JSON object at its top level; for an array or a bare value extract throws
// instead of returning null.
Poco::SharedPtr<Poco::JSON::Object> recordsParse(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// For tests that compare the text alone; the id the call writes out is dropped, but a game or scan
// card still uses up a counter value.
std::string recordsMessage(const DesktopNotification& card)
{
    std::string id;
    return addDesktopNotificationMessage(card, id);
}

Poco::JSON::Object recordsSound(bool sound)
{
    Poco::JSON::Object object;
    object.set("sound", sound);
    return object;
}

TEST(NotificationRecords, GameAndScanCardsShareOneCounter)
{
    // The counter's present value goes in front of the name and is then raised by one, so starting
    // at 3 gives "3Chess", "4ScanAndImport" and "5Chess".
    testing::resetGlobalDesktopNotificationId(3);
    std::string id;
    const GameNotification chess(NotificationType::GameInstalled, "Chess", "chess.png", recordsSound(false), {});
    EXPECT_EQ(addDesktopNotificationMessage(chess, id),
              R"({"Arguments":{"Data":{"additionalParams":{"sound":false},"gameIcon":"chess.png","gameName":"Chess"},)"
              R"("NotificationId":"3Chess","NotificationType":8},"Command":"AddDesktopNotification"})");
    EXPECT_EQ(id, "3Chess");
    // A scan card has no game name, so its id ends in the fixed text "ScanAndImport" and its data
    // holds the count in place of name and icon.
    const ScanAndImportNotification scan(NotificationType::ScanAndImportSuccess, 5, Poco::JSON::Object(), {});
    EXPECT_EQ(
        addDesktopNotificationMessage(scan, id),
        R"({"Arguments":{"Data":{"additionalParams":{},"importedGamesCount":5},"NotificationId":"4ScanAndImport",)"
        R"("NotificationType":15},"Command":"AddDesktopNotification"})");
    EXPECT_EQ(id, "4ScanAndImport");
    // The same card built again is a new card.
    addDesktopNotificationMessage(chess, id);
    // chess is the same object as before, yet its id moves from 3 to 5: the number is taken when
    // the message is built, not when the card is constructed.
    EXPECT_EQ(id, "5Chess");
}

TEST(NotificationRecords, AFailedScanCarriesNoCount)
{
    testing::resetGlobalDesktopNotificationId(0);
    // The count of 5 is passed in but must not show up in the text, since a failed scan leaves
    // "importedGamesCount" out altogether.
    const ScanAndImportNotification scan(NotificationType::ScanAndImportFailure, 5, Poco::JSON::Object(), {});
    EXPECT_EQ(recordsMessage(scan), R"({"Arguments":{"Data":{"additionalParams":{}},"NotificationId":"0ScanAndImport",)"
                                    R"("NotificationType":16},"Command":"AddDesktopNotification"})");
}

TEST(NotificationRecords, APageCardPassesItsDataOnCompactAndKeepsItsOwnId)
{
    struct Row {
        const char* request;
        const char* arguments;
    };
    // The first row gives "title" before "body" and gets them back sorted, while the space inside
    // "a b" survives: compacting touches the layout, not the strings.
    const Row rows[] = {
        {R"({"NotificationType":1,"NotificationId":"n1","Data":{"title":"Hi","body":"a b"}})",
         R"({"Data":{"body":"a b","title":"Hi"},"NotificationId":"n1","NotificationType":1})"},
        {R"({"NotificationType":2,"NotificationId":"n2"})", R"({"NotificationId":"n2","NotificationType":2})"},
        // A "Data" that is not an object counts as absent.
        {R"({"NotificationType":2,"NotificationId":"n3","Data":"x"})",
         R"({"NotificationId":"n3","NotificationType":2})"},
        {R"({"NotificationType":2,"NotificationId":"n4","Data":null})",
         R"({"NotificationId":"n4","NotificationType":2})"},
        {R"({"NotificationType":2,"NotificationId":"n5","Data":[1]})",
         R"({"NotificationId":"n5","NotificationType":2})"},
    };
    // Any value the page ids could not produce by accident will do; the check after the loop needs
    // it to be still 7.
    testing::resetGlobalDesktopNotificationId(7);
    for (const Row& row : rows) {
        const NotificationFromFrontend card(recordsParse(row.request), {});
        // The card reports FromFrontend whatever number the page sent; the page's own 1 or 2
        // travels on untouched inside "Arguments".
        EXPECT_EQ(card.type(), NotificationType::FromFrontend);
        std::string id;
        // The doubled braces are fmt escapes for single ones, and the lone pair takes the expected
        // arguments of the row.
        EXPECT_EQ(addDesktopNotificationMessage(card, id),
                  fmt::format(R"({{"Arguments":{},"Command":"AddDesktopNotification"}})", row.arguments))
            << row.request;
        EXPECT_EQ(id, card.notificationId());
    }
    // Page cards leave the counter alone.
    EXPECT_EQ(globalDesktopNotificationId.load(), 7u);
}

TEST(NotificationRecords, APageCardThatCannotBeReadIsAMalformedJsonError)
{
    struct Row {
        const char* request;
        const char* text;
    };
    // A missing key has its full wording checked, up to the property name. For a wrong type or a
    // number out of range (300, -1, "x") the row holds just the common prefix, as the detail after
    // it comes from the conversion.
    const Row rows[] = {
        {R"({"NotificationType":300,"NotificationId":"a"})", "JSON malformed. Error: "},
        {R"({"NotificationId":"a"})",
         "JSON malformed. Error: Not found: JSON did not contain property: 'NotificationType'."},
        {R"({"NotificationType":1})",
         "JSON malformed. Error: Not found: JSON did not contain property: 'NotificationId'."},
        {R"({"NotificationType":"x","NotificationId":"a"})", "JSON malformed. Error: "},
        {R"({"NotificationType":-1,"NotificationId":"a"})", "JSON malformed. Error: "},
    };
    for (const Row& row : rows) {
        try {
            NotificationFromFrontend card(recordsParse(row.request), {});
            // Reached when the constructor accepts the request. It records a failure without
            // throwing, so the loop goes on to the next row.
            ADD_FAILURE() << row.request;
        } catch (const error_handling::TracedError& error) {
            EXPECT_THAT(error.message(), ::testing::StartsWith(row.text)) << row.request;
            EXPECT_THAT(error.message(), ::testing::EndsWith(".")) << row.request;
        }
    }
    // A null object is reported with the same error type as bad content, so callers need one catch
    // for both.
    EXPECT_THROW(NotificationFromFrontend(nullptr, {}), error_handling::TracedError);
}

TEST(NotificationRecords, TheCallbackReceivesTheAnswerAndCanBeReplaced)
{
    std::vector<Response> first;
    std::vector<Response> second;
    // The callbacks keep references to the vectors, which are therefore declared before the card
    // and outlive it.
    GameNotification card(NotificationType::GameUpdated, "Go", "", Poco::JSON::Object(),
                          [&first](Response r) { first.push_back(r); });
    card.handleResponse(Response::Accepted);
    card.setCallbackResponse([&second](Response r) { second.push_back(r); });
    card.handleResponse(Response::Removed);
    // An empty callback is a valid setting: the Declined answer that follows is dropped without a
    // throw and appears in neither vector.
    card.setCallbackResponse({});
    card.handleResponse(Response::Declined);
    EXPECT_THAT(first, ::testing::ElementsAre(Response::Accepted));
    EXPECT_THAT(second, ::testing::ElementsAre(Response::Removed));
}

TEST(NotificationRecords, LocationsAndTheirTexts)
{
    const std::pair<const char*, DesktopNotificationsLocation> rows[] = {
        {"top_left", DesktopNotificationsLocation::TopLeft},
        {"top_right", DesktopNotificationsLocation::TopRight},
        {"bottom_right", DesktopNotificationsLocation::BottomRight},
        {"bottom_left", DesktopNotificationsLocation::BottomLeft},
    };
    for (const auto& [text, location] : rows) {
        EXPECT_EQ(stringToLocation(text), location);
        EXPECT_EQ(locationToString(location), text);
    }
    // Matching is exact: a different case, an empty text, a space for the underscore and a
    // trailing space are each refused, and the message repeats the text as given.
    for (const char* text : {"Top_Right", "", "top right", "top_right "}) {
        try {
            stringToLocation(text);
            ADD_FAILURE() << text;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), std::string("Unrecognized DesktopNotificationsLocation value: ") + text);
        }
    }
    try {
        // 4 names none of the four corners, so there is no text to return; the error carries the
        // number instead.
        locationToString(static_cast<DesktopNotificationsLocation>(4));
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognised conversion of the strong enumeration type "
                                   "DesktopNotificationsLocation(4) to its weak type mapping.");
    }
}

TEST(NotificationRecords, SettingMessagesToThePage)
{
    EXPECT_EQ(
        locationChangeMessage(DesktopNotificationsLocation::TopRight),
        R"({"Arguments":{"horizontal":"right","vertical":"top"},"Command":"ChangeDesktopNotificationsConfiguration"})");
    EXPECT_EQ(
        locationChangeMessage(DesktopNotificationsLocation::BottomLeft),
        R"({"Arguments":{"horizontal":"left","vertical":"bottom"},"Command":"ChangeDesktopNotificationsConfiguration"})");
    // Unlike locationToString, this function does not throw on an unknown corner; it sends the
    // command with empty arguments.
    EXPECT_EQ(locationChangeMessage(static_cast<DesktopNotificationsLocation>(9)),
              R"({"Arguments":{},"Command":"ChangeDesktopNotificationsConfiguration"})");
    EXPECT_EQ(languageChangeMessage("de-DE"),
              R"({"Arguments":{"languageCode":"de-DE"},"Command":"ChangeNotificationsLanguage"})");
    // 255 has to appear as a JSON number, not as a character or a quoted string.
    EXPECT_EQ(volumeChangeMessage(255), R"({"Arguments":{"volume":255},"Command":"ChangeNotificationsVolume"})");
}

TEST(NotificationRecords, TypesAndResponsesPrintAsTheirNames)
{
    // This value prints as "ScanAndImportSuccess" and not under its own enumerator, so anything
    // that searches printed text for it must use that name.
    EXPECT_EQ(fmt::format("{}", NotificationType::GameImportSuccess), "ScanAndImportSuccess");
    EXPECT_EQ(fmt::format("{}", NotificationType::GameCloudStorageSyncedFailed), "GameCloudStorageSyncedFailed");
    std::ostringstream stream;
    stream << Response::Declined;
    EXPECT_EQ(stream.str(), "Declined");
    try {
        (void)fmt::format("{}", static_cast<NotificationType>(50));
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Unrecognised conversion of the strong enumeration type NotificationType(50) to its weak type mapping.");
    }
}

}  // namespace
}  // namespace tolvan::desktop_notifications
