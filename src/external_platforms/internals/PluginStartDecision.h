#pragma once

#include "external_platforms/PluginState.h"

#include <vector>

namespace tolvan::external_platforms::internals {

// How a start of a plug-in is asked for.
enum class PluginStartKind {
    // By the start-up triggers, without the user: on every plug-in list, the client user's sign-in,
    // an account list with a new platform and the first remote configuration.
    Silent,
    // By the user from a page, and by the restart of a plug-in whose login was lost.
    Requested,
};

enum class PluginStartOutcome {
    // The plug-in manager is asked to start the plug-in, after the moves of the decision.
    Taken,
    // Refused: a start of the plug-in is under way ("is already starting").
    AlreadyStarting,
    // Refused: the plug-in runs ("is already started").
    AlreadyStarted,
    // The running plug-in is stopped and started again instead.
    Restart,
    // Refused for a silent start: the plug-in waits for its user to start it.
    LeftToTheUser,
    // A stop of the plug-in is under way: the start is taken once the stop has ended (the plug-in
    // stopped or crashed), as the restart after a stop is.
    AfterTheStop,
    // Refused for a silent start: a stop of the plug-in is under way.
    BeingStopped,
};

struct PluginStartDecision {
    PluginStartOutcome outcome;
    // For a taken start, the states the plug-in takes before the manager is asked, in order; the
    // last is the state the start runs in, from which the manager's report (started or failed)
    // moves it on. Empty for every refusal: a refused start changes no state.
    std::vector<PluginState> moves;
};

// The one decision every start of a plug-in goes through, by the plug-in's state, the kind of the
// start, whether the plug-in is installed and whether its platform is registered and alive.
//
// A stop under way decides first (disconnecting, and notResponding, whose process the manager is
// stopping): a requested start is taken after the stop, a silent one is refused. Then a live
// platform, whatever the state says: connectionLost is restarted, any other state is already
// started. Without one:
//
// | State                  | Silent, installed  | Silent, not installed | Requested, installed | Requested, not inst. |
// |------------------------|--------------------|-----------------------|----------------------|----------------------|
// | stopped                | startingSilently   | downloading           | starting             | downloading          |
// | crashed, failedToStart | stopped,           | stopped, downloading  | starting             | stopped, downloading |
// |                        |   startingSilently |                       |                      |                      |
// | neverLogged,           | refused: left to   | refused: left to the  | starting             | starting, stopped,   |
// | loggedOnAnotherMachine |   the user         |   user                |                      |   downloading        |
// | starting,              | refused: already   | refused: already      | refused: already     | refused: already     |
// | startingSilently,      |   starting         |   starting            |   starting           |   starting           |
// | downloading            |                    |                       |                      |                      |
// | connecting, connected, | refused: already   | refused: already      | refused: already     | refused: already     |
// | synchronizing, offline,|   started          |   started             |   started            |   started            |
// | connectionLost         |                    |                       |                      |                      |
// | disconnecting,         | refused: being     | refused: being        | after the stop       | after the stop       |
// | notResponding          |   stopped          |   stopped             |                      |                      |
//
// A cell with states is a taken start and its moves.
//
// A start is refused in every state in which one is under way: a second start of any kind neither
// moves the state nor reaches the manager, so the first start's report (started, downloaded,
// failed) finds the state it began in. A crashed or failed plug-in's process is gone: it stands
// stopped before it starts again where the state table has no direct move. The two login states
// lead only to starting, so a requested start of a plug-in that is not installed moves to that
// state, then passes through stopped to downloading, the state of every plug-in that is
// downloaded first. A start after the stop is the restart's: the stop's report (stopped or crashed)
// asks for it again, and it is decided then from that state. The states of a running plug-in come
// with its platform registered; without one the process still runs until the manager reports its
// end, which brings the plug-in to stopped or crashed.
PluginStartDecision decidePluginStart(PluginState state, PluginStartKind kind, bool installed, bool platformAlive);

}  // namespace tolvan::external_platforms::internals
