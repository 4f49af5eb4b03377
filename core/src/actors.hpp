#pragma once
// Who may make a change: the accepted actors and their kinds.
//
// Every check returns nothing (or its cleaned value) or exactly one CoreError naming the first
// problem it met; none of the checks writes anything.
#include <string_view>

#include "quillary/error.hpp"

namespace quillary {

// ---- Actors -------------------------------------------------------------------------------------

// The three accepted forms of an actor: "user" (the desktop window), "system" (the program itself)
// and "agent:" followed by a client name that is not blank.
inline constexpr std::string_view ACTOR_USER = "user";
inline constexpr std::string_view ACTOR_SYSTEM = "system";
inline constexpr std::string_view AGENT_PREFIX = "agent:";

// The three kinds of actor; each kind has its own redo stack.
inline constexpr std::string_view ACTOR_KIND_USER = "user";
inline constexpr std::string_view ACTOR_KIND_AGENT = "agent";
inline constexpr std::string_view ACTOR_KIND_SYSTEM = "system";

// Accepts exactly "user", exactly "system", or "agent:" followed by a name that holds at least one
// character other than Unicode white space. The actor is never trimmed or folded: callers store it
// as passed. Failure: `invalid_actor` "unknown actor {quoted actor}".
Result<void> check_actor(std::string_view actor);

// "agent" for any actor beginning with "agent:", "system" for exactly "system", "user" for anything
// else. Does not check the actor.
std::string_view actor_kind_of(std::string_view actor);

// True when the actor begins with "agent:".
bool is_agent_actor(std::string_view actor);

}  // namespace quillary
