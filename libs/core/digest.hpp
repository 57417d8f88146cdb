#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zl::core {

// Lower-case hex of the first `prefix_bytes` bytes (at most 32) of the SHA-256 of `bytes`.
std::string sha256_hex_prefix(std::string_view bytes, std::size_t prefix_bytes);

}  // namespace zl::core
