#pragma once
// The error record every desktop command fails with: {"code", "message"}, the same shape as the
// core's error record. The desktop has codes of its own beside the core's; a core failure passes
// through unchanged (same code text, same message).
#include <expected>
#include <string>
#include <utility>

#include <quillary/error.hpp>

namespace quillary::desktop {

struct Error {
  std::string code;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string code, std::string message) {
  return std::unexpected(Error{std::move(code), std::move(message)});
}

// The desktop's own codes.
namespace codes {
inline constexpr char internal[] = "internal";
inline constexpr char not_allowed[] = "not_allowed";
inline constexpr char not_found[] = "not_found";
inline constexpr char io[] = "io";
inline constexpr char not_implemented[] = "not_implemented";
inline constexpr char invalid_config[] = "invalid_config";
inline constexpr char claude_not_installed[] = "claude_not_installed";
}  // namespace codes

// The one place a core failure becomes a desktop failure.
inline Error from_core(const CoreError& e) { return Error{std::string(e.code_text()), e.message}; }

}  // namespace quillary::desktop
