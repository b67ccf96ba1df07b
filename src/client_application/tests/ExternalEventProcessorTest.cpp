/*
 * Feeds external events to an ExternalEventProcessor and compares the calls it makes with an
 * expected list of texts. The fakes for the core, the proxy and the preferences write into one
 * shared record, as does a recorder listening on the real action bus, so the order between them
 * can be checked too. The fixture's process method clears that record, runs the event, delivers
 * the published actions and returns the texts. Tests steer the outcome beforehand through public
 * members of the fakes, such as the running games or the signed-in flag. Log lines, problem
 * reports and command decisions are checked beside the record.
 */
#include "client_application/ExternalEventProcessor.h"

#include "authentication/UserOnlineState.h"
#include "client_application/ExternalEventInterfaces.h"
#include "client_application/ExternalEvents.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "fundamentals/Language.h"
#include "game_tracking/GameTrackerInterface.h"
#include "preferences/PreferencesInterface.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/ProductBuildIdentification.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "ui/ProductPresentationData.h"
#include "ui/UiEventsMonitor.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace tolvan::client_application {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;

// An absent value becomes "-", so a test should not pass "-" as a real value: the two would look
// alike in the record.
std::string externalEventTestText(const Optional<std::string>& text)
{
    return text.hasValue() ? *text : std::string("-");
}

// Every call the processor makes on the core, the proxy, the preferences and the pages, in one list
// of texts, in the order made.
struct ExternalEventCalls {
    std::vector<std::string> calls;
};

// Plays the core. Most calls are written to the record, and the answers come from the public
// members, which a test sets before it processes an event. The decision sinks it receives are
// ignored, so a command left to the core stays undecided here.
class RecordingExternalEventHandler : public ExternalEventHandler {
public:
    explicit RecordingExternalEventHandler(ExternalEventCalls& record) : m_record(record) {}

    SingleProductAdding handleAddSingleProduct(const ProductId& productId, const std::string& path) override
    {
        m_record.calls.push_back("addSingleProduct(" + productId.str() + ", " + path + ")");
        return addingSingleProduct;
    }
    // Records whether a build is set and how many DLCs there are, not their values. Both languages
    // are written, because they differ: the limited installation is identified in en-US, while its
    // details carry the de-DE of the preferences.
    scheduling::JobAddingResult
    addInstallProductJob(const product_management::ProductBuildIdentification& identification, bool desktopShortcut,
                         bool autoUpdateEnabled, const std::string& installationPrefix,
                         const website_data_legacy::ProductDetails& details) override
    {
        m_record.calls.push_back(fmt::format(
            "addInstallProductJob({}, build {}, {} DLCs, {}, branch {}, shortcut {}, auto {}, {}, details {} {})",
            identification.productId.str(), identification.buildId.hasValue() ? "set" : "none",
            identification.dlcs.size(), identification.language.code(), externalEventTestText(identification.branch),
            desktopShortcut, autoUpdateEnabled, installationPrefix, details.productId.str(), details.language.code()));
        return jobAddingResult;
    }
    // The type is written as its number: 0 for "uninstallstart" and 1 for "uninstallcomplete".
    void handleExternalCommand(const ExternalCommand& command, const CommandDecisionSink&) override
    {
        m_record.calls.push_back(
            fmt::format("externalCommand({}, {})", command.productId.str(), static_cast<int>(command.type)));
    }
    // The answer is fixed. It shows up as the 3 in the text of notifyInstallation, and it is why
    // the "installed" command is refused with "already installed in another folder" in the test of
    // the decisions.
    offline_products::AddOfflineProductResult handleProductInstalledExternally(const ProductId& productId,
                                                                               const std::string& path) override
    {
        m_record.calls.push_back("installedExternally(" + productId.str() + ", " + path + ")");
        return offline_products::AddOfflineProductResult::OverwriteOldProduct;
    }
    void handleGameUpdateCommand(const ProductId& productId, const std::string& gameName,
                                 const Optional<std::uint64_t>& buildId, const Optional<std::string>& branch,
                                 const Optional<std::string>& branchPassword, const CommandDecisionSink&) override
    {
        // The branch password goes into the record in plain text, so that a test can see it arrive
        // unchanged. The record is separate from the log, which must not contain it.
        m_record.calls.push_back(fmt::format("update({}, {}, {}, {}, {})", productId.str(), gameName,
                                             buildId.hasValue() ? std::to_string(*buildId) : "-",
                                             externalEventTestText(branch), externalEventTestText(branchPassword)));
    }
    void handleGameInstallCommand(const ProductId& productId, const std::string& installationDirectory,
                                  const fundamentals::language::Language& language, const std::string& gameName,
                                  const Optional<std::string>& branch, const Optional<std::string>& branchPassword,
                                  const CommandDecisionSink&) override
    {
        m_record.calls.push_back(fmt::format("install({}, {}, {}, {}, {}, {})", productId.str(), installationDirectory,
                                             language.code(), gameName, externalEventTestText(branch),
                                             externalEventTestText(branchPassword)));
    }
    bool handleGamePatchedExternally(const ProductId& productId, const Optional<ProductId>& dlcId) override
    {
        m_record.calls.push_back("patched(" + productId.str() + ", " + (dlcId.hasValue() ? dlcId->str() : "-") + ")");
        return true;
    }
    void scheduleSendCampaignMessage(const std::string& campaign) override
    {
        m_record.calls.push_back("campaignMessage(" + campaign + ")");
    }
    // Leaves no entry, so the test of removed bundles sees just the removals that follow from this
    // list.
    std::vector<std::shared_ptr<ui::ProductPresentationData>> generateInstalledPresentationData() override
    {
        return installed;
    }
    void productRemovedExternally(const ProductId& productId, const std::string& path) override
    {
        m_record.calls.push_back("removedExternally(" + productId.str() + ", " + path + ")");
    }

