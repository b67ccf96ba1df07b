/*
 * Runs a real QovActionReceiver behind the real action publisher and checks which signal comes out
 * for each action sent in. The fixture connects a lambda to the signals under test, and these
 * lambdas turn their arguments into one text line through record(). A test calls deliver() with an
 * action and then compares m_signals with the expected lines. The uninstall result storage is a
 * process-wide singleton that record() reads at the moment a signal arrives, which lets a plain
 * text comparison also check the order of clearing and emitting.
 */
#include "client/app/QovActionReceiver.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_management/ProductOperationResult.h"
#include "service_library/LogCapture.h"
#include "user_library/ProductOperationResultStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::client::app {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::PlayTaskId;
using fundamentals::ProductId;
using user_library::ProductOperationResultStorage;
using user_library::ProductOperationType;

// The quotes keep an empty string apart from a missing one: an empty text gives '' while no text
// gives none.
std::string receiverOptionalText(const Optional<std::string>& text)
{
    return text ? "'" + *text + "'" : std::string("none");
}

// A receiver on the real bus with every signal written down as one line, in emission order; each
// line notes whether the uninstall result of "qov_5" was still stored when the signal came.
class QovActionReceiverTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so these connections and the recorded lines
    // start afresh each time. The lambdas are connected without a context object, so Qt calls them
    // directly in the emitting thread and a line is recorded before the emit returns.
    QovActionReceiverTest()
    {
        const auto key = [](const GameReleaseKey& value) { return value.str(); };
        QObject::connect(&m_receiver, &QovActionReceiver::importFolder,
                         [this, key](const GameReleaseKey& game, const std::string& folder) {
                             record("importFolder(" + key(game) + ", " + folder + ")");
                         });
        // The product id is printed without the platform prefix, as in launchQovGame(5, 2, false,
        // none), whereas signals that carry a GameReleaseKey print qov_5. The expected strings
        // depend on this difference.
        QObject::connect(&m_receiver, &QovActionReceiver::launchQovGame,
                         [this](const ProductId& productId, Optional<PlayTaskId> playTask, bool flag,
                                Optional<std::string> parameters) {
                             record("launchQovGame(" + productId.str() + ", " +
                                    (playTask ? std::to_string(playTask->value()) : std::string("none")) + ", " +
                                    (flag ? "true" : "false") + ", " + receiverOptionalText(parameters) + ")");
                         });
        QObject::connect(&m_receiver, &QovActionReceiver::loginPopupClosed, [this] { record("loginPopupClosed()"); });
        QObject::connect(&m_receiver, &QovActionReceiver::loginSuccess,
                         [this](const std::string& code) { record("loginSuccess(" + code + ")"); });
        QObject::connect(&m_receiver, &QovActionReceiver::logoutUser, [this] { record("logoutUser()"); });
        // The folder type is written as its number, so FolderType(1) appears as 1 in the expected
        // line.
        QObject::connect(&m_receiver, &QovActionReceiver::showFolder,
                         [this, key](const GameReleaseKey& game, client_base::FolderType type) {
                             record("showFolder(" + key(game) + ", " + std::to_string(static_cast<int>(type)) + ")");
                         });
        QObject::connect(&m_receiver, &QovActionReceiver::startInstallQovGame, [this](const ProductId& productId) {
            record("startInstallQovGame(" + productId.str() + ")");
        });
        QObject::connect(&m_receiver, &QovActionReceiver::startUninstallQovGame,
                         [this](const ProductId& productId, bool removeSaves) {
                             record("startUninstallQovGame(" + productId.str() + ", " +
                                    (removeSaves ? "true" : "false") + ")");
                         });
        QObject::connect(&m_receiver, &QovActionReceiver::verifyQovGame,
                         [this](const ProductId& productId) { record("verifyQovGame(" + productId.str() + ")"); });
        // These four signals share one signature, so a table of member pointers and names replaces
        // four near-identical connections. A signal with other parameters does not fit the table
        // and needs its own connect call, as checkForUpdates has below.
        const std::vector<std::pair<void (QovActionReceiver::*)(const GameReleaseKey&), std::string>> keyed{
            {&QovActionReceiver::abortCloudSync, "abortCloudSync"},
            {&QovActionReceiver::retryCloudSync, "retryCloudSync"},
            {&QovActionReceiver::retryFailedTask, "retryFailedTask"},
            {&QovActionReceiver::abortCurrentTask, "abortCurrentTask"}};
        for (const auto& [signal, name] : keyed) {
            // C++17 does not let a lambda capture a structured binding, so the name is first
            // copied into an ordinary variable. The lambda then holds its own copy, which outlives
            // the table when the constructor ends.
            const std::string signalName = name;
            QObject::connect(&m_receiver, signal, [this, signalName, key](const GameReleaseKey& game) {
                record(signalName + "(" + key(game) + ")");
            });
        }
        QObject::connect(&m_receiver, &QovActionReceiver::checkForUpdates,
                         [this, key](const GameReleaseKey& game, bool force) {
                             record("checkForUpdates(" + key(game) + ", " + (force ? "true" : "false") + ")");
                         });
    }

    // The storage outlives the fixture, so results left behind would add the stored marker to
    // lines of a later test that uses the same game. The destructor body runs before the members
    // are destroyed, so m_game can still be used here.
    ~QovActionReceiverTest() override { ProductOperationResultStorage::Instance().removeResultsForGame(m_game); }

    void record(const std::string& line)
    {
        // The lookup happens while the signal is being handled, not afterwards. If a receiver
        // emitted first and cleared the result later, the line would carry the marker and the
        // comparison in the uninstall test would fail.
        const bool stored = ProductOperationResultStorage::Instance()
                                .resultForOperationType(m_game, ProductOperationType::Uninstall)
                                .hasValue();
        m_signals.push_back(line + (stored ? " [uninstall result stored]" : ""));
    }

    // Publishes the action and delivers it as the main loop's service step does.
    void deliver(std::unique_ptr<communication::Action> action)
    {
        // The publisher takes ownership of the action. Tests read m_signals as soon as this method
        // returns, so the handling has to be finished within the service call that follows.
        m_publisher.publishAction(std::move(action));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // The key used for seeding the storage, for the lookup in record() and for the clean-up; all
    // three must agree or the stored marker loses its meaning.
    const GameReleaseKey m_game{"qov_5"};
    // Declared before the publisher and the receiver, so the queue for game data events is there
    // before they are built and goes away after them. The uninstall test reads its event from this
    // queue.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    communication::ActionPublisher m_publisher;
    QovActionReceiver m_receiver;
    std::vector<std::string> m_signals;
};

