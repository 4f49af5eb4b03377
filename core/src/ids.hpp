#pragma once
// How ids are made, and what an id a client supplies must look like.
#include <cstddef>
#include <string>
#include <string_view>

#include "quillary/error.hpp"

namespace quillary {

// ---- Identifiers --------------------------------------------------------------------------------

// The 64 characters of generated ids, by index 0..63.
inline constexpr std::string_view ID_ALPHABET =
    "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::size_t ID_LENGTH = 12;

// A fresh 12-character id for a task, a routine or a batch: 12 bytes from the operating system's
// entropy source, each byte's low six bits indexing ID_ALPHABET, so every character is uniform and
// independent. Cannot fail: an interrupted read is retried, and when the entropy source refuses to
// deliver, the process is aborted rather than handing out a guessable (possibly repeated) id.
std::string new_id();

// An id supplied by a client for a new task or routine: 6 to 32 bytes, each an ASCII letter, an
// ASCII digit, "-" or "_". Failure: `invalid_id` "ids must match [A-Za-z0-9_-]{6,32}: {quoted id}".
Result<void> check_client_id(std::string_view id);

}  // namespace quillary
