/*
 * Checks that library and activity feed actions survive cloning and reach the right visitor
 * overload, and that feed reasons format to fixed texts. Clones are kept through base pointers
 * while their sources are destroyed, then executed against a visitor that records a line for each
 * call. Comparing the recorded lines in order shows both which overload ran and which fields the
 * clone carried.
 */
#include "user_library/LibraryActions.h"

#include "communication/ActionVisitor.h"
#include "user_library/ActivityFeedActions.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using Reason = ActivityFeedResponse::Reason;

// Names the type of every action it is handed, as the action's execute() dispatches it.
class LibraryActionsVisitor : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    // Each overload writes a different wording, so an action that reached the wrong one would show
    // up in the recorded text.
    void visit(const AddToLibraryAction& action) override { seen.push_back("add " + action.key().str()); }
    void visit(const RemoveFromLibraryAction& action) override { seen.push_back("remove " + action.key().str()); }
    void visit(const RetrieveActivityFeedAction& action) override
    {
        // An absent last post id is recorded as "nothing", which keeps it apart from a real id
        // such as p9.
        seen.push_back("feed " + action.key().str() + " after " + action.lastPostId().valueOr("nothing"));
    }
    void visit(const ActivityFeedRetrievedAction& action) override
    {
        seen.push_back("feed of " + action.response().gameReleaseKey.str());
    }
    void visit(const FriendsRecentPlaySessionsRetrievedAction& action) override
    {
        seen.push_back("sessions " + action.friendsRecentPlaySessions());
    }

    // Filled in the order of the calls, which the test compares with the order of the clones.
    std::vector<std::string> seen;
};

TEST(LibraryActionsTest, ClonesCarryTheirFieldsAfterTheSourceIsGoneAndCallTheirOwnVisit)
{
    std::vector<std::unique_ptr<communication::Action>> clones;
    {
        // The sources live only in this inner block, so a clone that merely referred to its source
        // would be left dangling by the checks after it.
        const RemoveFromLibraryAction remove(GameReleaseKey("steam_4"));
        // The platform comes from the key, steam_4 giving steam, and is checked again on the clone
        // later.
        EXPECT_EQ(remove.platform().str(), "steam");
        clones.push_back(remove.clone());
        const AddToLibraryAction add(GameReleaseKey("generic_2"));
        auto addClone = add.clone();
        // Must come before the move below, which leaves addClone empty. A clone of the wrong type
        // makes the reference cast throw.
        EXPECT_EQ(dynamic_cast<const AddToLibraryAction&>(*addClone).key(), GameReleaseKey("generic_2"));
        clones.push_back(std::move(addClone));
        // This source is a temporary that is gone at the end of the statement.
        clones.push_back(RetrieveActivityFeedAction(GameReleaseKey("steam_4"), std::string("p9")).clone());
        clones.push_back(RetrieveActivityFeedAction(GameReleaseKey("qov_12"), fundamentals::nullOpt).clone());
        clones.push_back(ActivityFeedRetrievedAction(ActivityFeedResponse(Reason::Success, GameReleaseKey("steam_4"),
                                                                          http::HttpStatusCode::Ok, std::string("{}")))
                             .clone());
        clones.push_back(FriendsRecentPlaySessionsRetrievedAction(R"({"items": []})").clone());
    }
    // The indexes follow the push order above: 0 is the removal and 4 the retrieved feed. Adding a
    // clone in between shifts them and the expected list.
    const auto& removed = dynamic_cast<const RemoveFromLibraryAction&>(*clones[0]);
    EXPECT_EQ(removed.platform().str(), "steam");
    EXPECT_EQ(removed.key(), GameReleaseKey("steam_4"));
    const auto& retrieved = dynamic_cast<const ActivityFeedRetrievedAction&>(*clones[4]);
    EXPECT_EQ(retrieved.response(), ActivityFeedResponse(Reason::Success, GameReleaseKey("steam_4"),
                                                         http::HttpStatusCode::Ok, std::string("{}")));

    LibraryActionsVisitor visitor;
    for (const auto& clone : clones) {
        // The call goes through the base type, so only the action's own execute can pick the
        // overload.
        clone->execute(visitor);
    }
    EXPECT_EQ(visitor.seen,
              (std::vector<std::string>{"remove steam_4", "add generic_2", "feed steam_4 after p9",
                                        "feed qov_12 after nothing", "feed of steam_4", R"(sessions {"items": []})"}));
}

TEST(LibraryActionsTest, FeedReasonsHaveTheirTextsAndAnOtherNumberHasNone)
{
    const std::vector<std::pair<Reason, std::string>> rows = {{Reason::Unknown, "Unknown"},
                                                              {Reason::UnknownGameReleaseKey, "UnknownGameReleaseKey"},
                                                              {Reason::Aborted, "Aborted"},
                                                              {Reason::Success, "Success"},
                                                              {Reason::Timeout, "Timeout"}};
    for (const auto& [reason, text] : rows) {
        EXPECT_EQ(fmt::format("{}", reason), text);
    }
    // The inner catch checks the message and the outer macro the type.
    EXPECT_THROW(
        {
            try {
                (void)fmt::format("{}", static_cast<Reason>(5));
            } catch (const std::logic_error& error) {
                // The message quotes the number that matches no reason, here 5.
                EXPECT_STREQ(error.what(), "Unrecognised conversion of the strong enumeration type "
                                           "ActivityFeedResponse::Reason(5) to its weak type mapping.");
                // Without the rethrow the exception would end here and EXPECT_THROW would fail.
                throw;
            }
        },
        std::logic_error);
}

}  // namespace
}  // namespace tolvan::user_library