    // The answer to handleAddSingleProduct. Failed adds an error to the log, but the game is
    // launched all the same.
    SingleProductAdding addingSingleProduct = SingleProductAdding::Added;
    // Built from a number, the result counts as success; the test of the failed limited
    // installation replaces it with one built from an error code.
    scheduling::JobAddingResult jobAddingResult{std::uint32_t{12}};
    std::vector<std::shared_ptr<ui::ProductPresentationData>> installed;

private:
    ExternalEventCalls& m_record;
};

// One object implements three interfaces, which is why the fixture passes m_proxy to the processor
// three times. The calls of all three land in the same record in the order made.
class RecordingExternalEventProxy : public ExternalEventSignaler,
                                    public ExternalEventScheduler,
                                    public ui::UiEventsMonitor {
public:
    explicit RecordingExternalEventProxy(ExternalEventCalls& record) : m_record(record) {}

    void bringMainWindowToFront(bool force) override
    {
        m_record.calls.push_back(fmt::format("bringToFront({})", force));
    }
    void notifyAboutExternalInstallation(const ProductId& productId, const std::string& path,
                                         offline_products::AddOfflineProductResult result) override
    {
        m_record.calls.push_back(
            fmt::format("notifyInstallation({}, {}, {})", productId.str(), path, static_cast<int>(result)));
    }
    // Absent play task numbers and arguments are written as "-", and fmt writes the flag as true
    // or false, so a full launch reads "launch(qov_5, -, true, -fullscreen)".
    void scheduleLaunchGameRequest(const GameReleaseKey& releaseKey, const Optional<std::uint32_t>& playTaskNumber,
                                   bool showGameView, const Optional<std::string>& extraArguments) override
    {
        m_record.calls.push_back(fmt::format("launch({}, {}, {}, {})", releaseKey.str(),
                                             playTaskNumber.hasValue() ? std::to_string(*playTaskNumber) : "-",
                                             showGameView, externalEventTestText(extraArguments)));
    }
    void handleInstallationScreenRequest(const ProductId& productId,
                                         frontend_communication::LoginTypes loginType) override
    {
        // The login type is written as its number: "login" gives 0 and "register" gives 1.
        m_record.calls.push_back(
            fmt::format("installationScreen({}, {})", productId.str(), static_cast<int>(loginType)));
    }

private:
    ExternalEventCalls& m_record;
};

// A single flag answers both questions about being signed in. isOffline stays false, so signedIn =
// false means signed out but not offline.
class ExternalEventTestOnlineState : public authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return signedIn; }
    bool isUserLoggedInAndOnline() override { return signedIn; }
    bool isOffline() override { return false; }

    bool signedIn = false;
};

// The library path and the language are fixed values that reappear in the expected text of the
// limited installation. Storing campaign parameters is the one call recorded here.
class ExternalEventTestPreferences : public preferences::PreferencesInterface {
public:
    explicit ExternalEventTestPreferences(ExternalEventCalls& record) : m_record(record) {}

    bool enableCloudSavePushAtGameStartInSingleGameMode() const override { return false; }
    std::string libraryPath() const override { return "/Games/Library"; }
    fundamentals::language::Language language() const override { return fundamentals::language::Language("de-DE"); }
    void setCampaignParamsForLogIn(const Optional<std::string>& params) override
    {
        m_record.calls.push_back("storeCampaign(" + externalEventTestText(params) + ")");
    }

private:
    ExternalEventCalls& m_record;
};

