#include "quillary/rules.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillary/text.hpp"

namespace quillary {


// ---- Actors -------------------------------------------------------------------------------------

Result<void> check_actor(std::string_view actor) {
  if (actor == ACTOR_USER || actor == ACTOR_SYSTEM) return {};
  if (actor.starts_with(AGENT_PREFIX) && !is_blank(actor.substr(AGENT_PREFIX.size()))) return {};
  return fail(ErrorCode::invalid_actor, "unknown actor " + quote_text(actor));
}

std::string_view actor_kind_of(std::string_view actor) {
  if (actor.starts_with(AGENT_PREFIX)) return ACTOR_KIND_AGENT;
  if (actor == ACTOR_SYSTEM) return ACTOR_KIND_SYSTEM;
  return ACTOR_KIND_USER;
}

bool is_agent_actor(std::string_view actor) { return actor.starts_with(AGENT_PREFIX); }

// ---- Identifiers --------------------------------------------------------------------------------

namespace {

// Fills the buffer from the kernel's entropy source. getrandom() with no flags blocks until the
// pool is initialised and then serves requests of this size whole; a signal can still interrupt it,
// in which case it is simply asked again. Any other failure means the system cannot give us
// unpredictable ids: carrying on with a weaker source could hand out repeated batch ids, which
// silently merges unrelated batches in the change log, so the process stops instead.
void fill_random(unsigned char* buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::getrandom(buf + got, len - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : 0;
    std::fprintf(stderr, "quillary: the system entropy source failed (%s); cannot make ids\n",
                 err ? std::strerror(err) : "no bytes");
    std::abort();
  }
}

}  // namespace

std::string new_id() {
  unsigned char bytes[ID_LENGTH];
  fill_random(bytes, sizeof bytes);
  std::string id(ID_LENGTH, '_');
  for (std::size_t i = 0; i < ID_LENGTH; ++i) id[i] = ID_ALPHABET[bytes[i] & 63];
  return id;
}

Result<void> check_client_id(std::string_view id) {
  bool ok = id.size() >= 6 && id.size() <= 32;
  for (std::size_t i = 0; ok && i < id.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(id[i]);
    ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
  }
  if (ok) return {};
  return fail(ErrorCode::invalid_id, "ids must match [A-Za-z0-9_-]{6,32}: " + quote_text(id));
}

// ---- Titles, times, cadences, masks -------------------------------------------------------------

Result<std::string> check_title(std::string_view title) {
  std::string_view trimmed = trim(title);
  if (trimmed.empty()) return fail(ErrorCode::invalid_title, "title is blank");
  if (count_code_points(trimmed) > TITLE_MAX_CHARS)
    return fail(ErrorCode::invalid_title,
                "title is longer than " + std::to_string(TITLE_MAX_CHARS) + " characters");
  return std::string(trimmed);
}

bool is_valid_time(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4})
    if (t[i] < '0' || t[i] > '9') return false;
  int hour = (t[0] - '0') * 10 + (t[1] - '0');
  int minute = (t[3] - '0') * 10 + (t[4] - '0');
  return hour <= 23 && minute <= 59;
}

Result<void> check_times(const std::optional<std::string>& start, const std::optional<std::string>& end) {
  if (start && !is_valid_time(*start)) return fail(ErrorCode::invalid_time, "not an HH:MM time: " + quote_text(*start));
  if (end && !is_valid_time(*end)) return fail(ErrorCode::invalid_time, "not an HH:MM time: " + quote_text(*end));
  if (end && !start) return fail(ErrorCode::invalid_time, "end time without a start time");
  // Two valid HH:MM texts compare byte by byte in time order.
  if (start && end && *end <= *start) return fail(ErrorCode::invalid_time, "end time must be after start time");
  return {};
}

Result<void> check_cadence(std::string_view cadence) {
  if (cadence == CADENCE_DAILY || cadence == CADENCE_WEEKDAY || cadence == CADENCE_WEEKLY ||
      cadence == CADENCE_MONTHLY)
    return {};
  return fail(ErrorCode::invalid_cadence, "unknown cadence " + quote_text(cadence));
}

Result<void> check_masks(int64_t weekday_mask, int64_t monthday_mask) {
  if (static_cast<uint64_t>(weekday_mask) >= 128u)
    return fail(ErrorCode::invalid_cadence, "weekdayMask must be 0..=127");
  if (static_cast<uint64_t>(monthday_mask) >= (uint64_t{1} << 31))
    return fail(ErrorCode::invalid_cadence, "monthdayMask must be 0..=2^31-1");
  return {};
}

// ---- Note text ----------------------------------------------------------------------------------

std::string append_note_text(std::string_view existing, std::string_view addition) {
  if (is_blank(existing)) return std::string(addition);
  std::string out(trim_end(existing));
  out += "\n\n";
  out += addition;
  return out;
}

}  // namespace quillary
