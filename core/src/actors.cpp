/*
 * Checks an actor string against the accepted forms and maps it to its kind; only check_actor
 * validates, while the kind lookups go by the prefix or exact text alone.
 */
#include "actors.hpp"

#include "quillary/text.hpp"

namespace quillary {

// ---- Actors -------------------------------------------------------------------------------------

Result<void> check_actor(std::string_view actor) {
  if (actor == ACTOR_USER || actor == ACTOR_SYSTEM) return {};
  // A bare "agent:" or one followed only by white space, such as "agent:  ", falls through to the
  // failure.
  if (actor.starts_with(AGENT_PREFIX) && !is_blank(actor.substr(AGENT_PREFIX.size()))) return {};
  return fail(ErrorCode::invalid_actor, "unknown actor " + quote_text(actor));
}

std::string_view actor_kind_of(std::string_view actor) {
  if (actor.starts_with(AGENT_PREFIX)) return ACTOR_KIND_AGENT;
  if (actor == ACTOR_SYSTEM) return ACTOR_KIND_SYSTEM;
  return ACTOR_KIND_USER;
}

bool is_agent_actor(std::string_view actor) { return actor.starts_with(AGENT_PREFIX); }

}  // namespace quillary