// A game counts as running when a test has put its key into the running set; game times and
// syncing games stay empty.
class ExternalEventTestGameTracker : public game_tracking::GameTrackerInterface {
public:
    bool isTrackingGame(const GameReleaseKey& releaseKey) const override { return running.contains(releaseKey); }
    std::map<GameReleaseKey, std::chrono::minutes> gameTime() const override { return {}; }
    std::vector<GameReleaseKey> trackedGames() const override { return {running.begin(), running.end()}; }
    std::vector<GameReleaseKey> syncingGames() const override { return {}; }

    std::set<GameReleaseKey> running;
};

// What reached the pages over the real action bus, in the same list as the other calls.
class ExternalEventPagesRecorder : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit ExternalEventPagesRecorder(ExternalEventCalls& record) : m_record(record) {}

    // The action calls back the visit overload for its own type. The using declaration below keeps
    // the base class's other overloads visible, which the overrides here would otherwise hide by
    // name.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const communication::RequestClientShutdownAction&) override { add("RequestClientShutdownAction"); }
    void visit(const frontend_communication::ShowGameViewAction& action) override
    {
        add(fmt::format("ShowGameViewAction({}, {})", action.key().str(), static_cast<int>(action.tabId())));
    }
    void visit(const communication::SendCampaignPayloadUpdateAction& action) override
    {
        add("SendCampaignPayloadUpdateAction(" + externalEventTestText(action.payload()) + ")");
    }
    void visit(const communication::ShowDownloadsAction&) override { add("ShowDownloadsAction"); }
    void visit(const communication::ShowLibraryAction&) override { add("ShowLibraryAction"); }
    void visit(const communication::ShowStoreAction& action) override
    {
        add("ShowStoreAction(" + externalEventTestText(action.url()) + ")");
    }
    void visit(const communication::ShowMessagesWindowAction&) override { add("ShowMessagesWindowAction"); }
    void visit(const communication::ShowFriendsWindowAction&) override { add("ShowFriendsWindowAction"); }
    void visit(const communication::ShowMainWindowAction&) override { add("ShowMainWindowAction"); }
    void visit(const communication::ShowSettingsWindowAction&) override { add("ShowSettingsWindowAction"); }
    void visit(const communication::HideMainWindowAction&) override { add("HideMainWindowAction"); }

private:
    // The prefix tells what came over the action bus from what was called directly on a fake.
    void add(std::string text) { m_record.calls.push_back("action " + std::move(text)); }

    ExternalEventCalls& m_record;
};

// A campaign payload: Base64 of {"campaign": {"source": "mail"}, "login_parameters": "utm_source=mail"}.
constexpr const char* validCampaignPayload =
    "eyJjYW1wYWlnbiI6IHsic291cmNlIjogIm1haWwifSwgImxvZ2luX3BhcmFtZXRlcnMiOiAidXRtX3NvdXJjZT1tYWlsIn0=";

