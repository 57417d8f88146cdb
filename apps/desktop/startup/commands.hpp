#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

// The light commands among them, each answered at once on the thread that delivered it.
inline constexpr std::size_t light_command_count = 34;

// Every command of the interface: the folders' declarations, assembled once.
std::span<const CommandSpec> command_specs();
// Exact, case-sensitive match; null for any other name. Allocates nothing.
const CommandSpec* find_command_spec(std::string_view name);

}  // namespace zl::app
