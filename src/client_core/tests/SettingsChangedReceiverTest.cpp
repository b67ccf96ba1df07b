/*
 * Feeds settings actions through the real publisher and registry and checks which signals
 * SettingsChangedReceiver emits for them. A table pairs each action with the expected signals,
 * written as text. For each row a new recorder is connected to the one shared receiver, the action
 * is published, the registry is serviced and the recorded text is compared. The connections are
 * cut at the end of each row, because they refer to a recorder that is about to be destroyed.
 */
#include "client_core/SettingsChangedReceiver.h"

#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"

#include <gtest/gtest.h>

#include <QTime>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

namespace communication = tolvan::communication;
using tolvan::fundamentals::language::Language;

// Connects every signal of the receiver and records "<signal> <value>".
class SettingsReceiverRecorder {
public:
    // The connected lambdas hold a pointer to this recorder and nothing here disconnects them, so
    // the caller must do it before the recorder goes away.
    explicit SettingsReceiverRecorder(SettingsChangedReceiver& receiver)
    {
        // Builds the handler for a bool signal. The inner lambda copies this and the name pointer,
        // so it stays valid after the constructor returns; the names must be string literals,
        // which live as long as the program.
        auto flag = [this](const char* name) {
            return [this, name](bool value) { emitted.push_back(std::string(name) + (value ? " true" : " false")); };
        };
        QObject::connect(&receiver, &SettingsChangedReceiver::bandwidthLimitEnabledChanged, flag("bandwidthEnabled"));
        QObject::connect(&receiver, &SettingsChangedReceiver::bandwidthLimitValueChanged,
                         [this](tolvan::fundamentals::Optional<tolvan::http::BytesPerSecond> value) {
                             // An empty optional is recorded as "none", which keeps a removed
                             // limit apart from a limit of 0.
                             emitted.push_back("bandwidthValue " +
                                               (value ? std::to_string(value->bytesPs()) : std::string("none")));
                         });
        QObject::connect(&receiver, &SettingsChangedReceiver::scheduleLimitsChanged, flag("scheduleLimits"));
        // QTime's default text form has seconds and leading zeros, so 8:30 is recorded as "start
        // 08:30:00".
        QObject::connect(&receiver, &SettingsChangedReceiver::bandwidthLimitScheduleStartChanged,
                         [this](const QTime& time) { emitted.push_back("start " + time.toString().toStdString()); });
        QObject::connect(&receiver, &SettingsChangedReceiver::bandwidthLimitScheduleStopChanged,
                         [this](const QTime& time) { emitted.push_back("stop " + time.toString().toStdString()); });
        QObject::connect(&receiver, &SettingsChangedReceiver::notificationsVolumeChanged,
                         [this](std::uint32_t volume) { emitted.push_back("volume " + std::to_string(volume)); });
        QObject::connect(&receiver, &SettingsChangedReceiver::desktopNotificationsPositionChanged,
                         [this](const std::string& position) { emitted.push_back("position " + position); });
        QObject::connect(&receiver, &SettingsChangedReceiver::notifDownloadStatusChanged, flag("downloadStatus"));
        QObject::connect(&receiver, &SettingsChangedReceiver::notifSoundDownloadStatusChanged, flag("soundStatus"));
        QObject::connect(&receiver, &SettingsChangedReceiver::featureAutoUpdateGamesChanged, flag("autoUpdate"));
        QObject::connect(&receiver, &SettingsChangedReceiver::pauseDownloadsWhenPlayingChanged,
                         flag("pauseWhenPlaying"));
        QObject::connect(&receiver, &SettingsChangedReceiver::languageChanged, [this](const Language& language) {
            // The object is kept beside its code, so the test can also compare it as a Language
            // and not only as text.
            languages.push_back(language);
            emitted.push_back("language " + language.code());
        });
        QObject::connect(&receiver, &SettingsChangedReceiver::featureCloudSavesChanged, flag("cloudSaves"));
    }

    std::vector<std::string> emitted;
    std::vector<Language> languages;
};

struct SettingsReceiverRow {
    // A factory and not the action itself: the table is filled from an initializer list, which
    // copies its elements, and a unique_ptr cannot be copied.
    std::function<std::unique_ptr<communication::Action>()> action;
    // An empty list means that the action must cause no signal at all.
    std::vector<std::string> expected;
};