// Wires one processor to the fakes and the real action bus, and records problem reports as well.
// Tests go through process, or through message for the commands that arrive as a window message.
class ExternalEventProcessorTest : public ::testing::Test {
protected:
    // The sender is a singleton, so the destructor must take the recording transport out again.
    // m_reports is declared last but is already built when this body runs.
    ExternalEventProcessorTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports); }
    ~ExternalEventProcessorTest() override
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    // Processes the event and delivers what it published; returns every call made, in order.
    std::vector<std::string> process(std::unique_ptr<ExternalEvent> event)
    {
        // Cleared first, so that the result holds the calls of this event alone. If the processor
        // throws, the calls made up to then stay in m_record, which is what lets tests check that
        // nothing happened before the throw.
        m_record.calls.clear();
        m_processor.process(event);
        // Published actions reach the recorder here, not while the processor runs. Their texts
        // therefore come after the direct calls, and without this line they would be missing.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return m_record.calls;
    }

    // The defaults matter for the expected texts: "/Games/Foo" turns up in the "installed" rows
    // and "-fullscreen" in the launches of the store's own games.
    std::vector<std::string> message(const std::string& command, const std::string& gameId,
                                     const std::string& path = "/Games/Foo",
                                     Optional<std::string> parameters = std::string("-fullscreen"))
    {
        return process(std::make_unique<WindowsMessageExternalEvent>(command, gameId, path, std::move(parameters)));
    }

    // The tests depend on the id and the path; the other arguments are neutral values needed to
    // build the object.
    static std::shared_ptr<ui::ProductPresentationData> installedAt(const std::string& id, const std::string& path)
    {
        const ProductId productId(id);
        return std::make_shared<ui::ProductPresentationData>(
            product_management::ProductBuildIdentification(productId),
            offline_products::MiniManifestContents(productId, path, {}, fundamentals::language::defaultClientLanguage,
                                                   "Game " + id, {}, fundamentals::nullOpt),
            product_modification::ProductInstallationState::None, product_modification::ProductOperationState::Nothing,
            content_system::AvailableProductLanguages(productId, fundamentals::nullOpt),
            product_management::ProductSettings(GameReleaseKey(productId)),
            cloud_storage::CloudSynchronization(productId), false, false, false,
            sql_fundamentals::ProductFamily(sql_fundamentals::Product(productId), std::set<ProductId>{}));
    }

    // Declared first because the fakes below keep a reference to it: it has to be built before
    // them and destroyed after them.
    ExternalEventCalls m_record;
    RecordingExternalEventHandler m_handler{m_record};
    RecordingExternalEventProxy m_proxy{m_record};
    ExternalEventTestOnlineState m_onlineState;
    ExternalEventTestPreferences m_preferences{m_record};
    ExternalEventTestGameTracker m_tracker;
    communication::ActionPublisher m_publisher;
    ExternalEventPagesRecorder m_pages{m_record};
    // Declared after the objects it is given, since members are built in the order of declaration.
    // m_proxy appears once for each of its three interfaces.
    ExternalEventProcessor m_processor{m_handler,     m_publisher, m_proxy,   m_onlineState,
                                       m_preferences, m_proxy,     m_tracker, m_proxy};
    // Not const, because one test swaps in a new transport for each of its payloads.
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST_F(ExternalEventProcessorTest, ShutdownNeverReadsTheGameId)
{
    // None of these ids needs to be a valid key, as "shutdown" is handled before the id is looked
    // at.
    for (const std::string gameId : {"", "not a key", "_"}) {
        EXPECT_EQ(message("shutdown", gameId), std::vector<std::string>{"action RequestClientShutdownAction"})
            << gameId;
    }
    EXPECT_THROW(static_cast<void>(message("installed", "not a key")), std::exception)
        << "any other command parses the id first; the proxy's catch logs it";
    // The id failed to parse before any call was made on the core or the proxy.
    EXPECT_TRUE(m_record.calls.empty());
}

TEST_F(ExternalEventProcessorTest, CommandsOfTheStoreProductsReachTheCore)
{
    struct Row {
        std::string command;
        std::vector<std::string> calls;
    };
    // The names are compared with regard to case, so "INSTALLED" is as unknown as "bogus" and
    // makes no call. A limited installation takes the library path of the preferences and not the
    // "/Games/Foo" of the message.
    const std::vector<Row> rows{
        {"installed", {"installedExternally(5, /Games/Foo)", "notifyInstallation(5, /Games/Foo, 3)"}},
        {"uninstallstart", {"externalCommand(5, 0)"}},
        {"uninstallcomplete", {"externalCommand(5, 1)"}},
        {"requestlimitedinstallation",
         {"addInstallProductJob(5, build none, 0 DLCs, en-US, branch -, shortcut false, auto true, /Games/Library, "
          "details 5 de-DE)"}},
        {"gamepatchedexternally", {"patched(5, -)"}},
        {"INSTALLED", {}},
        {"bogus", {}},
    };
    for (const Row& row : rows) {
        service_library::LogCapture log;
        EXPECT_EQ(message(row.command, "qov_5"), row.calls) << row.command;
        EXPECT_EQ(message(row.command, "5"), row.calls) << "a bare number is the store's product: " << row.command;
        // The count is 2 because the same capture covers both messages of the row, "qov_5" and
        // "5".
        if (row.calls.empty()) {
            EXPECT_EQ(log.count("Unrecognized command, '" + row.command + "', for external windows message event."),
                      2U);
        }
    }
}

// The same five commands that reach the core for "qov_5" make no call for a game of another store;
// each leaves exactly one warning with its own name and the full key.
TEST_F(ExternalEventProcessorTest, CommandsOfOtherPlatformsOnlyWarn)
{
    for (const std::string command :
         {"installed", "uninstallstart", "uninstallcomplete", "requestlimitedinstallation", "gamepatchedexternally"}) {
        service_library::LogCapture log;
        EXPECT_TRUE(message(command, "steam_1").empty()) << command;
        EXPECT_EQ(log.count("The Windows external event message command '" + command +
                            "' is not supported on non-QOV products. Received game 'steam_1'."),
                  1U);
    }
}