// Table-driven check that an action leads to exactly the expected signal and log line, or to
// neither.
TEST_F(QovActionReceiverTest, EachGameActionBecomesItsSignal)
{
    using namespace communication;
    // The action is a factory because a unique_ptr cannot be copied out of an initializer list;
    // calling it gives a fresh action for the row. An empty debugLine means that no handling line
    // may be logged, and an empty signal means that nothing may be emitted. The two are
    // independent: the update checks emit a signal but expect no handling line.
    struct Row {
        std::function<std::unique_ptr<Action>()> action;
        std::string debugLine;
        std::string signal;
    };
    // A local key lets the factories capture it by value instead of capturing the fixture.
    const GameReleaseKey game("qov_5");
    // Arguments differ between rows of the same action so that a fixed or swapped value would
    // show: play tasks 2 and 7, parameters missing and present, force true and false. The log
    // texts are compared as they are written, including the rows that spell the prefix QOV.
    const std::vector<Row> rows{
        {[game] { return std::make_unique<QovLaunchGameAction>(game, PlayTaskId(2), Optional<std::string>()); },
         "Handling QovLaunchGameAction by QovActionReceiver for 'qov_5' game.", "launchQovGame(5, 2, false, none)"},
        {[game] { return std::make_unique<QovLaunchGameAction>(game, PlayTaskId(7), std::string("-windowed")); },
         "Handling QovLaunchGameAction by QovActionReceiver for 'qov_5' game.",
         "launchQovGame(5, 7, false, '-windowed')"},
        {[game] { return std::make_unique<QovStartInstallationFlowAction>(game); },
         "Handling QovStartInstallationFlowAction by QovActionReceiver for 'qov_5' game.", "startInstallQovGame(5)"},
        {[game] { return std::make_unique<QovUninstallGameAction>(game, false); },
         "Handling QovUninstallGameAction by QovActionReceiver for 'qov_5' game.", "startUninstallQovGame(5, false)"},
        {[game] { return std::make_unique<QovVerifyGameAction>(game); },
         "Handling QovVerifyGameAction by QovActionReceiver.", "verifyQovGame(5)"},
        {[] { return std::make_unique<QovLoginPopupClosedAction>(); },
         "Handling QovLoginPopupClosedAction by QovActionReceiver", "loginPopupClosed()"},
        {[] { return std::make_unique<QovLoginSuccessAction>("code-1"); },
         "Handling QovLoginSuccessAction by QovActionReceiver", "loginSuccess(code-1)"},
        {[] { return std::make_unique<QovLogoutUserAction>(); }, "Handling QovLogoutUserAction by QovActionReceiver",
         "logoutUser()"},
        {[game] { return std::make_unique<QovRetryCloudSyncAction>(game); },
         "Handling QovRetryCloudSyncAction by QovActionReceiver", "retryCloudSync(qov_5)"},
        {[game] { return std::make_unique<QovShowGameFolderAction>(game, client_base::FolderType(1)); },
         "Handling QovShowGameFolderAction by QovActionReceiver", "showFolder(qov_5, 1)"},
        {[game] { return std::make_unique<QovImportFolderAction>(game, "/games/found"); },
         "Handling QovImportFolderAction by QovActionReceiver", "importFolder(qov_5, /games/found)"},
        {[game] { return std::make_unique<QovCloudSyncAbortAction>(game); },
         "Handling QOVCloudSyncAbortAction by QovActionReceiver", "abortCloudSync(qov_5)"},
        {[game] { return std::make_unique<QovRetryFailedTaskAction>(game); },
         "Handling QOVRetryFailedTaskAction by QovActionReceiver", "retryFailedTask(qov_5)"},
        {[game] { return std::make_unique<QovAbortCurrentTaskAction>(game); },
         "Handling QOVAbortCurrentTaskAction by QovActionReceiver", "abortCurrentTask(qov_5)"},
        {[game] { return std::make_unique<QovCheckForGameUpdateAction>(game, true); }, "",
         "checkForUpdates(qov_5, true)"},
        {[game] { return std::make_unique<QovCheckForGameUpdateAction>(game, false); }, "",
         "checkForUpdates(qov_5, false)"},
        // Actions the receiver does not handle have no effect.
        {[game] { return std::make_unique<QovUpdateGameAction>(game); }, "", ""},
        {[game] { return std::make_unique<QovDownloadCloudSavesAction>(game); }, "", ""},
    };
    // All rows share one receiver, so whatever a row leaves behind has to be reset before the next
    // one.
    for (const Row& row : rows) {
        m_signals.clear();
        // A new capture for the row, opened before the delivery, keeps the counts below limited to
        // the lines of this action.
        service_library::LogCapture capture;
        deliver(row.action());
        // A row without a signal expects an empty list. A list holding one empty string would be a
        // different value and would not match.
        const std::vector<std::string> expected =
            row.signal.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.signal};
        EXPECT_EQ(m_signals, expected) << row.signal;
        const auto lines = capture.lines();
        // Counts handling lines of whatever action, not just the expected one, so a second handler
        // reacting to the same action is noticed too.
        const auto handling = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("by QovActionReceiver") != std::string::npos;
        });
        if (row.debugLine.empty()) {
            EXPECT_EQ(handling, 0) << row.signal;
        } else {
            // Together the two checks say that there is one handling line and that it is the
            // expected one; the second check alone would let extra handling lines pass.
            EXPECT_EQ(handling, 1) << row.signal;
            EXPECT_EQ(capture.count(row.debugLine), 1U) << row.signal;
        }
    }
}

