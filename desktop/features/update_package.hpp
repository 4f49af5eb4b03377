#pragma once
// What happens to a downloaded update: its Ed25519 signature is checked before anything is
// unpacked; the tar.gz is unpacked into a staging folder beside the program's folder (regular
// files and folders only: no absolute paths, no "..", no links, no devices); its VERSION file must
// name the expected version; then one renameat2 exchange swaps the staging folder and the
// program's folder, and the old version is removed. Any failure leaves the program as it was.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillary::desktop {

inline constexpr char kBadSignature[] = "update signature is not valid";

// Verifies `signature_b64` (standard base64 of a 64-byte detached Ed25519 signature) over `data`
// with `pubkey_b64` (standard base64 of a 32-byte public key). Failures: kBadSignature, or "the
// updater's public key is not valid".
std::expected<void, std::string> verify_update_signature(std::string_view data, std::string_view signature_b64,
                                                         std::string_view pubkey_b64);

// Unpacks a tar.gz into the existing, empty folder `dest`.
std::expected<void, std::string> unpack_update_archive(std::string_view archive, const std::filesystem::path& dest);

// Unpacks into ".{name}.update-{pid}" beside `app_folder`, checks VERSION against `version`,
// exchanges the two folders and removes the old one. A program installed into a prefix
// (`app_folder` is its bin, beside share/quillary/installed-files) is refused before anything is
// written.
std::expected<void, std::string> install_update_archive(const std::filesystem::path& app_folder,
                                                        std::string_view archive, std::string_view version);

// Precedence of two "MAJOR.MINOR.PATCH[-pre][+build]" versions: <0, 0 or >0; none when either is
// not such a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace quillary::desktop