// Whoever handed a command over hears what became of it: the processor decides what it can tell
// itself and leaves the rest (an install, an update, an uninstall) to the core, which got the sink.
TEST_F(ExternalEventProcessorTest, EveryCommandItDecidesItselfIsAnswered)
{
    // An empty decision means that the processor must leave the sink undecided.
    struct Row {
        std::string command;
        std::string gameId;
        bool running;
        Optional<CommandDecision> decision;
    };
    // "rungame" stands here twice with the same game: taken while the game is not running, refused
    // while it is. "uninstallstart" is twofold as well: refused for "steam_1", but left to the
    // core for "5".
    const std::vector<Row> rows{
        {"shutdown", "", false, CommandDecision::taken("the running client shuts down")},
        {"bogus", "5", false, CommandDecision::refused("the command 'bogus' is not known")},
        {"rungame", "qov_5", false, CommandDecision::taken("game qov_5 is being started")},
        {"rungame", "qov_5", true, CommandDecision::refused("game qov_5 is already running")},
        {"installed", "5", false,
         CommandDecision::refused("product 5 is already installed in another folder; its record stays with that "
                                  "folder and '/Games/Foo' is not added")},
        {"requestlimitedinstallation", "5", false,
         CommandDecision::taken("the limited installation of product 5 is scheduled")},
        {"uninstallstart", "steam_1", false,
         CommandDecision::refused(
             "steam_1 is a game of another store; the command 'uninstallstart' is only for games of this store")},
        {"launch", "qov_5", false, CommandDecision::taken("the view of game qov_5 is shown; start it from there")},
        {"gamepatchedexternally", "5", false,
         CommandDecision::taken("the change of its files of product 5 is recorded and the game is checked again")},
        // Left to the core, which got the sink with the event.
        {"uninstallstart", "5", false, fundamentals::nullOpt},
    };
    for (const Row& row : rows) {
        m_tracker.running.clear();
        if (row.running) {
            m_tracker.running.insert(fundamentals::toGameReleaseKey(row.gameId));
        }
        // The callback of the sink holds a reference to this, so it is declared before the event
        // and the kept sink and is destroyed after them.
        Optional<CommandDecision> decided;
        auto event = std::make_unique<WindowsMessageExternalEvent>(row.command, row.gameId, "/Games/Foo",
                                                                   std::string("-fullscreen"));
        // The second argument is the decision "undecided"; if it arrived in a row that expects
        // another one, the comparison of the texts below would show it.
        event->setDecision(CommandDecisionSink([&decided](const CommandDecision& decision) { decided = decision; },
                                               CommandDecision::failed("undecided")));
        // Taken before the event is moved into process, as the pointer is empty afterwards. The
        // kept copy still tells whether the processor decided.
        const CommandDecisionSink kept = event->decision();
        static_cast<void>(process(std::move(event)));
        EXPECT_EQ(kept.decided(), row.decision.hasValue()) << row.command << " " << row.gameId;
        // For a row without a decision the check above is the whole test, and the content of
        // decided is not looked at.
        if (row.decision) {
            ASSERT_TRUE(decided.hasValue()) << row.command;
            EXPECT_EQ(*decided, *row.decision) << row.command << ": " << decided->text;
        }
    }
}

TEST_F(ExternalEventProcessorTest, AFailedLimitedInstallationIsLogged)
{
    // The attempt still leaves its one call in the record; what changes is the log line, where '1'
    // is the number of ErrorDuplicateJob.
    m_handler.jobAddingResult = scheduling::JobAddingResult(scheduling::JobAddingCode::ErrorDuplicateJob);
    service_library::LogCapture log;
    EXPECT_EQ(message("requestlimitedinstallation", "5").size(), 1U);
    EXPECT_EQ(log.count("Failed to schedule limited installation of '5', error '1'."), 1U);
}

