#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::core {

class SecretStore;

// The entry's bytes as stored, text or not (what another program wrote, or a copy set
// aside); none when it does not exist. Failures as read_secret_entry's.
Result<std::optional<std::string>> read_secret_bytes(SecretStore& store, std::string_view name);
// Stores the bytes as they are, text or not: for moving or setting aside an entry whole.
Result<void> write_secret_bytes(SecretStore& store, std::string_view name, std::string_view bytes);

}  // namespace zl::core
