/*
 * Provides test-only helpers. make_tar_gz writes entries as a gzip-compressed restricted pax tar
 * into a memory buffer. to_base64 and TestKey use libsodium to encode bytes and to make and sign
 * with a fresh Ed25519 key pair.
 */
#pragma once
// Builds tar.gz archives and signatures for the updater tests.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <map>

#include <string>
#include <vector>

namespace quillary::desktop::testing {

// By default an entry is a regular file with mode 0644. link holds the symlink target, or the hard
// link target when hardlink is set.
struct ArchiveEntry {
  ArchiveEntry(std::string p, std::string c, unsigned t = AE_IFREG, std::string l = {}, bool hard = false,
               unsigned mode = 0644)
      : path(std::move(p)), content(std::move(c)), type(t), link(std::move(l)), hardlink(hard), perm(mode) {}
  std::string path;
  std::string content;
  unsigned type;     // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
  std::string link;  // symlink target, or hard link target when `hardlink`
  bool hardlink;
  unsigned perm;
};

inline std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The archive is written into this 16 MiB buffer, and used receives the byte count written.
  std::vector<char> buf(1 << 24);
  size_t used = 0;
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    archive_entry_set_filetype(en, e.type);
    archive_entry_set_perm(en, e.perm);
    if (e.hardlink) {
      archive_entry_set_hardlink(en, e.link.c_str());
    } else if (e.type == AE_IFLNK) {
      archive_entry_set_symlink(en, e.link.c_str());
    }
    if (e.type == AE_IFCHR) archive_entry_set_rdev(en, 0x0103);
    // Only non-hardlink regular files carry content; every other entry is written with size 0.
    archive_entry_set_size(en, e.type == AE_IFREG && !e.hardlink ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(a, en);
    if (e.type == AE_IFREG && !e.hardlink) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

inline std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which is dropped here: 32 bytes encode to 44
  // characters plus the NUL.
  out.resize(out.size() - 1);
  return out;
}

// An Ed25519 key pair for tests, its public key in base64.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  TestKey() {
    // Key generation needs sodium_init to succeed first; a failure aborts the test process.
    if (sodium_init() < 0) abort();
    crypto_sign_keypair(pk, sk);
  }
  std::string pubkey() const { return to_base64(std::string(reinterpret_cast<const char*>(pk), sizeof pk)); }
  // Returns the detached signature of data, base64-encoded like the public key.
  std::string sign(const std::string& data) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return to_base64(std::string(reinterpret_cast<const char*>(sig), sizeof sig));
  }
};

}  // namespace quillary::desktop::testing