TEST_F(ExternalEventProcessorTest, LaunchAndRunGame)
{
    // running and added are set on the fakes before the message is sent; calls is the full
    // expected record in order.
    struct Row {
        std::string command;
        std::string gameId;
        bool running;
        SingleProductAdding added;
        std::vector<std::string> calls;
    };
    // Games of another store are not added as a single product, and their launch drops the
    // "-fullscreen" of the message: "launch(steam_9, -, true, -)". A running game stops
    // everything, even bringing the window to the front. A failed adding does not stop the launch
    // that follows.
    const std::vector<Row> rows{
        {"launch",
         "qov_5",
         false,
         SingleProductAdding::Added,
         {"bringToFront(false)", "addSingleProduct(5, /Games/Foo)", "action ShowGameViewAction(qov_5, 0)"}},
        {"rungame",
         "qov_5",
         false,
         SingleProductAdding::Added,
         {"bringToFront(false)", "addSingleProduct(5, /Games/Foo)", "launch(qov_5, -, true, -fullscreen)"}},
        {"launch",
         "steam_9",
         false,
         SingleProductAdding::Added,
         {"bringToFront(false)", "action ShowGameViewAction(steam_9, 0)"}},
        {"rungame",
         "steam_9",
         false,
         SingleProductAdding::Added,
         {"bringToFront(false)", "launch(steam_9, -, true, -)"}},
        {"rungame", "qov_5", true, SingleProductAdding::Added, {}},
        {"launch", "steam_9", true, SingleProductAdding::Added, {}},
        {"rungame",
         "qov_5",
         false,
         SingleProductAdding::Failed,
         {"bringToFront(false)", "addSingleProduct(5, /Games/Foo)", "launch(qov_5, -, true, -fullscreen)"}},
        // Installed already: nothing to add, and nothing logged as an error.
        {"rungame",
         "qov_5",
         false,
         SingleProductAdding::NothingToAdd,
         {"bringToFront(false)", "addSingleProduct(5, /Games/Foo)", "launch(qov_5, -, true, -fullscreen)"}},
    };
    for (const Row& row : rows) {
        // The tracker belongs to the fixture and not to the row, so a game left running by an
        // earlier row would block the later ones.
        m_tracker.running.clear();
        if (row.running) {
            m_tracker.running.insert(fundamentals::toGameReleaseKey(row.gameId));
        }
        m_handler.addingSingleProduct = row.added;
        service_library::LogCapture log;
        EXPECT_EQ(message(row.command, row.gameId), row.calls) << row.command << " " << row.gameId;
        EXPECT_EQ(log.count("Won't schedule launch of '" + row.gameId + "', because it is already running."),
                  row.running ? 1U : 0U);
        // The id can be written out because the one row with Failed uses "qov_5". NothingToAdd
        // must leave this count at 0.
        EXPECT_EQ(log.count("Failed to add the single product, 'qov_5'."),
                  row.added == SingleProductAdding::Failed ? 1U : 0U);
    }
}

TEST_F(ExternalEventProcessorTest, ARemovedBundleMatchesInstalledPathsByteForByte)
{
    // Products 5 and 7 share a path, so one removed bundle reports both, in the order of the list.
    // Product 8 differs from them just in the case of one letter and must stay.
    m_handler.installed = {installedAt("5", "/Games/Foo.app"), installedAt("6", "/Games/Bar.app"),
                           installedAt("7", "/Games/Foo.app"), installedAt("8", "/Games/foo.app")};
    EXPECT_EQ(
        process(std::make_unique<ExternalEventBundleRemoved>("/Games/Foo.app")),
        (std::vector<std::string>{"removedExternally(5, /Games/Foo.app)", "removedExternally(7, /Games/Foo.app)"}));
    // Neither other case nor a trailing slash is evened out: both paths resemble that of product 6
    // and still match nothing.
    EXPECT_TRUE(process(std::make_unique<ExternalEventBundleRemoved>("/GAMES/BAR.APP")).empty());
    EXPECT_TRUE(process(std::make_unique<ExternalEventBundleRemoved>("/Games/Bar.app/")).empty());
}

// The expected texts list the arguments in the order in which the core receives them, so swapped
// strings, such as branch and password, would be noticed.
TEST_F(ExternalEventProcessorTest, InstallUpdateDlcAndInstallationScreenCommands)
{
    EXPECT_EQ(process(std::make_unique<ExternalEventUpdateGameCommand>("5", "Foo", std::uint64_t{77},
                                                                       std::string("beta"), std::string("s3cr3t"))),
              std::vector<std::string>{"update(5, Foo, 77, beta, s3cr3t)"})
        << "the password travels to the core untouched";
    EXPECT_EQ(process(std::make_unique<ExternalEventInstallGameCommand>("5", "/Games", "fr-FR", "Foo",
                                                                        fundamentals::nullOpt, fundamentals::nullOpt)),
              std::vector<std::string>{"install(5, /Games, fr-FR, Foo, -, -)"});
    // Goes through the same core call as "gamepatchedexternally", here with the DLC id filled in:
    // "patched(5, 51)" instead of "patched(5, -)".
    EXPECT_EQ(process(std::make_unique<ExternalEventDlcInstalled>("5", "51")),
              std::vector<std::string>{"patched(5, 51)"});
    EXPECT_EQ(process(std::make_unique<InstallationScreenRequestedCommand>("5", "login")),
              std::vector<std::string>{"installationScreen(5, 0)"});
    EXPECT_EQ(process(std::make_unique<InstallationScreenRequestedCommand>("5", "register")),
              std::vector<std::string>{"installationScreen(5, 1)"});
    // Caught by hand to compare the exact message. The values are case-sensitive, so "Login" is
    // refused where "login" passes.
    try {
        static_cast<void>(process(std::make_unique<InstallationScreenRequestedCommand>("5", "Login")));
        ADD_FAILURE() << "an unknown login type throws";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognized LoginTypes value: Login");
    }
    // process cleared the record before it threw, so an empty record shows that the installation
    // screen was not requested.
    EXPECT_TRUE(m_record.calls.empty());
}

