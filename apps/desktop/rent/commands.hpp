#pragma once

#include "desktop/bridge/command_table.hpp"
#include "suppliers/rental.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto rent_key_forget = task("rent_key_forget");
inline constexpr auto rent_key_save = task<suppliers::RentBalance>("rent_key_save", {text("key")});

inline constexpr auto rent_commands = folder(rent_key_forget, rent_key_save);

}  // namespace zl::app::decl
