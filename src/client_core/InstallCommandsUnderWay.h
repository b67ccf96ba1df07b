#pragma once

#include "client_application/CommandDecision.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient {

// The install commands whose job is still being made (the product's details asked of the store,
// the job set up and stored): a later command for the same product waits for the outcome of the
// one under way instead of making a job of its own, and one into another folder is refused. The
// record ends with the first command's decision, whichever step gives it. Any thread; shared by
// the core and the decisions it hands out, which may outlive it.
class InstallCommandsUnderWay : public std::enable_shared_from_this<InstallCommandsUnderWay> {
public:
    // Two folders name the same place once their paths are normalised ("/a/Games/" and "/a/Games").
    static bool sameFolder(const std::string& left, const std::string& right);

    // When an install of the product is under way: the folder it installs into, and the decision
    // joins it when that folder is the same (it then gets the outcome of the one under way:
    // "joined" when that one is taken, else the same refusal or failure). Empty, and nothing
    // recorded, when none is under way.
    tolvan::fundamentals::Optional<std::string>
    joinUnderWay(const tolvan::fundamentals::ProductId& productId, const std::string& folder,
                 const tolvan::client_application::CommandDecisionSink& decision, const std::string& gameName);
    // Whether an install of the product is being made (its command not decided yet).
    bool underWay(const tolvan::fundamentals::ProductId& productId);
    // Records an install of the product into the folder as under way. The sink returned passes its
    // decision on to `decision` and to the commands that joined meanwhile, and ends the record; one
    // dropped undecided counts as failed with `unanswered`. Only on an object a shared pointer owns.
    tolvan::client_application::CommandDecisionSink
    begin(const tolvan::fundamentals::ProductId& productId, const std::string& folder,
          const tolvan::client_application::CommandDecisionSink& decision, const std::string& unanswered);

private:
    struct Joiner {
        tolvan::client_application::CommandDecisionSink decision;
        std::string gameName;
    };
    struct UnderWay {
        std::string folder;
        std::vector<Joiner> joiners;
    };
    void end(const tolvan::fundamentals::ProductId& productId,
             const tolvan::client_application::CommandDecision& decision);

    std::mutex m_mutex;
    std::map<tolvan::fundamentals::ProductId, UnderWay> m_underWay;
};

}  // namespace TolvanClient