// The installation goes ahead in en-US instead of failing, with branch and password passed on
// unchanged, and the log names both the unknown code and the replacement.
TEST_F(ExternalEventProcessorTest, AnUnknownInstallLanguageFallsBackToTheDefault)
{
    service_library::LogCapture log;
    EXPECT_EQ(process(std::make_unique<ExternalEventInstallGameCommand>("5", "/Games", "xx", "Foo", std::string("beta"),
                                                                        std::string("pass"))),
              std::vector<std::string>{"install(5, /Games, en-US, Foo, beta, pass)"});
    EXPECT_EQ(log.count("Language 'xx' (for 'Foo' (5)) is unknown. Falling back to the default (en-US)."), 1U);
}

TEST_F(ExternalEventProcessorTest, TheBranchPasswordIsNeverWrittenOut)
{
    service_library::LogCapture log;
    std::ostringstream text;
    text << ExternalEventUpdateGameCommand("5", "Foo", fundamentals::nullOpt, std::string("beta"),
                                           std::string("s3cr3t"))
         << "; "
         << ExternalEventInstallGameCommand("6", "/Games", "xx", "Bar", fundamentals::nullOpt, std::string("s3cr3t"))
         << "; " << ExternalEventUpdateGameCommand("7", "Baz", std::uint64_t{3}, fundamentals::nullOpt, {});
    EXPECT_EQ(text.str(), "update game '5' ('Foo') to build <none>, branch 'beta', branch password <set>; install game "
                          "'6' ('Bar') into '/Games' in 'xx', branch <none>, branch password <set>; update game '7' "
                          "('Baz') to build 3, branch <none>, branch password <none>");
    // Processing is checked as well as printing. The unknown language 'xx' is chosen because it
    // makes the processor write a warning about this very command.
    static_cast<void>(process(std::make_unique<ExternalEventInstallGameCommand>(
        "6", "/Games", "xx", "Bar", fundamentals::nullOpt, std::string("s3cr3t"))));
    static_cast<void>(process(std::make_unique<ExternalEventUpdateGameCommand>(
        "5", "Foo", fundamentals::nullOpt, fundamentals::nullOpt, std::string("s3cr3t"))));
    // Looks at the log and not at the record, where the fake core did write the password.
    EXPECT_FALSE(log.contains("s3cr3t"));
}

// The payload is stored unchanged in both states. What follows depends on the sign-in: the login
// parameters go to the pages while signed out, the campaign object goes to the core while signed
// in.
TEST_F(ExternalEventProcessorTest, ACampaignPayloadSignedOutIsStoredForTheLogInAndSentToThePages)
{
    EXPECT_EQ(process(std::make_unique<ExternalEventCampaignPayload>(validCampaignPayload)),
              (std::vector<std::string>{std::string("storeCampaign(") + validCampaignPayload + ")",
                                        "action SendCampaignPayloadUpdateAction(utm_source=mail)"}));
    m_onlineState.signedIn = true;
    // The campaign is written out anew as compact JSON, so the space that followed the colon in
    // the payload is gone from the expected text.
    EXPECT_EQ(process(std::make_unique<ExternalEventCampaignPayload>(validCampaignPayload)),
              (std::vector<std::string>{std::string("storeCampaign(") + validCampaignPayload + ")",
                                        "campaignMessage({\"source\":\"mail\"})"}));
    EXPECT_TRUE(m_reports->reports().empty());
    EXPECT_TRUE(m_reports->typedReports().empty());
}

