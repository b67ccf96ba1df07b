#pragma once

#include "communication/Action.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <memory>
#include <string>

// The page requests about the executables linked to a game, and what the play task manager answers.
// Immutable values; any thread may build them, the bus delivers them on the main thread.
namespace tolvan::user_library {

// The pages ask to link an executable as the game's play task.
class LinkExecutableAction final : public communication::GameAction {
public:
    explicit LinkExecutableAction(fundamentals::GameReleaseKey key);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

// The pages ask for an executable for the play task they edit.
class SelectExecutableAction final : public communication::GameAction {
public:
    SelectExecutableAction(fundamentals::GameReleaseKey key, unsigned int playTaskId);

    unsigned int playTaskId() const { return m_playTaskId; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    unsigned int m_playTaskId;
};

// The pages ask to unlink every executable of a game the user added by hand.
class RemoveExecutablesAction final : public communication::GameAction {
public:
    explicit RemoveExecutablesAction(fundamentals::GameReleaseKey key);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

// The file the user chose for a play task the pages edit; no path when the user cancelled.
class ExecutableSelectedAction final : public communication::GameAction {
public:
    ExecutableSelectedAction(fundamentals::GameReleaseKey key, unsigned int playTaskId,
                             fundamentals::Optional<std::string> executablePath);

    unsigned int playTaskId() const { return m_playTaskId; }
    const fundamentals::Optional<std::string>& executablePath() const { return m_executablePath; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    unsigned int m_playTaskId;
    fundamentals::Optional<std::string> m_executablePath;
};

// A file the user chose passed the checks and was linked or handed to the pages.
class ExecutableFileLinkedAction final : public communication::GameAction {
public:
    explicit ExecutableFileLinkedAction(fundamentals::GameReleaseKey key);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

}  // namespace tolvan::user_library
