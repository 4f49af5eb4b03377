#include "ids.hpp"

#include <sys/random.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillary/text.hpp"

namespace quillary {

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

}  // namespace quillary