// Seeds a failed uninstall, requests a new one and checks three effects: the old result is gone
// before the signal, other results stay, and one matching change event is queued.
TEST_F(QovActionReceiverTest, AnUninstallForgetsTheStoredUninstallResultFirst)
{
    auto& storage = ProductOperationResultStorage::Instance();
    storage.addResult(m_game, ProductOperationType::Uninstall,
                      product_management::ProductOperationResult::FailDiskAccessProblem);
    // A second result for the same game but another operation shows that the receiver removes by
    // operation type and does not wipe the whole game.
    storage.addResult(m_game, ProductOperationType::Install, product_management::ProductOperationResult::Success);
    // Empties the queue of anything that seeding the storage may have put there, so the event
    // popped after the delivery comes from the uninstall request.
    while (m_gameData.queue()->tryPop()) {
    }

    deliver(std::make_unique<communication::QovUninstallGameAction>(m_game, true));
    // The line has no stored marker although a result was added above, which proves that it was
    // removed before the signal went out.
    EXPECT_EQ(m_signals, std::vector<std::string>{"startUninstallQovGame(5, true)"});
    EXPECT_FALSE(storage.resultForOperationType(m_game, ProductOperationType::Uninstall).hasValue());
    EXPECT_TRUE(storage.resultForOperationType(m_game, ProductOperationType::Install).hasValue()) << "other kinds stay";
    // ASSERT rather than EXPECT, because the following lines dereference the event and must not
    // run without one.
    auto event = m_gameData.queue()->tryPop();
    ASSERT_TRUE(event);
    // Comparing whole sets also rejects additional reasons, not just a missing one.
    EXPECT_EQ(event->reasons, std::set<client_base::GameDataChangedReason>{
                                  client_base::GameDataChangedReason::ProductOperationResultsChanged});
    EXPECT_EQ(event->gameReleaseKeys, std::set<GameReleaseKey>{m_game});

    // Without a stored result the request still goes out.
    m_signals.clear();
    // The first request already removed the uninstall result, so this one finds nothing to clear.
    // The install result is still stored, but record() looks at uninstall results alone and adds
    // no marker.
    deliver(std::make_unique<communication::QovUninstallGameAction>(m_game, false));
    EXPECT_EQ(m_signals, std::vector<std::string>{"startUninstallQovGame(5, false)"});
}

}  // namespace
}  // namespace tolvan::client::app
