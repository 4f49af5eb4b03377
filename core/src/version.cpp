/*
 * Returns the build's version string, taken from the VERSION macro.
 */
#include "quillary/version.hpp"

namespace quillary {

std::string_view version() { return VERSION; }

}  // namespace quillary
