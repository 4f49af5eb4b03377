// quillary-update-tool: makes the signing key of the update feed and signs releases.
//
//   quillary-update-tool keygen SECRET_KEY_FILE
//       Creates an Ed25519 key pair, writes the secret key (base64) to the new file (mode 0600,
//       never over an existing file) and prints the public key (base64) for the `pubkey` setting.
//   quillary-update-tool sign SECRET_KEY_FILE ARCHIVE
//       Prints the archive's detached signature (base64).
//   quillary-update-tool feed VERSION URL SECRET_KEY_FILE ARCHIVE
//       Prints the feed "latest.json" for the archive published at URL.
//   quillary-update-tool verify PUBLIC_KEY SIGNATURE ARCHIVE
//       Checks a signature as the program does; exit status 0 when valid.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <quillary/text.hpp>

#include "features/fs_util.hpp"
#include "features/update_package.hpp"

namespace {

using quillary::desktop::read_whole_file;

std::string base64(const unsigned char* bytes, std::size_t n) {
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

int usage() {
  std::fputs(
      "usage: quillary-update-tool keygen SECRET_KEY_FILE\n"
      "       quillary-update-tool sign SECRET_KEY_FILE ARCHIVE\n"
      "       quillary-update-tool feed VERSION URL SECRET_KEY_FILE ARCHIVE\n"
      "       quillary-update-tool verify PUBLIC_KEY SIGNATURE ARCHIVE\n",
      stderr);
  return 2;
}

int failure(const std::string& what) {
  std::fprintf(stderr, "quillary-update-tool: %s\n", what.c_str());
  return 1;
}

bool read_secret(const char* file, unsigned char (&sk)[crypto_sign_SECRETKEYBYTES], std::string& error) {
  auto text = read_whole_file(file);
  if (!text) {
    error = std::string("cannot read ") + file + ": " + quillary::desktop::system_error_text(text.error());
    return false;
  }
  const std::string_view t = quillary::trim(*text);
  std::size_t len = 0;
  if (sodium_base642bin(sk, sizeof sk, t.data(), t.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != sizeof sk) {
    error = std::string(file) + " holds no secret key";
    return false;
  }
  return true;
}

std::string sign(const unsigned char (&sk)[crypto_sign_SECRETKEYBYTES], const std::string& data) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
  return base64(sig, sizeof sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return failure("the signature library cannot start");
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "keygen" && argc == 3) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failure(std::string("cannot create ") + argv[2] + ": " + quillary::desktop::system_error_text(errno));
    const std::string text = base64(sk, sizeof sk) + "\n";
    sodium_memzero(sk, sizeof sk);
    const bool ok = static_cast<bool>(quillary::desktop::write_all(fd, text)) && ::close(fd) == 0;
    if (!ok) return failure(std::string("cannot write ") + argv[2]);
    std::printf("%s\n", base64(pk, sizeof pk).c_str());
    return 0;
  }
  if ((cmd == "sign" && argc == 4) || (cmd == "feed" && argc == 6)) {
    const char* key_file = cmd == "sign" ? argv[2] : argv[4];
    const char* archive_file = cmd == "sign" ? argv[3] : argv[5];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!read_secret(key_file, sk, error)) return failure(error);
    auto data = read_whole_file(archive_file);
    if (!data) return failure(std::string("cannot read ") + archive_file);
    const std::string signature = sign(sk, *data);
    sodium_memzero(sk, sizeof sk);
    if (cmd == "sign") {
      std::printf("%s\n", signature.c_str());
    } else {
      nlohmann::ordered_json feed;
      feed["version"] = argv[2];
      feed["url"] = argv[3];
      feed["signature"] = signature;
      std::printf("%s\n", feed.dump(2).c_str());
    }
    return 0;
  }
  if (cmd == "verify" && argc == 5) {
    auto data = read_whole_file(argv[4]);
    if (!data) return failure(std::string("cannot read ") + argv[4]);
    auto ok = quillary::desktop::verify_update_signature(*data, argv[3], argv[2]);
    if (!ok) return failure(ok.error());
    std::puts("signature is valid");
    return 0;
  }
  return usage();
}
