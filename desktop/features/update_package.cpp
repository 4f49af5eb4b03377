/*
 * Applies update archives with libsodium and libarchive. A detached Ed25519 signature over the
 * archive bytes is checked against a base64 public key. Installing unpacks the gzip tar into a
 * hidden staging folder beside the program's folder, compares its VERSION with the feed's version,
 * and exchanges the two folders in one rename; the old version then sits at the staging path and
 * is removed. Installing does not check the signature itself, so callers verify first. Version
 * texts are parsed and ordered like semantic versions, including pre-release identifiers.
 */
#include "features/update_package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

#include <quillary/text.hpp>

#include "features/fs_util.hpp"

namespace quillary::desktop {

namespace fs = std::filesystem;

namespace {

// Decodes standard base64 into exactly `expected` bytes. The three spare bytes let a slightly
// longer decoding finish so the length check rejects it, as it rejects any decoding error.
std::optional<std::string> from_base64(std::string_view text, std::size_t expected) {
  std::string out(expected + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != expected) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The entry's path as plain names: none when it is absolute, empty or holds "..".
std::optional<fs::path> safe_entry_path(std::string_view name) {
  // Rejects empty and absolute names. The loop keeps each non-empty part other than ".", so
  // "./a//b/" becomes a/b and "./" becomes an empty path.
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Any ".." part rejects the whole name, for example a/../b.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    start = end + 1;
  }
  return out;
}

// Limits for one archive: total unpacked bytes across all entries, and the number of entries.
constexpr uint64_t kMaxUnpacked = uint64_t{4} << 30;
constexpr int kMaxEntries = 100000;

}  // namespace

std::expected<void, std::string> verify_update_signature(std::string_view data, std::string_view signature_b64,
                                                         std::string_view pubkey_b64) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library cannot start"));
  auto key = from_base64(trim(pubkey_b64), crypto_sign_PUBLICKEYBYTES);
  // A malformed public key gets its own message, while a malformed or non-matching signature both
  // give kBadSignature.
  if (!key) return std::unexpected(std::string("the updater's public key is not valid"));
  auto sig = from_base64(trim(signature_b64), crypto_sign_BYTES);
  if (!sig) return std::unexpected(std::string(kBadSignature));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                  reinterpret_cast<const unsigned char*>(key->data())) != 0) {
    return std::unexpected(std::string(kBadSignature));
  }
  return {};
}

std::expected<void, std::string> unpack_update_archive(std::string_view bytes, const fs::path& dest) {
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  struct Closer {
    archive* a;
    ~Closer() { archive_read_free(a); }
  } closer{a};
  auto invalid = [&](std::string why) -> std::expected<void, std::string> {
    return std::unexpected("the update archive is not valid: " + why);
  };
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return invalid(archive_error_string(a) ? archive_error_string(a) : "unreadable");
  }
  uint64_t unpacked = 0;
  int entries = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return invalid(archive_error_string(a) ? archive_error_string(a) : "unreadable");
    // Counted before the type checks, so directories count toward the limit too.
    if (++entries > kMaxEntries) return invalid("too many entries");
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    auto unsafe = [&] {
      return std::unexpected("the update archive holds an entry that is not allowed: " + quote_text(name));
    };
    auto rel = safe_entry_path(name);
    // Hard links, symbolic links and names safe_entry_path rejects stop the whole unpack at the
    // first such entry.
    if (!rel || archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) return unsafe();
    const auto type = archive_entry_filetype(entry);
    const fs::path target = dest / *rel;
    std::error_code ec;
    if (type == AE_IFDIR) {
      // A root entry such as ./ maps to an empty path and is skipped.
      if (rel->empty()) continue;
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(system_error_text(ec.value()));
      continue;
    }
    // Only directories and regular files are allowed, and a file must name something below dest.
    if (type != AE_IFREG || rel->empty()) return unsafe();
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(system_error_text(ec.value()));
    // Any execute bit gives 0755, otherwise 0644, so no other permission bits from the archive are
    // used.
    const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
    // O_EXCL makes a repeated name or an existing file fail instead of being overwritten, and
    // O_NOFOLLOW refuses a symbolic link as the final component.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int data_rc;
    std::string failure;
    while ((data_rc = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
      // The cap counts across all entries; for example, two 3 GiB files fail partway through the
      // second.
      unpacked += size;
      if (unpacked > kMaxUnpacked) {
        failure = "the update archive is not valid: it unpacks to more than 4 GiB";
        break;
      }
      // Each block carries its own offset and is written at that position.
      if (::lseek(fd, offset, SEEK_SET) < 0) {
        failure = system_error_text(errno);
        break;
      }
      if (auto w = write_all(fd, std::string_view(static_cast<const char*>(block), size)); !w) {
        failure = system_error_text(w.error());
        break;
      }
    }
    // The data loop ended on an archive error rather than at the end of the entry.
    if (failure.empty() && data_rc != ARCHIVE_EOF) {
      failure = "the update archive is not valid: " +
                std::string(archive_error_string(a) ? archive_error_string(a) : "unreadable");
    }
    if (failure.empty()) {
      if (auto f = flush_fd(fd); !f) failure = system_error_text(f.error());
    }
    ::close(fd);
    // Files already written stay in dest; install_update_archive removes its staging folder on
    // failure.
    if (!failure.empty()) return std::unexpected(failure);
  }
  return {};
}

