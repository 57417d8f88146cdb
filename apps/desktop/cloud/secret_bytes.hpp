#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// A credential entry's bytes as stored, text or not, and their write, on the blocking pool:
// for setting aside an entry that does not read as text (read_secret_text reads it as none).
Task<core::Result<std::optional<std::string>>> read_secret_bytes(AppContext& app,
                                                                 std::string entry);
Task<core::Result<void>> write_secret_bytes(AppContext& app, std::string entry, std::string bytes);

}  // namespace zl::app
