#pragma once

#include "client_application/CommandDecision.h"
#include "fundamentals/CaseInsensitiveComparator.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <QObject>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::client_application {

// Carries out the "qovtolvan://" links that web pages, installers and other programs open: parses
// and checks each one and turns it into one of its signals (the refresh command it carries out
// itself). Values of a link are used only as the id, language, release key, no-cache value or
// store address its command documents. The commands that install or start software run only when
// the machine's "config.json" sets "enableUnsafeProtocolCommands". Main thread.
class ExternalUrlHandler : public QObject {
    Q_OBJECT

public:
    using Tokens = std::vector<std::string>;

    // What the client knows of the game a link names, from least to most.
    enum class LinkedGame {
        // Neither installed nor in the signed-in user's library.
        Unknown,
        // Not installed, and the user's library is not known yet (nobody signed in, or the library
        // not announced yet): whether the user holds the game cannot be told.
        LibraryNotKnown,
        InLibrary,
        Installed,
    };
    using GameQuery = std::function<LinkedGame(const fundamentals::GameReleaseKey&)>;

    // Reads the switch once; the initial URL may be empty. Games are looked up with the query, by
    // default `gameOfTheClient`.
    explicit ExternalUrlHandler(std::string initialUrl, GameQuery games = {});

    // What the client knows of the game: from the installed products and the signed-in user's
    // library, as the library last announced it. Any thread.
    static LinkedGame gameOfTheClient(const fundamentals::GameReleaseKey& key);
    ~ExternalUrlHandler() override;

    // Handles the initial URL again, when there is one.
    void handleInitialUrl();
    // Parses and runs one link; every refusal and error is a log line, nothing throws. What became
    // of it: taken once its signal went out (the window, the view or the job it asks for follows),
    // refused with the reason otherwise.
    CommandDecision handleExternalUrl(const std::string& url);

    bool unsafeCommandsEnabled() const { return m_unsafeCommandsEnabled; }

    // The commands, each with the whole link and its "/"-separated pieces (the scheme first), and
    // what became of it.
    CommandDecision handleFocusGameCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleInstallDlcCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleInstallGameCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleLaunchGameCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleOpenGameViewCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleOpenStoreUrlCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleRefreshGameCommand(const std::string& url, const Tokens& tokens);
    CommandDecision handleInstallationScreenCommand(const std::string& url, const Tokens& tokens);

signals:
    void openGameView(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void installGame(const tolvan::fundamentals::ProductId& productId,
                     const tolvan::fundamentals::language::Language& language);
    void installDlcs(const tolvan::fundamentals::ProductId& productId,
                     const std::set<tolvan::fundamentals::ProductId>& dlcIds);
    void openStoreUrl(const std::string& url);
    void launchGame(const tolvan::fundamentals::ProductId& productId);
    void focusGame(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void showInstallationScreen(const tolvan::fundamentals::ProductId& productId);

private:
    using CommandOperation = CommandDecision (ExternalUrlHandler::*)(const std::string&, const Tokens&);
    struct Command {
        CommandOperation operation;
        bool needsUnsafeCommands;
    };

    // Why a link of the command is not followed for the game the client does not know well enough
    // for it (logged); empty when it is followed.
    fundamentals::Optional<std::string> gameRefusalReason(const std::string& url, std::string_view command,
                                                          const fundamentals::GameReleaseKey& key) const;
    // The same as the link's refusal.
    fundamentals::Optional<CommandDecision> gameRefusal(const std::string& url, std::string_view command,
                                                        const fundamentals::GameReleaseKey& key) const;

    const std::string m_initialUrl;
    const bool m_unsafeCommandsEnabled;
    const GameQuery m_games;
    const std::map<std::string, Command, fundamentals::CaseInsensitiveComparator> m_commands;
};

}  // namespace tolvan::client_application
