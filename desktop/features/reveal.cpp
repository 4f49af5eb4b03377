#include "features/reveal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "features/fs_util.hpp"

namespace quillary::desktop {

namespace {

// The components that count: the root, and every name that is not "." (empty names from doubled
// or trailing separators are dropped too).
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  // Iterating a path yields "/" for the root and an empty element for a trailing separator;
  // example: "/a//./b/" gives {"/", "a", "b"}.
  for (const auto& part : p) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

std::filesystem::path backups_folder(const std::filesystem::path& db) { return db.parent_path() / "backups"; }

// realpath(3): every link resolved; failure: the error number.
std::expected<std::filesystem::path, int> real_path(const std::filesystem::path& p) {
  // realpath with a null buffer allocates its result; the unique_ptr frees it on every return.
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
  if (!r) return std::unexpected(errno);
  return std::filesystem::path(r.get());
}

}  // namespace

void record_export_path(RevealState& state, const std::filesystem::path& path) {
  auto list = state.exported.lock();
  // On a poisoned lock the function returns early, so the path is not recorded.
  if (list.poisoned()) return;
  list->push_back(path);
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto in = components(inner);
  auto out = components(outer);
  // A prefix test on whole components: "/d/backups2" gives {"/", "d", "backups2"} and fails
  // against "backups" although its text begins the same.
  if (in.size() < out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

bool reveal_allowed(RevealState& state, std::string_view text) {
  const std::filesystem::path p{std::string(text)};
  // Any ".." component refuses the path first, because the component comparison does not resolve
  // it: "/d/backups/../../x" would otherwise match the backups prefix.
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  // The database must match exactly, so files beside it such as a "-wal" file are not allowed.
  if (same_path(p, state.db_path)) return true;
  if (path_within(p, backups_folder(state.db_path))) return true;
  auto list = state.exported.lock();
  // The database and backups checks above need no lock, so they still pass when the list is
  // poisoned.
  if (list.poisoned()) return false;
  for (const auto& e : *list) {
    if (path_within(p, e)) return true;
  }
  return false;
}

bool reveal_allowed_canonical(RevealState& state, const std::filesystem::path& c) {
  // Places whose realpath fails, such as a backups folder that does not exist, are simply not
  // matched.
  if (auto db = real_path(state.db_path); db && same_path(c, *db)) return true;
  if (auto b = real_path(backups_folder(state.db_path)); b && path_within(c, *b)) return true;
  // The list is copied under the lock and resolved after releasing it, so no realpath call runs
  // while the lock is held.
  std::vector<std::filesystem::path> exported;
  {
    auto list = state.exported.lock();
    if (list.poisoned()) return false;
    exported = *list;
  }
  for (const auto& e : exported) {
    if (auto ce = real_path(e); ce && path_within(c, *ce)) return true;
  }
  return false;
}

Result<nlohmann::ordered_json> reveal_path(RevealState& state, std::string_view path, const Revealer& reveal) {
  auto refused = [&] { return fail(codes::not_allowed, std::string(path) + " is not a Quillary file"); };
  if (!reveal_allowed(state, path)) return refused();
  // Resolving every link lets the second check catch a link in an allowed folder that points
  // elsewhere; a missing file fails here with io.
  auto c = real_path(std::filesystem::path{std::string(path)});
  if (!c) return std::unexpected(io_error(c.error()));
  if (!reveal_allowed_canonical(state, *c)) return refused();
  if (auto shown = reveal(*c); !shown) return std::unexpected(shown.error());
  return nullptr;
}

Result<nlohmann::ordered_json> reveal_notices(const Result<std::filesystem::path>& resources_folder,
                                              const Revealer& reveal) {
  if (!resources_folder) return fail(codes::not_found, kNoticesMissing);
  const auto file = *resources_folder / kNoticesRelativePath;
  struct stat st {};
  // stat follows links; a folder, or any stat failure, counts as missing.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(codes::not_found, kNoticesMissing);
  auto c = real_path(file);
  if (!c) return std::unexpected(io_error(c.error()));
  if (auto shown = reveal(*c); !shown) return std::unexpected(shown.error());
  return nullptr;
}

std::string file_uri(const std::filesystem::path& absolute) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Each byte is handled separately, so "ü" becomes %C3%BC; the high nibble is written first, so
  // '#' (0x23) becomes %23.
  for (unsigned char c : absolute.native()) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace quillary::desktop
