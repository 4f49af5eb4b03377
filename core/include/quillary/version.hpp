#pragma once
#include <string_view>

namespace quillary {

// One version text for the core, the desktop program and quillary-mcp.
inline constexpr std::string_view VERSION = "0.5.0";
// Reverse-DNS identifier of the application; it names the data folder.
inline constexpr std::string_view APP_ID = "com.vorn.quillary";
// Identifier of the family folder that holds state shared by the vendor's applications.
inline constexpr std::string_view FAMILY_ID = "com.vorn.family";
inline constexpr std::string_view APP_NAME = "Quillary";

std::string_view version();

}  // namespace quillary
