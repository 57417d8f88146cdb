#pragma once

#include <string>
#include <string_view>

// Encoders for answers with Content-Encoding.
namespace zl::fakes {

std::string gzip_bytes(std::string_view data);
// zlib-wrapped deflate, as "Content-Encoding: deflate" means.
std::string deflate_bytes(std::string_view data);
std::string brotli_bytes(std::string_view data);

}  // namespace zl::fakes
