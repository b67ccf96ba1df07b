#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::client_application {

// What the running client decided about a command that reached it from outside (a later start of
// the client): taken and going to be done, joined to the same work already under way, refused
// before anything was changed, or failed while it was being taken; undecided when the client could
// not tell within its bound (the command may still be carried out, which is no promise). The text
// is one line for the person who gave the command ("Harbour Lights is stored and scheduled to
// install into /home/a/Games"). Only a taken or a joined command ends the giving start with 0.
struct CommandDecision {
    enum class Kind { Taken, Joined, Refused, Failed, Undecided };
    // A decision nobody made is a failure: only a step that takes the command says so.
    Kind kind = Kind::Failed;
    std::string text = "the running client made no decision about the command; its log tells why";

    static CommandDecision taken(std::string text) { return {Kind::Taken, std::move(text)}; }
    static CommandDecision joined(std::string text) { return {Kind::Joined, std::move(text)}; }
    static CommandDecision refused(std::string text) { return {Kind::Refused, std::move(text)}; }
    static CommandDecision failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    static CommandDecision undecided(std::string text) { return {Kind::Undecided, std::move(text)}; }

    // Whether the command will be done: taken or joined.
    bool willBeDone() const { return kind == Kind::Taken || kind == Kind::Joined; }

    friend bool operator==(const CommandDecision&, const CommandDecision&) = default;
};

// Where one command's decision goes. Copies share one answer: the first decision counts and later
// ones are dropped, so every step that may end the command (a refusal on the main thread, a failed
// store on the job queue's thread) decides without asking whether another already did. When the
// last copy goes without a decision, the receiver gets the decision given at construction: a
// command is answered whatever path it took. A default-constructed sink has no receiver (nobody
// waits for the command: a page's request, a link) and drops every decision. Any thread; the
// receiver runs on the thread that decides, once.
class CommandDecisionSink {
public:
    using Receiver = std::function<void(const CommandDecision&)>;

    CommandDecisionSink() = default;
    CommandDecisionSink(Receiver receiver, CommandDecision unanswered);

    void decide(CommandDecision decision) const;
    // Whether somebody waits for the decision.
    bool waited() const { return m_state != nullptr; }
    // Whether a decision was given (always false without a receiver).
    bool decided() const;

    // A sink that passes its decision through `transform` (which may change it, or add work such
    // as waking others who wait for the same outcome) before this one's receiver gets it; the
    // new sink's own fallback, when it is dropped undecided, is `unanswered`, transformed as well.
    CommandDecisionSink through(std::function<CommandDecision(const CommandDecision&)> transform,
                                CommandDecision unanswered) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace tolvan::client_application
