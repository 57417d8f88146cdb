#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::platform {

// Opens a URL with the desktop's default handler for its scheme, through GIO (never a
// shell). The error is the system's text.
core::Result<void, std::string> open_uri(std::string_view url);

}  // namespace zl::platform