TEST_F(ExternalEventProcessorTest, AnUnreadableCampaignPayloadIsLoggedAndReportedAndChangesNothing)
{
    // Not Base64; Base64 of no JSON object; an object without the members.
    for (const auto& [signedIn, payload] : std::vector<std::tuple<bool, std::string>>{
             {false, "not base64 {"}, {true, "not base64 {"}, {false, "WzEsMl0="}, {true, "e30="}}) {
        m_onlineState.signedIn = signedIn;
        // A new transport for each payload keeps the expected counts at 1. It has to be handed to
        // the sender again, which would otherwise go on filling the previous one.
        m_reports = std::make_shared<problem_reports::RecordingProblemReportTransport>();
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        service_library::LogCapture log;
        // Not even the storing of the payload happens, so it must be read successfully before the
        // first call is made.
        EXPECT_TRUE(process(std::make_unique<ExternalEventCampaignPayload>(payload)).empty()) << payload;
        EXPECT_EQ(log.count("Failed to extract campaign " + payload + ". "), 1U) << payload;
        const auto reports = m_reports->reports();
        const auto typed = m_reports->typedReports();
        // ASSERT stops the test here if a report is missing, since the lines below read element 0
        // of both lists.
        ASSERT_EQ(reports.size(), 1U) << "the legacy report";
        ASSERT_EQ(typed.size(), 1U) << "the report of its own type";
        EXPECT_EQ(reports[0].type(), "Campaign-Payload-Failure");
        EXPECT_EQ(reports[0].properties().at("details"), "Failed to extract campaign: " + payload);
        EXPECT_EQ(typed[0].subtype(), "campaign_payload_failure");
        EXPECT_EQ(typed[0].properties().at("cpp_error_message"), "Failed to extract campaign: " + payload);
    }
}

TEST_F(ExternalEventProcessorTest, ViewsAndWindows)
{
    struct Row {
        // A function pointer instead of the event itself: a unique_ptr cannot be copied, and a
        // vector copies its rows out of the initialiser list. The lambdas capture nothing, so they
        // convert to this type.
        std::unique_ptr<ExternalEvent> (*make)();
        std::vector<std::string> calls;
        // Empty for rows that succeed. For the others it is the log line that must appear exactly
        // once.
        std::string error = {};
    };
    // Showing a view forces the main window to the front first, while showing a window just
    // publishes its action. An unknown view is refused before the window is touched, as "Store"
    // shows. Hiding accepts less than showing: "tolvanChatWindow" can be shown, but a request to
    // hide it is logged as unhandled.
    const std::vector<Row> rows{
        {[] { return std::unique_ptr<ExternalEvent>(new ShowViewEvent("downloads")); },
         {"bringToFront(true)", "action ShowDownloadsAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowViewEvent("library")); },
         {"bringToFront(true)", "action ShowLibraryAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowViewEvent("store")); },
         {"bringToFront(true)", "action ShowStoreAction(-)"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowViewEvent("Store")); },
         {},
         "Unhandled view type 'Store' in the show view event."},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowWindowEvent("tolvanChatWindow")); },
         {"action ShowMessagesWindowAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowWindowEvent("friendsListWindow")); },
         {"action ShowFriendsWindowAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowWindowEvent("mainWindow")); },
         {"action ShowMainWindowAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowWindowEvent("tolvanSettingsWindow")); },
         {"action ShowSettingsWindowAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new ShowWindowEvent("MainWindow")); },
         {},
         "Unhandled window type 'MainWindow' in the show window event."},
        {[] { return std::unique_ptr<ExternalEvent>(new HideWindowEvent("mainWindow")); },
         {"action HideMainWindowAction"}},
        {[] { return std::unique_ptr<ExternalEvent>(new HideWindowEvent("tolvanChatWindow")); },
         {},
         "Unhandled window type 'tolvanChatWindow' in the hide window event."},
    };
    for (const Row& row : rows) {
        service_library::LogCapture log;
        // An unhandled name must not throw: process returns normally with an empty list, unlike
        // the unknown login type above.
        EXPECT_EQ(process(row.make()), row.calls) << row.error;
        if (!row.error.empty()) {
            EXPECT_EQ(log.count(row.error), 1U);
        }
    }
}

TEST_F(ExternalEventProcessorTest, AnEmptyOrForeignEventIsRefused)
{
    // Derives from the event base without being one of the kinds the processor knows. It must end
    // in the same error as a null pointer.
    class ForeignExternalEvent : public ExternalEvent {};
    EXPECT_EQ(test_support::errorMessageOf([this] { static_cast<void>(process(nullptr)); }),
              "Unknown external event supplied for processing.");
    EXPECT_EQ(
        test_support::errorMessageOf([this] { static_cast<void>(process(std::make_unique<ForeignExternalEvent>())); }),
        "Unknown external event supplied for processing.");
    // process clears the record before it hands the event on, so this covers the last of the two
    // refused events.
    EXPECT_TRUE(m_record.calls.empty());
}

}  // namespace
}  // namespace tolvan::client_application
