#pragma once

#include <string>
#include <string_view>

namespace platform {

// The SHA-256 digest of the bytes in lower-case hexadecimal (64 characters).
std::string Sha256Hex(std::string_view bytes);

}  // namespace platform
