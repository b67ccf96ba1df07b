#pragma once

#include <chrono>

namespace tolvan::http {
class TokenExchanges;
}

namespace tolvan::client_application {

// How long from its beginning the stop lets an exchange of a refresh token already sent end: it
// runs beside the stop's metrics step, so it adds to the stop only what that step leaves of it.
inline constexpr std::chrono::seconds stopTokenExchangeBound{2};

// The stop's wait for the exchanges of a refresh token under way, before it aborts every request.
// The service spends the token it was sent as soon as it takes it (the stored one's exchange at the
// start, a code's grant with the user's details, the access token's refresh in the session, the
// HTTP layer's own after a 401), and only the answer's token is good after that:
// | the exchanges when the stop would abort    | the stop                    | the stored refresh token  |
// |--------------------------------------------|-----------------------------|---------------------------|
// | none under way                             | goes on at once             | as it was                 |
// | under way, answered with tokens            | waits, goes on once they    | the answer's, kept where  |
// |                                            | are kept                    | the answer arrives        |
// | under way, answered with a refusal         | goes on once answered       | as it was: nothing of the |
// |                                            |                             | stop deletes it           |
// | under way, cut by a network failure        | goes on once it failed      | as it was                 |
// | under way when the bound has passed        | goes on (Warning), cuts it  | as it was                 |
// | one that would begin after the stop began  | not sent                    | as it was                 |
// | anything else                              | goes on within the bound    | as it was: never deleted  |
// |                                            |                             | because the stop cut it   |
// Once the stop has begun a sign-in's answer starts nothing (no core, no pages, no login form).
// Main thread.
class StopTokenExchangeWait {
public:
    enum class State { Waiting, Ended, BoundPassed };

    // Closes the exchanges: none begins from now on. The bound counts from `now`.
    StopTokenExchangeWait(http::TokenExchanges& exchanges, std::chrono::steady_clock::time_point now,
                          std::chrono::milliseconds bound);

    // Waiting while one is under way within the bound; the first other answer is logged (the end
    // of a wait, or the bound that cut it).
    State check(std::chrono::steady_clock::time_point now);
    // What is left of the bound at `now`; zero once it has passed.
    std::chrono::milliseconds left(std::chrono::steady_clock::time_point now) const;

private:
    http::TokenExchanges& m_exchanges;
    const std::chrono::steady_clock::time_point m_deadline;
    const std::chrono::milliseconds m_bound;
    bool m_waited = false;
    bool m_decided = false;
    State m_state = State::Waiting;
};

}  // namespace tolvan::client_application