// The arguments are captured by value, so the factory can be called after the table's temporaries
// are gone and makes a new action on each call.
template <typename ActionType, typename... Args>
std::function<std::unique_ptr<communication::Action>()> settingsAction(Args... args)
{
    return [args...] { return std::unique_ptr<communication::Action>(std::make_unique<ActionType>(args...)); };
}

TEST(SettingsChangedReceiver, EveryHandledSettingBecomesItsOneSignalWithTheNewValue)
{
    using Bytes = tolvan::http::BytesPerSecond;
    // Values must come through unchanged, for example 1048576 bytes per second as "bandwidthValue
    // 1048576". The last two rows are actions for which the receiver has no signal; they expect
    // silence. A new signal needs both a connection in the recorder and a row here.
    const std::vector<SettingsReceiverRow> rows = {
        {settingsAction<communication::BandwidthLimitEnabledChangedAction>(true), {"bandwidthEnabled true"}},
        {settingsAction<communication::BandwidthLimitValueChangedAction>(tolvan::fundamentals::Optional<Bytes>()),
         {"bandwidthValue none"}},
        {settingsAction<communication::BandwidthLimitValueChangedAction>(
             tolvan::fundamentals::Optional<Bytes>(Bytes(1048576))),
         {"bandwidthValue 1048576"}},
        {settingsAction<communication::ScheduleLimitsChangedAction>(false), {"scheduleLimits false"}},
        {settingsAction<communication::BandwidthLimitScheduleStartChangedAction>(
             communication::TimeOfDay(QTime(8, 30))),
         {"start 08:30:00"}},
        {settingsAction<communication::BandwidthLimitScheduleStopChangedAction>(communication::TimeOfDay(QTime(17, 5))),
         {"stop 17:05:00"}},
        {settingsAction<communication::NotificationsSoundVolumeChangedAction>(std::uint32_t{70}), {"volume 70"}},
        {settingsAction<communication::DesktopNotificationsPositionChangedAction>(std::string("topRight")),
         {"position topRight"}},
        {settingsAction<communication::NotifDownloadStatusChangedAction>(true), {"downloadStatus true"}},
        {settingsAction<communication::NotifSoundDownloadStatusChangedChangedAction>(false), {"soundStatus false"}},
        {settingsAction<communication::FeatureAutoUpdateGamesChangedAction>(true), {"autoUpdate true"}},
        {settingsAction<communication::PauseDownloadsWhenPlayingChangedAction>(true), {"pauseWhenPlaying true"}},
        {settingsAction<communication::LanguageCodeChangedAction>(std::string("de-DE")), {"language de-DE"}},
        {settingsAction<communication::FeatureCloudSavesChangedAction>(false), {"cloudSaves false"}},
        {settingsAction<communication::InstallationPathChangedAction>(std::string("/games")), {}},
        {settingsAction<communication::ShowLibraryAction>(), {}},
    };
    auto& registry = communication::ClientMonitorRegistry::Instance();
    // Empties the shared registry before the receiver exists, so actions queued by earlier tests
    // cannot add signals to the first row.
    registry.serviceCalls();
    SettingsChangedReceiver receiver;
    communication::ActionPublisher publisher;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // A new recorder for each row starts with empty lists, so signals of earlier rows cannot
        // satisfy or spoil the comparison.
        SettingsReceiverRecorder recorder(receiver);
        publisher.publishAction(rows[index].action());
        EXPECT_TRUE(recorder.emitted.empty()) << "row " << index << ": nothing before the registry's pass";
        registry.serviceCalls();
        // Comparing the whole list also catches a second signal, or the signal of another setting,
        // sent along with the right one.
        EXPECT_EQ(recorder.emitted, rows[index].expected) << "row " << index;
        // Only the language row fills this list, so the other rows skip the check; a further row
        // with another language would need its own expected value.
        if (!recorder.languages.empty()) {
            EXPECT_EQ(recorder.languages.front(), Language("de-DE"));
        }
        // The null arguments match every signal and every receiver. Without this, the next row's
        // signal would also call the lambdas of the recorder destroyed at the end of this pass.
        QObject::disconnect(&receiver, nullptr, nullptr, nullptr);
    }
}

}  // namespace
}  // namespace TolvanClient