std::expected<void, std::string> install_update_archive(const fs::path& app_folder, std::string_view archive,
                                                        std::string_view version) {
  // An installed copy's folder is the prefix's bin, shared with other programs: exchanging it would
  // take them away with the old version. Such a copy is updated the way it was installed.
  if (std::error_code ec; app_folder.filename() == "bin" &&
                          fs::exists(app_folder.parent_path() / "share" / "quillary" / "installed-files", ec)) {
    return std::unexpected("this copy is installed in " + path_text(app_folder.parent_path()) +
                           " beside other programs: install the new version the same way");
  }
  // Staging sits beside the app folder, where the exchange rename can reach it; for example,
  // /opt/Quillary in process 4242 gives /opt/.Quillary.update-4242.
  const fs::path staging =
      app_folder.parent_path() / ("." + app_folder.filename().string() + ".update-" + std::to_string(::getpid()));
  std::error_code ec;
  // Clears a leftover from an earlier run with the same process ID, so mkdir creates the folder
  // fresh.
  fs::remove_all(staging, ec);
  if (::mkdir(staging.c_str(), 0755) != 0) return std::unexpected(system_error_text(errno));
  auto cleanup = [&] { fs::remove_all(staging, ec); };

  if (auto unpacked = unpack_update_archive(archive, staging); !unpacked) {
    cleanup();
    return unpacked;
  }
  auto text = read_whole_file(staging / "VERSION");
  const std::string found = text ? std::string(trim(*text)) : std::string();
  // The match is exact after trimming, so "0.6.0\n" matches 0.6.0; an unreadable VERSION is
  // reported as empty text.
  if (!text || found != version) {
    cleanup();
    return std::unexpected("the update's VERSION " + quote_text(found) + " does not match the feed's version " +
                           quote_text(version));
  }
  // RENAME_EXCHANGE swaps both names in one step, so the folder path always holds a complete
  // version. It needs the app folder to exist already.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, app_folder.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    cleanup();
    return std::unexpected(system_error_text(err));
  }
  flush_folder(app_folder.parent_path());
  cleanup();  // now the old version
  return {};
}

namespace {

// Major, minor and patch, plus the dot-separated pre-release identifiers; an empty pre means a
// release.
struct Version {
  uint64_t core[3] = {0, 0, 0};
  std::vector<std::string> pre;
};

std::optional<uint64_t> number(std::string_view s) {
  // Digits only, with no leading zero unless the number is 0, and overflow fails in from_chars: 01
  // and 1a give none, 0 gives 0.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<Version> parse_version(std::string_view s) {
  // Build metadata after + is dropped and plays no part in ordering: 1.2.3-rc.1+b5 parses as 1.2.3
  // with pre rc and 1.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  std::string_view pre;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = s.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto n = number(s.substr(0, dot));
    if (!n) return std::nullopt;
    v.core[i] = *n;
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  }
  while (!pre.empty()) {
    std::size_t dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    // Empty identifiers fail, as in 1.0.0-rc..1 or a trailing dot.
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre = pre.substr(dot + 1);
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

}  // namespace

// Returns -1, 0 or 1 as a ranks below, equal to or above b, or none when either side does not
// parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  if (!x || !y) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
  }
  if (x->pre.empty() || y->pre.empty()) {
    if (x->pre.empty() == y->pre.empty()) return 0;
    return x->pre.empty() ? 1 : -1;  // a pre-release comes before its release
  }
  // Identifiers are compared pairwise: two numbers by value (rc.2 before rc.10), a number before
  // text, and two texts by byte order.
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
    auto nx = number(x->pre[i]);
    auto ny = number(y->pre[i]);
    if (nx && ny) {
      if (*nx != *ny) return *nx < *ny ? -1 : 1;
    } else if (nx || ny) {
      return nx ? -1 : 1;
    } else if (x->pre[i] != y->pre[i]) {
      return x->pre[i] < y->pre[i] ? -1 : 1;
    }
  }
  // When the shared prefix is equal, the longer list ranks higher, so 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (x->pre.size() == y->pre.size()) return 0;
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

}  // namespace quillary::desktop
